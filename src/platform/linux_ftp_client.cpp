// The FTP transfers on libcurl's easy interface, one handle per transfer, all
// on the worker thread. libcurl reports little of what happens on the wire, so
// the callbacks watch for it: the control connection's replies through the
// debug callback, the data connection through the socket callbacks.
#include "platform/linux_ftp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <ctime>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>

#include "core/transfer/ftp_reply.h"
#include "core/transfer/ftp_url.h"
#include "core/transfer/server_entry.h"
#include "core/transfer/upload_records.h"
#include "platform/curl_easy.h"
#include "platform/curl_library.h"
#include "platform/curl_transfer_base.h"
#include "platform/fd.h"
#include "platform/name_resolution.h"

namespace ulz {

namespace {

using namespace curl_easy;
using Clock = TransferWatchdog::Clock;

// Whether the socket's connection is established (a connect may be under way).
bool peerConnected(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

FtpFailureCause timeoutCause(FtpTimeout timeout) {
    switch (timeout) {
        case FtpTimeout::ConnectAndLogin:
            return FtpFailureCause::ConnectAndLoginTimeout;
        case FtpTimeout::DataConnection:
            return FtpFailureCause::DataConnectionTimeout;
        case FtpTimeout::SilentData:
            return FtpFailureCause::SilentDataTimeout;
        case FtpTimeout::SlowRate:
            return FtpFailureCause::SlowTransfer;
        case FtpTimeout::FinalReply:
        case FtpTimeout::Farewell:
        case FtpTimeout::None:
            break;
    }
    return FtpFailureCause::FinalReplyTimeout;
}

std::chrono::milliseconds limitOf(FtpTimeout timeout, const FtpTimeouts& limits) {
    switch (timeout) {
        case FtpTimeout::ConnectAndLogin:
            return limits.connectAndLogin;
        case FtpTimeout::DataConnection:
            return limits.dataConnection;
        case FtpTimeout::SilentData:
            return limits.silentData;
        case FtpTimeout::SlowRate:
            return limits.slowRateTime;
        case FtpTimeout::FinalReply:
        case FtpTimeout::Farewell:
        case FtpTimeout::None:
            break;
    }
    return limits.finalReply;
}

}  // namespace

// One transfer, from its checks to the handle's clean-up. Everything here runs
// on the worker thread, the libcurl callbacks included.
class LinuxFtpClient::Transfer final : public TransferBase {
public:
    Transfer(LinuxFtpClient& client, const Job& job)
        : TransferBase(client, job, job.host, job.port) {}

    Outcome run() {
        if (const auto problem = ftpTargetProblem(job_.host, job_.port, job_.remoteName)) {
            return fail(*problem);
        }
        if (auto ended = loadLibrary()) return *ended;
        if (auto ended = prepareLocalFile()) return *ended;
        if (auto ended = lookUpHost(job_.host, job_.port)) return *ended;
        CURLcode code = CURLE_OK;
        long osError = 0;
        {
            CurlHandle curl(curl_->easy_init(), CurlDeleter{curl_});
            if (!curl) return failInternal("libcurl indisponible");
            const std::string url = ftpUrl(job_.host, job_.port, job_.remoteName, job_.folder);
            handle_ = curl.get();
            code = configure(curl.get(), url);
            if (code == CURLE_OK && resolved_) {
                code = curl_->easy_setopt(curl.get(), CURLOPT_RESOLVE, resolved_.get());
            }
            if (code == CURLE_OK) code = perform(*curl_, curl.get());
            curl_->easy_getinfo(curl.get(), CURLINFO_OS_ERRNO, &osError);
            // The handle goes here, before anything is reported: both
            // connections are closed once the owner hears of the outcome.
        }
        if (auto ended = closeLocalFile()) return *ended;
        return classify(code, static_cast<int>(osError));
    }

    // The server refused to store the file under its name before any data
    // moved (550, 553): a file of that name is there and it overwrites
    // nothing, or it takes no uploads there at all.
    bool storeRefused() const { return storeRefused_; }

private:
    Outcome failWithReply(FtpFailureCause cause, const FtpReply& reply) {
        failure_.serverReply = reply.lastLine;
        return fail(cause);
    }

    Outcome failTimeout(FtpTimeout timeout) override {
        failure_.timeout = limitOf(timeout, client_.timeouts_);
        failure_.slowRateFloor = client_.timeouts_.slowRateFloor;
        return fail(timeoutCause(timeout));
    }

    CURLcode configure(CURL* curl, const std::string& url) {
        const FtpTimeouts& t = client_.timeouts_;
        // libcurl's own limits stand behind the watchdog; the replies' limit
        // is the longest, so that it never cuts a phase short.
        const auto longest =
            std::max({t.connectAndLogin, t.dataConnection, t.silentData, t.finalReply});
        const long responseSeconds = static_cast<long>((longest.count() + 999) / 1000);
        const bool download = job_.direction == FtpDirection::Download;

        CURLcode c = CURLE_OK;
        const auto set = [&](CURLoption option, auto value) {
            if (c == CURLE_OK) c = curl_->easy_setopt(curl, option, value);
        };
        set(CURLOPT_URL, url.c_str());
        set(CURLOPT_PROTOCOLS_STR, "ftp");
        set(CURLOPT_USERNAME, "anonymous");
        set(CURLOPT_PASSWORD, "");
        if (job_.passive) {
            // Passive mode: EPSV, and PASV when the server refuses it. The
            // address in a PASV reply is not used, only its port: a server
            // behind NAT may announce an address no one else can reach.
            set(CURLOPT_FTPPORT, static_cast<const char*>(nullptr));
            set(CURLOPT_FTP_USE_EPSV, 1L);
            set(CURLOPT_FTP_SKIP_PASV_IP, 1L);
        } else {
            // Active mode on the control connection's own address. PORT rather
            // than EPRT for IPv4: home routers rewrite PORT for their NAT, not
            // always EPRT.
            set(CURLOPT_FTPPORT, "-");
            set(CURLOPT_FTP_USE_EPRT, 0L);
        }
        set(CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
        // Over IPv6 libcurl announces the data port with EPRT whatever the above says.
        set(CURLOPT_IPRESOLVE, ipResolve(job_.family));
        // One handle, one pair of connections, closed with the handle.
        set(CURLOPT_FORBID_REUSE, 1L);
        set(CURLOPT_FRESH_CONNECT, 1L);
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.connectAndLogin.count()));
        set(CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(t.dataConnection.count()));
        set(CURLOPT_SERVER_RESPONSE_TIMEOUT, responseSeconds);
        set(CURLOPT_ERRORBUFFER, errorBuffer_);
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &Transfer::progressCallback);
        set(CURLOPT_XFERINFODATA, this);
        // The debug callback is the only place where libcurl shows the
        // server's replies as they come; it needs the verbose mode.
        set(CURLOPT_VERBOSE, 1L);
        set(CURLOPT_DEBUGFUNCTION, &Transfer::debugCallback);
        set(CURLOPT_DEBUGDATA, this);
        set(CURLOPT_SOCKOPTFUNCTION, &Transfer::socketCallback);
        set(CURLOPT_SOCKOPTDATA, this);
        if (download) {
            set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
            set(CURLOPT_WRITEFUNCTION, &TransferBase::writeCallback);
            set(CURLOPT_WRITEDATA, static_cast<TransferBase*>(this));
        } else {
            set(CURLOPT_UPLOAD, 1L);
            set(CURLOPT_READFUNCTION, &Transfer::readCallback);
            set(CURLOPT_READDATA, this);
            // With the size known, libcurl also checks that all of it went.
            set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(uploadSize_));
            // What was uploaded goes once the server has taken it, where the
            // server lets it (the '*': a refusal does not fail the transfer),
            // so that the next upload finds the name free.
            removeAfter_ = CurlList(
                curl_->slist_append(
                    nullptr, ("*DELE " + ftpCommandPath(job_.folder, job_.remoteName)).c_str()),
                SlistDeleter{curl_});
            if (!removeAfter_) return CURLE_OUT_OF_MEMORY;
            set(CURLOPT_POSTQUOTE, removeAfter_.get());
        }
        return c;
    }

    // --- libcurl callbacks

    static int debugCallback(CURL*, curl_infotype type, char* data, size_t size, void* self) {
        auto& transfer = *static_cast<Transfer*>(self);
        const std::string_view text(data, size);
        if (type == CURLINFO_HEADER_IN) {
            transfer.onServerText(text);
        } else if (type == CURLINFO_HEADER_OUT) {
            // The farewell's reply says nothing about the transfer.
            if (text.starts_with("QUIT")) transfer.quitting_ = true;
            transfer.lastCommand_ = std::string(text.substr(0, text.find(' ')));
        }
        return 0;
    }

    void onServerText(std::string_view text) {
        const auto now = Clock::now();
        // libcurl hands over one line at a time: the last one is kept even
        // when it is no reply at all (a malformed line), so that a failure
        // names what the server really said last.
        if (!quitting_ && !finalReplied_) {
            std::string_view line = text;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                line.remove_suffix(1);
            }
            if (!line.empty()) lastLine_ = line.substr(0, FtpReplyParser::kMaxLineBytes);
        }
        for (FtpReply& reply : replies_.feed(text)) {
            // After the reply that ends the transfer, only the removal of
            // the uploaded file and the farewell follow: neither says
            // anything about the transfer.
            if (quitting_ || finalReplied_) continue;
            if (transactionStarted_ && reply.code >= 200) {
                finalReplied_ = true;
                watchdog_.finalReply(now);
                // The server ends a store with success once it has read the
                // whole file: all of it went over the line.
                if (reply.code < 300 && job_.direction == FtpDirection::Upload) {
                    client_.allAcknowledged();
                }
            } else if (reply.code == 125 || reply.code == 150) {
                transactionStarted_ = true;
                markConnected();
                client_.deliver(job_, [](const FtpEvents& events) {
                    if (events.transactionStart) events.transactionStart();
                });
            } else if (reply.code == 230) {
                loggedIn_ = true;
                watchdog_.loggedIn(now);
                notePeerAddress();
                markConnected();
            }
            lastReply_ = std::move(reply);
            lastReplyTo_ = lastCommand_;
        }
    }

    void markConnected() { client_.connectedGeneration_.store(job_.generation); }

    // The address libcurl connected to, for the records.
    void notePeerAddress() {
        char* ip = nullptr;
        if (curl_->easy_getinfo(handle_, CURLINFO_PRIMARY_IP, &ip) != CURLE_OK || !ip) return;
        std::lock_guard lock(client_.deliveredMutex_);
        client_.peerAddress_ = ip;
    }

    static int socketCallback(void* self, curl_socket_t fd, curlsocktype purpose) {
        auto& transfer = *static_cast<Transfer*>(self);
        // In active mode the data connection is the one libcurl accepts. In
        // passive mode it is any connection libcurl opens after the log-in
        // (a second one when EPSV's port cannot be reached and PASV follows);
        // it counts as open once connected (see onProgress).
        if (purpose == CURLSOCKTYPE_ACCEPT) {
            transfer.onDataOpened(fd);
        } else if (purpose == CURLSOCKTYPE_IPCXN && transfer.loggedIn_) {
            transfer.dataConnecting_ = fd;
        }
        return CURL_SOCKOPT_OK;
    }

    void onDataOpened(int fd) {
        struct stat st;
        if (::fstat(fd, &st) != 0) return;
        dataFd_ = fd;
        dataOpenedOnce_ = true;
        dataDevice_ = st.st_dev;
        dataInode_ = st.st_ino;
        client_.dataFlowsOn(fd, job_.direction);
        if (job_.direction == FtpDirection::Upload) {
            if (const auto connection = identifyTcpConnection(fd)) {
                client_.dataConnectionOpened(*connection);
            }
        }
        watchdog_.dataOpened(Clock::now());
    }

    // libcurl (7.88 at least) closes an accepted socket without calling its
    // close-socket callback, so the data connection's end is seen here: the
    // descriptor is gone, or now stands for another file.
    bool dataConnectionClosed() {
        if (dataFd_ < 0) return false;
        struct stat st;
        if (::fstat(dataFd_, &st) == 0 && st.st_dev == dataDevice_ && st.st_ino == dataInode_) {
            return false;
        }
        dataFd_ = -1;
        return true;
    }

    // Called at least every kPerformSliceMs when nothing happens, and after each bit
    // of work otherwise, in every phase: the place to stop a transfer.
    static int progressCallback(void* self, curl_off_t, curl_off_t, curl_off_t,
                                curl_off_t uploaded) {
        return static_cast<Transfer*>(self)->onProgress(uploaded);
    }

    int onProgress(curl_off_t uploaded) {
        if (cancelled()) return 1;
        const auto now = Clock::now();
        if (uploaded != lastUploaded_) {
            lastUploaded_ = uploaded;
            watchdog_.bytesMoved(now);
            watchdog_.dataTotal(now, static_cast<std::uint64_t>(uploaded));
        }
        if (dataConnecting_ >= 0 && peerConnected(dataConnecting_)) {
            onDataOpened(std::exchange(dataConnecting_, -1));
        }
        if (dataConnectionClosed()) watchdog_.dataClosed(now);
        const FtpTimeout timeout = watchdog_.check(now);
        if (timeout == FtpTimeout::None) return 0;
        timedOut_ = timeout;
        return 1;
    }

    static size_t readCallback(char* buffer, size_t size, size_t count, void* self) {
        return static_cast<Transfer*>(self)->onSend(buffer, size * count);
    }

    size_t onSend(char* buffer, size_t room) { return sendNext(buffer, room); }

    // --- outcome

    const FtpReply* errorReply() const {
        return lastReply_ && lastReply_->code >= 400 ? &*lastReply_ : nullptr;
    }

    // In active mode, whether the server failed to open the data connection
    // towards this machine: it never came, or the server refused the
    // announced address or could not reach it.
    std::optional<Outcome> activeDataFailure(CURLcode code) {
        if (job_.passive || dataOpenedOnce_) return std::nullopt;
        const bool timedOut =
            timedOut_ == FtpTimeout::DataConnection ||
            ((code == CURLE_OPERATION_TIMEDOUT || code == CURLE_FTP_ACCEPT_TIMEOUT) &&
             timedOut_ == FtpTimeout::None && watchdog_.pending() == FtpTimeout::DataConnection);
        const FtpReply* reply = errorReply();
        const bool refused =
            reply && (reply->code == 425 || lastReplyTo_ == "PORT" || lastReplyTo_ == "EPRT");
        if (!timedOut && !refused && code != CURLE_FTP_ACCEPT_FAILED) return std::nullopt;
        failure_.cause = FtpFailureCause::ActiveDataConnectionFailed;
        if (refused) {
            failure_.serverReply = reply->lastLine;
        } else if (timedOut) {
            failure_.timeout = client_.timeouts_.dataConnection;
        }
        return Outcome{.cancelled = false, .failure = ftpFailureText(failure_)};
    }

    Outcome classify(CURLcode code, int osError) {
        if (auto active = activeDataFailure(code)) return *active;
        if (timedOut_ != FtpTimeout::None && timedOut_ != FtpTimeout::Farewell) {
            return failTimeout(timedOut_);
        }
        if (code == CURLE_OPERATION_TIMEDOUT || code == CURLE_FTP_ACCEPT_TIMEOUT) {
            // libcurl's own limit ran out before the watchdog looked.
            return failTimeout(watchdog_.pending());
        }
        // Past the final reply only the farewell was cut short: the
        // transfer's own outcome stands.
        const bool farewellCut =
            code == CURLE_ABORTED_BY_CALLBACK && timedOut_ == FtpTimeout::Farewell;
        // An error reply last is why libcurl gave up, whatever it calls it.
        if (const FtpReply* reply = errorReply()) {
            storeRefused_ = job_.direction == FtpDirection::Upload && !transactionStarted_ &&
                            lastReplyTo_ == "STOR" && (reply->code == 550 || reply->code == 553);
            return failWithReply(FtpFailureCause::ServerReply, *reply);
        }
        if (code == CURLE_OK || farewellCut) return Outcome{};
        // libcurl names the control connection's port when the passive data
        // connection fails: that connection was up, the data's was not.
        if (job_.passive && loggedIn_ && !dataOpenedOnce_ &&
            (code == CURLE_COULDNT_CONNECT || code == CURLE_FTP_CANT_GET_HOST)) {
            if (osError != 0) failure_.systemDetail = systemErrorText(osError);
            return fail(FtpFailureCause::PassiveDataConnectionFailed);
        }
        switch (code) {
            case CURLE_COULDNT_RESOLVE_HOST:
                return fail(FtpFailureCause::HostNotFound);
            case CURLE_COULDNT_CONNECT:
                if (osError != 0) failure_.systemDetail = systemErrorText(osError);
                return fail(FtpFailureCause::ConnectFailed);
            case CURLE_FTP_PORT_FAILED:
                if (osError != 0) failure_.systemDetail = systemErrorText(osError);
                return fail(FtpFailureCause::ActiveModeFailed);
            case CURLE_PARTIAL_FILE:
            case CURLE_RECV_ERROR:
            case CURLE_SEND_ERROR:
            case CURLE_GOT_NOTHING:
                // A data connection cut short, or a control connection gone.
                return fail(FtpFailureCause::ConnectionLost);
            case CURLE_WEIRD_SERVER_REPLY:
            case CURLE_REMOTE_ACCESS_DENIED:
            case CURLE_FTP_ACCEPT_FAILED:
            case CURLE_FTP_WEIRD_PASS_REPLY:
            case CURLE_FTP_WEIRD_227_FORMAT:
            case CURLE_FTP_CANT_GET_HOST:
            case CURLE_FTP_COULDNT_SET_TYPE:
            case CURLE_FTP_COULDNT_RETR_FILE:
            case CURLE_QUOTE_ERROR:
            case CURLE_UPLOAD_FAILED:
            case CURLE_FTP_COULDNT_USE_REST:
            case CURLE_BAD_DOWNLOAD_RESUME:
            case CURLE_FILESIZE_EXCEEDED:
            case CURLE_LOGIN_DENIED:
            case CURLE_REMOTE_DISK_FULL:
            case CURLE_REMOTE_FILE_EXISTS:
            case CURLE_REMOTE_FILE_NOT_FOUND:
                // A reply libcurl did not expect, or none at all. A last line
                // that is no reply (malformed) is what libcurl choked on.
                if (!lastLine_.empty() && (!lastReply_ || lastReply_->lastLine != lastLine_)) {
                    failure_.serverReply = lastLine_;
                    return fail(FtpFailureCause::UnexpectedReply);
                }
                if (!lastReply_) return fail(FtpFailureCause::ConnectionLost);
                return failWithReply(FtpFailureCause::UnexpectedReply, *lastReply_);
            default:
                break;
        }
        return failInternal(errorBuffer_[0] ? errorBuffer_ : curl_->easy_strerror(code));
    }

    // The transfer's handle while it exists.
    CURL* handle_ = nullptr;

    FtpReplyParser replies_;
    // The last reply before the farewell: when it is an error, it is why
    // libcurl gave up. An earlier error that libcurl got over is not.
    std::optional<FtpReply> lastReply_;
    // The server's last line before the farewell, reply or not, cut like a reply's.
    std::string lastLine_;
    bool transactionStarted_ = false;
    bool quitting_ = false;
    bool finalReplied_ = false;
    bool storeRefused_ = false;
    // The command that removes the uploaded file after the transfer.
    CurlList removeAfter_;

    // The command the last reply answers, e.g. "PORT", and the last one sent.
    std::string lastReplyTo_;
    std::string lastCommand_;
    // The passive data connection while it is not yet connected.
    bool loggedIn_ = false;
    int dataConnecting_ = -1;
    bool dataOpenedOnce_ = false;

    int dataFd_ = -1;
    dev_t dataDevice_ = 0;
    ino_t dataInode_ = 0;
    curl_off_t lastUploaded_ = 0;
    FtpTimeout timedOut_ = FtpTimeout::None;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
};

namespace {

// "upload-20261213-224501-4242-1": the name, the time (UTC), the process and
// a count, so that no two uploads of this machine share it.
std::string nameOfItsOwn(const std::string& name) {
    static std::atomic<unsigned> count{0};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char stamp[32] = "0";
    if (::gmtime_r(&now, &utc)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    return name + "-" + stamp + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(count.fetch_add(1) + 1);
}

}  // namespace

LinuxFtpClient::Outcome LinuxFtpClient::runFtp(const Job& job) {
    Transfer first(*this, job);
    const Outcome outcome = first.run();
    if (!first.storeRefused()) return outcome;
    // proftpd, pure-ftpd and vsftpd keep what anonymous users uploaded and
    // overwrite none of it by default, nor let them remove it: from the
    // second upload on, the name is taken. This upload goes under a name of
    // its own; refused again, it is not the name the server minds, and the
    // first refusal says why.
    Job own = job;
    own.remoteName = nameOfItsOwn(job.remoteName);
    startCounting();
    Transfer second(*this, own);
    const Outcome retried = second.run();
    return second.storeRefused() ? outcome : retried;
}

LinuxFtpClient::LinuxFtpClient(Post post, FtpTimeouts timeouts)
    : LinuxFtpClient(std::move(post), timeouts, &curlLibrary) {}

// libcurl is not touched here: the worker loads it at the first transfer.
LinuxFtpClient::LinuxFtpClient(Post post, FtpTimeouts timeouts, CurlLoader library)
    : post_(std::move(post)),
      timeouts_(timeouts),
      library_(library),
      generation_(std::make_shared<std::atomic<std::uint64_t>>(1)) {
    thread_ = std::thread([this] { run(); });
}

LinuxFtpClient::~LinuxFtpClient() {
    generation_->fetch_add(1);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void LinuxFtpClient::download(const std::string& remoteName, const std::string& localName,
                              FtpEvents events) {
    queue(FtpDirection::Download, remoteName, localName, std::move(events));
}

void LinuxFtpClient::upload(const std::string& localName, const std::string& remoteName,
                            FtpEvents events) {
    queue(FtpDirection::Upload, remoteName, localName, std::move(events));
}

void LinuxFtpClient::uploadGenerated(std::int64_t size, const std::string& remoteName,
                                     FtpEvents events) {
    queue(FtpDirection::Upload, remoteName, {}, std::move(events), size);
}

void LinuxFtpClient::queue(FtpDirection direction, const std::string& remoteName,
                           const std::string& localName, FtpEvents events,
                           std::optional<std::int64_t> generatedSize) {
    Job job{.direction = direction,
            .remoteName = remoteName,
            .localName = localName,
            .host = host_,
            .port = port_,
            .family = family_,
            .events = std::make_shared<const FtpEvents>(std::move(events)),
            .generation = generation_->load(),
            .passive = passive_,
            .generatedSize = generatedSize,
            .caBundle = caBundle_};
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void LinuxFtpClient::disconnect() {
    // The running transfer sees the new generation at its next progress
    // call and stops; queued ones are dropped when their turn comes.
    generation_->fetch_add(1);
}

bool LinuxFtpClient::connected() const {
    const std::uint64_t generation = connectedGeneration_.load();
    return generation != 0 && generation == generation_->load();
}

std::int32_t LinuxFtpClient::bytesReceived() const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(received_.load()));
}

std::int32_t LinuxFtpClient::bytesSent() const {
    std::lock_guard lock(deliveredMutex_);
    refreshAcknowledgedLocked();
    // An acknowledged FIN counts one byte more than the file. A system that
    // cannot tell what was acknowledged gets the bytes handed over.
    const std::uint64_t delivered =
        acknowledgedKnown_ ? std::min(acknowledged_, sent_.load()) : sent_.load();
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(delivered));
}

std::string LinuxFtpClient::peerAddress() const {
    std::lock_guard lock(deliveredMutex_);
    return peerAddress_;
}

void LinuxFtpClient::startCounting() {
    std::lock_guard lock(deliveredMutex_);
    peerAddress_.clear();
    dataConnection_.reset();
    rttConnection_.reset();
    acknowledgedBefore_ = 0;
    acknowledged_ = 0;
    acknowledgedKnown_ = false;
    received_.store(0);
    sent_.store(0);
}

void LinuxFtpClient::dataConnectionOpened(const TcpConnection& connection, std::uint64_t before) {
    std::lock_guard lock(deliveredMutex_);
    dataConnection_ = connection;
    acknowledgedBefore_ = before;
}

void LinuxFtpClient::stopCounting() {
    std::lock_guard lock(deliveredMutex_);
    dataConnection_.reset();
    rttConnection_.reset();
}

void LinuxFtpClient::dataFlowsOn(int fd, FtpDirection direction) {
    const std::optional<TcpConnection> connection = identifyTcpConnection(fd);
    std::lock_guard lock(deliveredMutex_);
    rttConnection_ = connection;
    rttOfReceiver_ = direction == FtpDirection::Download;
}

std::optional<double> LinuxFtpClient::dataConnectionRttMs() const {
    std::optional<TcpConnection> connection;
    bool receiver = false;
    {
        std::lock_guard lock(deliveredMutex_);
        connection = rttConnection_;
        receiver = rttOfReceiver_;
    }
    if (!connection) return std::nullopt;
    const std::optional<TcpProgress> progress = tcpProgress(*connection);
    if (!progress) return std::nullopt;
    // A download's side only acknowledges: its tcpi_rtt stays at the
    // handshake's (0.06 ms on a line whose queue held 500 ms), while the
    // receiver's estimate follows the queue the data waits in (118 to 509 ms
    // as ping gave 120 to 499 ms, tbf 4 Mbit/s latency 500 ms on a router,
    // cubic). An upload's tcpi_rtt follows it the same way (470 ms beside
    // ping's 450 to 500 ms), and it has no receiver's estimate.
    const std::uint32_t us = receiver ? progress->receiveRttUs : progress->smoothedRttUs;
    if (us == 0) return std::nullopt;  // not measured yet
    return static_cast<double>(us) / 1000.0;
}

void LinuxFtpClient::allAcknowledged() {
    std::lock_guard lock(deliveredMutex_);
    acknowledged_ = std::max(acknowledged_, sent_.load());
    acknowledgedKnown_ = true;
}

void LinuxFtpClient::acknowledgedUpTo(std::uint64_t bytes) {
    std::lock_guard lock(deliveredMutex_);
    acknowledged_ = std::max(acknowledged_, bytes);
    acknowledgedKnown_ = true;
}

void LinuxFtpClient::refreshAcknowledgedLocked() const {
    if (!dataConnection_) return;
    if (const std::optional<std::uint64_t> acknowledged = acknowledgedBytes(*dataConnection_)) {
        const std::uint64_t counted =
            *acknowledged > acknowledgedBefore_ ? *acknowledged - acknowledgedBefore_ : 0;
        acknowledged_ = std::max(acknowledged_, counted);
        acknowledgedKnown_ = true;
    }
}

void LinuxFtpClient::deliver(const Job& job, std::function<void(const FtpEvents&)> call) {
    post_([generation = generation_, jobGeneration = job.generation, events = job.events,
           call = std::move(call)] {
        if (generation->load() == jobGeneration) call(*events);
    });
}

void LinuxFtpClient::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        if (job.generation != generation_->load()) continue;  // disconnected before its turn
        startCounting();
        std::optional<Outcome> urlOutcome = runUrlEntry(job);
        const Outcome outcome = urlOutcome ? std::move(*urlOutcome) : runFtp(job);
        stopCounting();
        connectedGeneration_.store(0);
        if (outcome.cancelled) continue;
        if (outcome.failure) {
            deliver(job, [text = *outcome.failure](const FtpEvents& events) {
                if (events.failure) events.failure(text);
            });
        } else {
            deliver(job, [](const FtpEvents& events) {
                if (events.success) events.success();
            });
        }
    }
}

}  // namespace ulz
