// What a transfer of the client does alike over FTP and over HTTP(S): its
// failure texts, the loading of libcurl, the local file or the generated
// upload, the look-up of its host, and the end of its local file. The FTP and
// HTTP(S) transfers build on it; each keeps what its protocol says.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "core/transfer/upload_records.h"
#include "platform/curl_easy.h"
#include "platform/linux_ftp_client.h"

namespace ulz {

class LinuxFtpClient::TransferBase {
public:
    using Outcome = LinuxFtpClient::Outcome;

    virtual ~TransferBase() = default;
    TransferBase(const TransferBase&) = delete;
    TransferBase& operator=(const TransferBase&) = delete;

protected:
    using Clock = TransferWatchdog::Clock;

    // `host` and `port`: the server the transfer connects to.
    TransferBase(LinuxFtpClient& client, const Job& job, const std::string& host, int port)
        : client_(client), job_(job), watchdog_(client.timeouts_, Clock::now()) {
        failure_.direction = job.direction;
        failure_.remoteName = job.remoteName;
        failure_.localName = job.localName;
        failure_.host = host;
        failure_.port = port;
    }

    // Which limit ran out, as the protocol words it.
    virtual Outcome failTimeout(FtpTimeout timeout) = 0;

    bool cancelled() const { return client_.generation_->load() != job_.generation; }
    bool upload() const { return job_.direction == FtpDirection::Upload; }

    // libcurl is loaded here, by the first transfer that gets this far;
    // without it the transfer fails before the local file is touched.
    std::optional<Outcome> loadLibrary() {
        const CurlLibrary& library = client_.library_();
        if (!library.usable) {
            failure_.systemDetail = library.problem;
            return fail(FtpFailureCause::CurlUnavailable);
        }
        curl_ = &library.api;
        return std::nullopt;
    }

    // The download's file, the file to send, or the size of the records to
    // generate as they are sent.
    std::optional<Outcome> prepareLocalFile() {
        if (job_.generatedSize) {
            uploadSize_ = static_cast<curl_off_t>(std::max<std::int64_t>(*job_.generatedSize, 0));
            return std::nullopt;
        }
        const bool ready = upload() ? take(curl_easy::openUploadFile(job_.localName))
                                    : take(curl_easy::createDownloadFile(job_.localName));
        if (!ready) return fail(*localCause_);
        return std::nullopt;
    }

    // The host's name is looked up here rather than by libcurl, whose
    // clean-up waits for a look-up that hangs (see curl_easy::lookUpHost);
    // libcurl then gets the addresses with the name (resolved_). Returns the
    // outcome when the transfer ends here.
    std::optional<Outcome> lookUpHost(const std::string& host, int port) {
        using End = curl_easy::HostLookup::End;
        const curl_easy::HostLookup found = curl_easy::lookUpHost(
            host, port, job_.family, [this] { return cancelled(); },
            [this] { return watchdog_.check(Clock::now()); });
        switch (found.end) {
            case End::Ready:
                break;
            case End::Stopped:
                return Outcome{.cancelled = true, .failure = std::nullopt};
            case End::TimedOut:
                return failTimeout(found.timeout);
            case End::NotFound:
                return fail(FtpFailureCause::HostNotFound);
            case End::NoAddressOfFamily:
                return failFamily();
            case End::Failed:
                return failInternal("recherche du nom impossible");
        }
        if (found.resolveLine.empty()) return std::nullopt;
        resolved_ = curl_easy::CurlList(curl_->slist_append(nullptr, found.resolveLine.c_str()),
                                        curl_easy::SlistDeleter{curl_});
        if (!resolved_) return failInternal("libcurl : mémoire insuffisante");
        return std::nullopt;
    }

    // After libcurl's handle is gone: a stop, or what went wrong with the
    // local file (a download's last bytes may only fail at its close).
    std::optional<Outcome> closeLocalFile() {
        const bool closed = file_.close();
        const int closeError = errno;
        if (cancelled()) return Outcome{.cancelled = true, .failure = std::nullopt};
        if (!localCause_ && !closed && !upload()) {
            localFailure(FtpFailureCause::LocalWriteFailed, closeError);
        }
        if (localCause_) return fail(*localCause_);
        return std::nullopt;
    }

    // libcurl's write callback, with the base as its data: a download's
    // bytes go into the local file.
    static size_t writeCallback(char* data, size_t size, size_t count, void* self) {
        return static_cast<TransferBase*>(self)->onReceived(data, size * count);
    }

    size_t onReceived(const char* data, size_t bytes) {
        for (size_t done = 0; done < bytes;) {
            const ssize_t n = ::write(file_.get(), data + done, bytes - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                localFailure(FtpFailureCause::LocalWriteFailed, n < 0 ? errno : 0);
                return 0;
            }
            done += static_cast<size_t>(n);
        }
        const std::uint64_t total =
            client_.received_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
        if (bytes > 0) {
            const auto now = Clock::now();
            watchdog_.bytesMoved(now);
            watchdog_.dataTotal(now, total);
        }
        return bytes;
    }

    // The next bytes to send, for libcurl's read callback: made from their
    // offset for a generated upload, read from the file otherwise;
    // CURL_READFUNC_ABORT when the file cannot be read.
    size_t sendNext(char* buffer, size_t room) {
        size_t n = 0;
        if (job_.generatedSize) {
            const auto left = static_cast<std::uint64_t>(uploadSize_ - handed_);
            n = static_cast<size_t>(std::min<std::uint64_t>(room, left));
            fillUploadRecords(handed_, buffer, n);
        } else {
            ssize_t got;
            while ((got = ::read(file_.get(), buffer, room)) < 0 && errno == EINTR) {
            }
            if (got < 0) {
                localFailure(FtpFailureCause::LocalReadFailed);
                return CURL_READFUNC_ABORT;
            }
            n = static_cast<size_t>(got);
        }
        handed_ += static_cast<curl_off_t>(n);
        client_.sent_.fetch_add(n, std::memory_order_relaxed);
        if (n > 0) watchdog_.bytesMoved(Clock::now());
        return n;
    }

    Outcome fail(FtpFailureCause cause) {
        failure_.cause = cause;
        if (localCause_ && localErrno_ != 0) failure_.systemDetail = systemErrorText(localErrno_);
        return Outcome{.cancelled = false, .failure = ftpFailureText(failure_)};
    }

    Outcome failFamily() {
        failure_.family = job_.family;
        return fail(FtpFailureCause::NoAddressOfFamily);
    }

    Outcome failInternal(std::string detail) {
        failure_.systemDetail = std::move(detail);
        return fail(FtpFailureCause::Internal);
    }

    bool localFailure(FtpFailureCause cause, int error = errno) {
        localCause_ = cause;
        localErrno_ = error;
        return false;
    }

    LinuxFtpClient& client_;
    const Job& job_;
    TransferWatchdog watchdog_;
    FtpFailure failure_;
    // The loaded library's functions, set once it is loaded.
    const CurlApi* curl_ = nullptr;
    Fd file_;
    // The host's addresses for libcurl, as "name:port:address,...".
    curl_easy::CurlList resolved_;
    curl_off_t uploadSize_ = 0;
    // Bytes of the upload handed to libcurl.
    curl_off_t handed_ = 0;
    std::optional<FtpFailureCause> localCause_;
    int localErrno_ = 0;

private:
    bool take(curl_easy::LocalFile file) {
        if (file.problem) return localFailure(*file.problem, file.error);
        file_ = std::move(file.fd);
        uploadSize_ = static_cast<curl_off_t>(file.size);
        return true;
    }
};

}  // namespace ulz
