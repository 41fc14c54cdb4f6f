// The HTTP and HTTPS transfers of LinuxFtpClient, for server entries written
// as URLs: a download GETs the test file under the entry's path, an upload
// POSTs the generated file to "<path>upload". They run on the client's worker
// thread with the FTP transfers' byte counters, events and time limits; what
// libcurl does not report, the callbacks watch for: the status lines through
// the debug callback, the upload's connection through its socket.
#include <fcntl.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <string_view>
#include <variant>
#include <vector>

#include "core/transfer/ftp_url.h"
#include "core/transfer/server_entry.h"
#include "core/transfer/upload_records.h"
#include "platform/curl_easy.h"
#include "platform/curl_transfer_base.h"
#include "platform/fd.h"
#include "platform/linux_ftp_client.h"

namespace ulz {

namespace {

using namespace curl_easy;
using Clock = TransferWatchdog::Clock;

// A CA bundle bigger than this is no bundle (the system's is some 200 KB).
constexpr off_t kMaxCaBundleBytes = 4 << 20;
// The longest status line kept for a message.
constexpr std::size_t kMaxStatusLineBytes = 1024;
// How often, once the whole body is handed over, the upload's connection is
// asked what the server has acknowledged.
constexpr auto kAcknowledgedPoll = std::chrono::milliseconds(50);

// The settings' CA bundle, read whole, or why it cannot serve. Only a
// regular file of the user's or root's that no one else may change: whoever
// can write it can make the program trust their server. Read once through
// one descriptor, so what was checked is what is used; O_NONBLOCK keeps a
// FIFO planted there from holding the transfer.
struct CaBundle {
    std::string bytes;
    // Why it cannot serve, in French; empty when it can.
    std::string problem;
};

CaBundle problem(std::string why) {
    return CaBundle{.bytes = {}, .problem = std::move(why)};
}

CaBundle readCaBundle(const std::string& path) {
    if (!path.starts_with('/')) return problem("le chemin n'est pas absolu");
    const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) return problem(systemErrorText(errno));
    struct stat st;
    if (::fstat(file.get(), &st) != 0) return problem(systemErrorText(errno));
    if (!S_ISREG(st.st_mode)) return problem("ce n'est pas un fichier ordinaire");
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        return problem("il n'appartient ni à l'utilisateur du programme ni à root");
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return problem("d'autres utilisateurs peuvent le modifier");
    }
    if (st.st_size > kMaxCaBundleBytes) return problem("fichier trop grand");
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return problem(systemErrorText(errno));
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return CaBundle{.bytes = std::move(bytes), .problem = {}};
}

// What a TCP socket has carried so far: acknowledged, plus still waiting in
// its send queue. Taken before the body, it is what the counted bytes follow.
std::optional<std::uint64_t> handedToKernel(int fd) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) {
        return std::nullopt;
    }
    int queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0) return std::nullopt;
    return info.tcpi_bytes_acked + static_cast<std::uint64_t>(queued);
}

std::optional<std::uint64_t> acknowledgedOn(int fd) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) {
        return std::nullopt;
    }
    return info.tcpi_bytes_acked;
}

}  // namespace

class LinuxFtpClient::HttpTransfer final : public TransferBase {
public:
    HttpTransfer(LinuxFtpClient& client, const Job& job, const ServerEntry& entry)
        : TransferBase(client, job, entry.host, entry.port), entry_(entry) {
        failure_.server = serverEntryText(job.host, job.port);
    }

    Outcome run() {
        // The name's checks (empty, control characters) are FTP's.
        if (const auto problem = ftpTargetProblem(entry_.host, entry_.port, job_.remoteName)) {
            return fail(*problem);
        }
        if (auto ended = loadLibrary()) return *ended;
        // An http entry may be sent on to https: that connection is checked
        // against the same bundle. A bundle that cannot serve fails an https
        // entry at once, an http one only if it is sent to https.
        if (!job_.caBundle.empty()) {
            CaBundle bundle = readCaBundle(job_.caBundle);
            if (!bundle.problem.empty() && entry_.scheme == ServerScheme::Https) {
                failure_.systemDetail = bundle.problem;
                return fail(FtpFailureCause::CaFileUnusable);
            }
            caBundle_ = std::move(bundle.bytes);
            caProblem_ = std::move(bundle.problem);
        }
        if (auto ended = prepareLocalFile()) return *ended;
        // A redirection to another host is looked up by libcurl.
        if (auto ended = lookUpHost(entry_.host, entry_.port)) return *ended;
        CURLcode code = CURLE_OK;
        long osError = 0;
        long status = 0;
        {
            CurlHandle curl(curl_->easy_init(), CurlDeleter{curl_});
            if (!curl) return failInternal("libcurl indisponible");
            code = configure(curl.get());
            if (code == CURLE_OK && resolved_) {
                code = curl_->easy_setopt(curl.get(), CURLOPT_RESOLVE, resolved_.get());
            }
            if (code == CURLE_OK) code = perform(*curl_, curl.get());
            curl_->easy_getinfo(curl.get(), CURLINFO_OS_ERRNO, &osError);
            curl_->easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        }
        if (auto ended = closeLocalFile()) return *ended;
        return classify(code, static_cast<int>(osError), status);
    }

private:
    Outcome failTimeout(FtpTimeout timeout) override {
        const FtpTimeouts& t = client_.timeouts_;
        switch (timeout) {
            case FtpTimeout::ConnectAndLogin:
                failure_.timeout = t.connectAndLogin;
                return fail(FtpFailureCause::ConnectTimeout);
            case FtpTimeout::DataConnection:
                failure_.timeout = t.dataConnection;
                return fail(FtpFailureCause::ResponseTimeout);
            case FtpTimeout::SilentData:
                failure_.timeout = t.silentData;
                return fail(FtpFailureCause::SilentDataTimeout);
            case FtpTimeout::SlowRate:
                failure_.timeout = t.slowRateTime;
                failure_.slowRateFloor = t.slowRateFloor;
                return fail(FtpFailureCause::SlowTransfer);
            case FtpTimeout::FinalReply:
            case FtpTimeout::Farewell:
            case FtpTimeout::None:
                break;
        }
        failure_.timeout = t.finalReply;
        return fail(FtpFailureCause::FinalReplyTimeout);
    }

    Outcome failWithStatus(FtpFailureCause cause) {
        failure_.serverReply = statusLine_;
        return fail(cause);
    }

    CURLcode configure(CURL* curl) {
        const FtpTimeouts& t = client_.timeouts_;
        const bool https = entry_.scheme == ServerScheme::Https;
        url_ = httpFileUrl(entry_, job_.remoteName);

        CURLcode c = CURLE_OK;
        const auto set = [&](CURLoption option, auto value) {
            if (c == CURLE_OK) c = curl_->easy_setopt(curl, option, value);
        };
        set(CURLOPT_URL, url_.c_str());
        // An http entry may be sent on to https, never the other way, and
        // never to another protocol; not to https either when the settings'
        // CA bundle cannot serve (classify says so).
        const char* protocols =
            https || !caProblem_.empty() ? (https ? "https" : "http") : "http,https";
        set(CURLOPT_PROTOCOLS_STR, protocols);
        set(CURLOPT_REDIR_PROTOCOLS_STR, protocols);
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
        if (!entry_.user.empty()) {
            // libcurl sends them to the entry's host only, not after a
            // redirection to another one.
            set(CURLOPT_USERNAME, entry_.user.c_str());
            set(CURLOPT_PASSWORD, entry_.password.c_str());
        }
        set(CURLOPT_USERAGENT, "UlvekLineZelk");
        // A reply without a status line reaches the write callbacks, which
        // keep its start for the message and end the transfer (libcurl alone
        // would only say that it refused HTTP/0.9).
        set(CURLOPT_HTTP09_ALLOWED, 1L);
        // The line is measured to the server itself, as FTP's is: no proxy,
        // whatever http_proxy or https_proxy say.
        set(CURLOPT_PROXY, "");
        set(CURLOPT_FORBID_REUSE, 1L);
        set(CURLOPT_FRESH_CONNECT, 1L);
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.connectAndLogin.count()));
        // A redirection to another host keeps to the chosen IP version too.
        set(CURLOPT_IPRESOLVE, ipResolve(job_.family));
        set(CURLOPT_ERRORBUFFER, errorBuffer_);
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &HttpTransfer::progressCallback);
        set(CURLOPT_XFERINFODATA, this);
        set(CURLOPT_VERBOSE, 1L);
        set(CURLOPT_DEBUGFUNCTION, &HttpTransfer::debugCallback);
        set(CURLOPT_DEBUGDATA, this);
        set(CURLOPT_SOCKOPTFUNCTION, &HttpTransfer::socketCallback);
        set(CURLOPT_SOCKOPTDATA, this);
        // Set for an http entry too: they hold for the https connections a
        // redirection leads to.
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caBundle_.empty()) {
            // The settings' CAs instead of the system's, not beside them.
            curl_blob blob{caBundle_.data(), caBundle_.size(), CURL_BLOB_NOCOPY};
            set(CURLOPT_CAINFO_BLOB, &blob);
            set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        }
        if (!upload()) {
            set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
            // An error status ends the transfer: its page is not the file.
            set(CURLOPT_FAILONERROR, 1L);
            set(CURLOPT_WRITEFUNCTION, &HttpTransfer::receiveCallback);
            set(CURLOPT_WRITEDATA, this);
        } else {
            set(CURLOPT_POST, 1L);
            set(CURLOPT_READFUNCTION, &HttpTransfer::readCallback);
            set(CURLOPT_READDATA, this);
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(uploadSize_));
            // A redirected POST stays a POST, its body sent again from the start.
            set(CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
            set(CURLOPT_SEEKFUNCTION, &HttpTransfer::seekCallback);
            set(CURLOPT_SEEKDATA, this);
            // The response's body says nothing the program needs; libcurl
            // would write it to the standard output.
            set(CURLOPT_WRITEFUNCTION, &HttpTransfer::discardCallback);
            set(CURLOPT_WRITEDATA, this);
            headers_ =
                CurlList(curl_->slist_append(nullptr, "Content-Type: application/octet-stream"),
                         SlistDeleter{curl_});
            // The body goes at once, not after a second's wait for a
            // "100 Continue" that many servers never send.
            if (headers_ && curl_->slist_append(headers_.get(), "Expect:") == nullptr) {
                headers_.reset();
            }
            if (!headers_) return CURLE_OUT_OF_MEMORY;
            set(CURLOPT_HTTPHEADER, headers_.get());
        }
        return c;
    }

    // --- libcurl callbacks

    static int debugCallback(CURL* handle, curl_infotype type, char* data, size_t size,
                             void* self) {
        auto& transfer = *static_cast<HttpTransfer*>(self);
        const std::string_view text(data, size);
        if (type == CURLINFO_HEADER_IN) {
            transfer.onHeaderLine(text);
        } else if (type == CURLINFO_HEADER_OUT) {
            // A new request (after a redirection): the status of the last
            // one's response is no longer the one that counts.
            transfer.statusLine_.clear();
            transfer.statusCode_ = 0;
            // The request is out: connected (and, for https, the server's
            // certificate accepted); the response's wait begins.
            transfer.client_.connectedGeneration_.store(transfer.job_.generation);
            transfer.watchdog_.loggedIn(Clock::now());
            transfer.notePeerAddress(handle);
        }
        return 0;
    }

    void onHeaderLine(std::string_view line) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            statusLine_ = std::string(line.substr(0, kMaxStatusLineBytes));
            locationHttps_ = false;
            const std::size_t space = line.find(' ');
            statusCode_ = 0;
            if (space != std::string_view::npos && line.size() >= space + 4) {
                for (const char c : line.substr(space + 1, 3)) {
                    statusCode_ = c >= '0' && c <= '9' ? statusCode_ * 10 + (c - '0') : -1000;
                }
            }
            return;
        }
        if (startsWithNoCase(line, "location:")) {
            std::string_view target = line.substr(9);
            while (!target.empty() && (target.front() == ' ' || target.front() == '\t')) {
                target.remove_prefix(1);
            }
            locationHttps_ = startsWithNoCase(target, "https:");
            return;
        }
        if (!line.empty() || statusCode_ < 200 || statusCode_ >= 300) return;
        // The headers of a success have all come: for a download, the data
        // follows; for an upload, the server has read the whole body.
        const auto now = Clock::now();
        if (upload()) {
            watchdog_.finalReply(now);
            // A server may answer before it has read the whole body: what it
            // acknowledged is all that went, and the transfer has failed.
            // The response's own segment acknowledges what the server had
            // received when it answered, so a server that read everything
            // first is never taken for one that did not.
            if (const auto taken = bodyTaken(); taken < static_cast<std::uint64_t>(uploadSize_)) {
                bodyCutShort_ = taken;
                client_.acknowledgedUpTo(taken);
            } else {
                client_.allAcknowledged();
            }
        } else if (!transactionStarted_) {
            startTransaction();
            watchdog_.dataOpened(now);
            // The body follows on the connection that brought the headers.
            if (newestSocket_ >= 0) client_.dataFlowsOn(newestSocket_, job_.direction);
        }
    }

    static bool startsWithNoCase(std::string_view text, std::string_view prefix) {
        if (text.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = text[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i]) return false;
        }
        return true;
    }

    // Whether the last response was a redirection to an https URL.
    bool redirectsToHttps() const {
        return statusCode_ >= 300 && statusCode_ < 400 && locationHttps_;
    }

    // The address libcurl connected to, for the records.
    void notePeerAddress(CURL* handle) {
        char* ip = nullptr;
        if (curl_->easy_getinfo(handle, CURLINFO_PRIMARY_IP, &ip) != CURLE_OK || !ip) return;
        std::lock_guard lock(client_.deliveredMutex_);
        client_.peerAddress_ = ip;
    }

    void startTransaction() {
        transactionStarted_ = true;
        client_.connectedGeneration_.store(job_.generation);
        client_.deliver(job_, [](const FtpEvents& events) {
            if (events.transactionStart) events.transactionStart();
        });
    }

    static int socketCallback(void* self, curl_socket_t fd, curlsocktype purpose) {
        if (purpose == CURLSOCKTYPE_IPCXN) static_cast<HttpTransfer*>(self)->newestSocket_ = fd;
        return CURL_SOCKOPT_OK;
    }

    static int progressCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<HttpTransfer*>(self)->onProgress();
    }

    // Bytes of the body the server has acknowledged (TLS records count
    // with their few bytes of framing); without a socket to ask, what was
    // handed to libcurl.
    std::uint64_t bodyTaken() const {
        const auto handed = static_cast<std::uint64_t>(handed_);
        if (bodyFd_ < 0) return handed;
        const auto acknowledged = acknowledgedOn(bodyFd_);
        if (!acknowledged) return handed;
        return *acknowledged > bodyBefore_ ? *acknowledged - bodyBefore_ : 0;
    }

    int onProgress() {
        if (cancelled()) return 1;
        // A success before the body was taken whole: nothing more to wait for.
        if (bodyCutShort_) return 1;
        const auto now = Clock::now();
        // Once the body is handed over, it is still moving while the server
        // acknowledges more of it; all of it acknowledged, the response's
        // wait begins. The slow-rate rule counts what is acknowledged.
        // Without a socket to ask, the handing over has to do.
        if (bodyHandedOver_ && bodyFd_ < 0) watchdog_.dataClosed(now);
        if (bodyStarted_ && bodyFd_ >= 0 && now - lastAcknowledgedPoll_ >= kAcknowledgedPoll) {
            lastAcknowledgedPoll_ = now;
            if (const auto acknowledged = acknowledgedOn(bodyFd_)) {
                watchdog_.dataTotal(now,
                                    *acknowledged > bodyBefore_ ? *acknowledged - bodyBefore_ : 0);
                if (*acknowledged > lastAcknowledged_) {
                    lastAcknowledged_ = *acknowledged;
                    if (bodyHandedOver_) watchdog_.bytesMoved(now);
                }
                if (bodyHandedOver_ &&
                    *acknowledged >= bodyBefore_ + static_cast<std::uint64_t>(uploadSize_)) {
                    watchdog_.dataClosed(now);
                }
            }
        }
        const FtpTimeout timeout = watchdog_.check(now);
        if (timeout == FtpTimeout::None) return 0;
        timedOut_ = timeout;
        return 1;
    }

    // Bytes of the response's body; without a status line before them,
    // they are no HTTP response: their start is kept and the transfer ends.
    bool isHttpBody(const char* data, size_t bytes) {
        if (!statusLine_.empty()) return true;
        if (notHttp_.empty()) notHttp_.assign(data, std::min(bytes, kMaxStatusLineBytes));
        return false;
    }

    static size_t receiveCallback(char* data, size_t size, size_t count, void* self) {
        auto& transfer = *static_cast<HttpTransfer*>(self);
        if (!transfer.isHttpBody(data, size * count)) return 0;
        return transfer.onReceived(data, size * count);
    }

    static size_t discardCallback(char* data, size_t size, size_t count, void* self) {
        if (!static_cast<HttpTransfer*>(self)->isHttpBody(data, size * count)) return 0;
        return size * count;
    }

    static size_t readCallback(char* buffer, size_t size, size_t count, void* self) {
        return static_cast<HttpTransfer*>(self)->onSend(buffer, size * count);
    }

    size_t onSend(char* buffer, size_t room) {
        if (!bodyStarted_) startBody();
        const size_t n = sendNext(buffer, room);
        if (bodyFd_ < 0 && n != CURL_READFUNC_ABORT) {
            watchdog_.dataTotal(Clock::now(), static_cast<std::uint64_t>(handed_));
        }
        if (n != CURL_READFUNC_ABORT && (n == 0 || handed_ >= uploadSize_)) bodyHandedOver_ = true;
        return n;
    }

    // The body's first bytes are asked for: the data phase begins, on the
    // connection that will carry them, after what it has carried so far.
    void startBody() {
        bodyStarted_ = true;
        watchdog_.dataOpened(Clock::now());
        if (!transactionStarted_) startTransaction();
        // libcurl tells its active socket only once the transfer is over:
        // the newest one it made is the one asking for the body.
        const int fd = newestSocket_;
        if (fd < 0) return;
        client_.dataFlowsOn(fd, job_.direction);
        const auto connection = identifyTcpConnection(fd);
        const auto before = handedToKernel(fd);
        if (!connection || !before) return;
        bodyFd_ = fd;
        bodyBefore_ = *before;
        lastAcknowledged_ = *before;
        client_.dataConnectionOpened(*connection, *before);
    }

    static int seekCallback(void* self, curl_off_t offset, int origin) {
        return static_cast<HttpTransfer*>(self)->onSeek(offset, origin);
    }

    // A redirection sends the body again, maybe on another connection: the
    // counters start over with it.
    int onSeek(curl_off_t offset, int origin) {
        if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
        if (!job_.generatedSize && ::lseek(file_.get(), 0, SEEK_SET) != 0) {
            return CURL_SEEKFUNC_FAIL;
        }
        handed_ = 0;
        client_.startCounting();
        bodyStarted_ = false;
        bodyHandedOver_ = false;
        bodyFd_ = -1;
        return CURL_SEEKFUNC_OK;
    }

    // --- outcome

    Outcome classify(CURLcode code, int osError, long status) {
        if (!notHttp_.empty()) {
            // Its line ends would only show as blanks at the end.
            while (!notHttp_.empty() &&
                   std::string_view(" \t\r\n").find(notHttp_.back()) != std::string_view::npos) {
                notHttp_.pop_back();
            }
            failure_.serverReply = notHttp_;
            return fail(FtpFailureCause::UnexpectedReply);
        }
        if (bodyCutShort_) {
            failure_.serverReply = statusLine_;
            failure_.bodyTaken = static_cast<std::int64_t>(*bodyCutShort_);
            failure_.bodySize = static_cast<std::int64_t>(uploadSize_);
            return fail(FtpFailureCause::BodyCutShort);
        }
        const bool success = status >= 200 && status < 300;
        if (timedOut_ == FtpTimeout::Farewell && success) return Outcome{};
        if (timedOut_ != FtpTimeout::None) return failTimeout(timedOut_);
        if (code == CURLE_OPERATION_TIMEDOUT) return failTimeout(watchdog_.pending());
        // An error status is why the transfer ended, whatever libcurl calls it
        // (an upload refused early may end in a failed send).
        if (statusCode_ >= 400) return failWithStatus(FtpFailureCause::ServerReply);
        if (code == CURLE_OK) {
            if (success) return Outcome{};
            // A redirection without a place to go, or some other status.
            return failWithStatus(FtpFailureCause::UnexpectedReply);
        }
        switch (code) {
            case CURLE_COULDNT_RESOLVE_HOST:
                return fail(FtpFailureCause::HostNotFound);
            case CURLE_COULDNT_CONNECT:
                if (osError != 0) failure_.systemDetail = systemErrorText(osError);
                return fail(FtpFailureCause::ConnectFailed);
            case CURLE_TOO_MANY_REDIRECTS:
                return fail(FtpFailureCause::TooManyRedirects);
            case CURLE_UNSUPPORTED_PROTOCOL:
                // Refused only because the CA bundle cannot check the https
                // connection the redirection asks for: that is why.
                if (!caProblem_.empty() && redirectsToHttps()) {
                    failure_.systemDetail = caProblem_;
                    return fail(FtpFailureCause::CaFileUnusable);
                }
                return fail(FtpFailureCause::RedirectRefused);
            case CURLE_PEER_FAILED_VERIFICATION:
            case CURLE_SSL_ISSUER_ERROR:
            case CURLE_SSL_INVALIDCERTSTATUS:
            case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
                return fail(FtpFailureCause::CertificateRefused);
            case CURLE_SSL_CACERT_BADFILE:
                failure_.systemDetail = "aucun certificat lisible";
                return fail(FtpFailureCause::CaFileUnusable);
            case CURLE_SSL_CONNECT_ERROR:
            case CURLE_SSL_ENGINE_NOTFOUND:
            case CURLE_SSL_ENGINE_SETFAILED:
            case CURLE_SSL_CERTPROBLEM:
            case CURLE_SSL_CIPHER:
            case CURLE_SSL_SHUTDOWN_FAILED:
            case CURLE_SSL_ENGINE_INITFAILED:
            case CURLE_USE_SSL_FAILED:
                return fail(FtpFailureCause::TlsFailed);
            case CURLE_PARTIAL_FILE:
            case CURLE_RECV_ERROR:
            case CURLE_SEND_ERROR:
            case CURLE_GOT_NOTHING:
                return fail(FtpFailureCause::ConnectionLost);
            case CURLE_WEIRD_SERVER_REPLY:
            case CURLE_HTTP_RETURNED_ERROR:
            case CURLE_HTTP_POST_ERROR:
            case CURLE_SEND_FAIL_REWIND:
                if (statusLine_.empty()) return fail(FtpFailureCause::ConnectionLost);
                return failWithStatus(FtpFailureCause::UnexpectedReply);
            default:
                break;
        }
        return failInternal(errorBuffer_[0] ? errorBuffer_ : curl_->easy_strerror(code));
    }

    const ServerEntry& entry_;
    std::string url_;
    std::string caBundle_;
    // Why the settings' CA bundle cannot serve an http entry's redirection
    // to https; empty when it can, or when there is none.
    std::string caProblem_;
    // The start of a reply that was no HTTP response.
    std::string notHttp_;
    CurlList headers_;

    // The last status line, e.g. "HTTP/1.1 404 Not Found", and its code.
    std::string statusLine_;
    int statusCode_ = 0;
    // The last Location header named an https URL.
    bool locationHttps_ = false;
    bool transactionStarted_ = false;

    // The upload's body: asked for, all handed to libcurl, and the socket
    // carrying it with what it had carried before.
    bool bodyStarted_ = false;
    bool bodyHandedOver_ = false;
    int bodyFd_ = -1;
    int newestSocket_ = -1;
    std::uint64_t bodyBefore_ = 0;
    std::uint64_t lastAcknowledged_ = 0;
    // What the server had acknowledged of the body when it answered with
    // success before taking it whole.
    std::optional<std::uint64_t> bodyCutShort_;
    Clock::time_point lastAcknowledgedPoll_{};

    FtpTimeout timedOut_ = FtpTimeout::None;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
};

std::optional<LinuxFtpClient::Outcome> LinuxFtpClient::runUrlEntry(Job& job) {
    const auto parsed = parseServerEntry(job.host, job.port);
    if (const auto* cause = std::get_if<FtpFailureCause>(&parsed)) {
        // A bare host keeps the FTP transfer's own checks and messages.
        if (job.host.find("://") == std::string::npos) return std::nullopt;
        FtpFailure failure;
        failure.direction = job.direction;
        failure.remoteName = job.remoteName;
        failure.server = serverEntryText(job.host, job.port);
        failure.cause = *cause;
        return Outcome{.cancelled = false, .failure = ftpFailureText(failure)};
    }
    const ServerEntry& entry = std::get<ServerEntry>(parsed);
    if (entry.scheme == ServerScheme::Ftp) {
        if (entry.url) {
            job.host = entry.host;
            job.port = entry.port;
            job.folder = entry.path;
        }
        return std::nullopt;
    }
    return HttpTransfer(*this, job, entry).run();
}

}  // namespace ulz
