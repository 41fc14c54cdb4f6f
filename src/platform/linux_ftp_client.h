// The transfer client on libcurl, FTP and HTTP(S): one worker thread runs the
// transfers one after the other, and their events are handed to the owner's
// thread through `post`. The HTTP(S) transfers live in linux_http_transfer.cpp.
// libcurl is loaded by the first transfer (see curl_library.h), not before.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/transfer/ftp_client.h"
#include "core/transfer/ftp_failure.h"
#include "core/transfer/transfer_watchdog.h"
#include "platform/tcp_acknowledged.h"

namespace ulz {

struct CurlLibrary;

class LinuxFtpClient final : public FtpClient {
public:
    // Runs a callable later on the owner's thread; callable from any thread.
    using Post = std::function<void(std::function<void()>)>;

    // Where the worker gets libcurl at the first transfer.
    using CurlLoader = const CurlLibrary& (*)();

    explicit LinuxFtpClient(Post post, FtpTimeouts timeouts = {});
    // With another libcurl than the system's: for the tests of a missing one.
    LinuxFtpClient(Post post, FtpTimeouts timeouts, CurlLoader library);
    // Stops the transfer under way and waits for the worker; no event is
    // delivered afterwards, not even one posted before.
    ~LinuxFtpClient() override;

    LinuxFtpClient(const LinuxFtpClient&) = delete;
    LinuxFtpClient& operator=(const LinuxFtpClient&) = delete;

    void setHost(const std::string& host) override { host_ = host; }
    void setPort(int port) override { port_ = port; }
    std::string host() const override { return host_; }
    int port() const override { return port_; }
    void setCaBundle(const std::string& path) override { caBundle_ = path; }
    void setFamily(AddressFamily family) override { family_ = family; }
    void setPassive(bool passive) override { passive_ = passive; }
    bool passive() const override { return passive_; }

    // A transfer asked for while another one runs (or is being stopped)
    // waits for it to end.
    void download(const std::string& remoteName, const std::string& localName,
                  FtpEvents events) override;
    void upload(const std::string& localName, const std::string& remoteName,
                FtpEvents events) override;
    void uploadGenerated(std::int64_t size, const std::string& remoteName,
                         FtpEvents events) override;
    // Returns at once: the worker closes the connections within about a
    // second, while connected() already reads false.
    void disconnect() override;

    bool connected() const override;
    // What the write callback has delivered: bytes that came over the line.
    std::int32_t bytesReceived() const override;
    // What the server has acknowledged of the upload, read afresh from its data
    // connection while that is open: the bytes handed to the socket would
    // also count what still waits in the kernel's send buffer.
    std::int32_t bytesSent() const override;
    std::string peerAddress() const override;
    // Read afresh from the kernel (sock_diag, one query) at each call, from
    // the data connection's opening to the transfer's end.
    std::optional<double> dataConnectionRttMs() const override;

private:
    struct Job {
        FtpDirection direction = FtpDirection::Download;
        std::string remoteName;
        std::string localName;
        std::string host;
        int port = kDefaultPort;
        AddressFamily family = AddressFamily::Auto;
        std::shared_ptr<const FtpEvents> events;
        std::uint64_t generation = 0;
        bool passive = false;
        // An upload of generated records instead of a local file: their size.
        std::optional<std::int64_t> generatedSize;
        std::string caBundle;
        // An ftp:// entry's folder (ServerEntry::path): where the files are.
        std::string folder = "/";
    };
    // What the owner hears of a transfer: nothing (stopped), success, or a failure text.
    struct Outcome {
        bool cancelled = false;
        std::optional<std::string> failure;
    };
    class TransferBase;
    class Transfer;
    class HttpTransfer;

    // Runs the job when its entry is an HTTP(S) URL, or fails it when the URL
    // is not one to use; nothing when FTP is to carry it (then the job holds
    // the URL's host and port).
    std::optional<Outcome> runUrlEntry(Job& job);
    // An FTP transfer; an upload whose name the server refuses is made again
    // once under a name of its own.
    Outcome runFtp(const Job& job);

    void queue(FtpDirection direction, const std::string& remoteName, const std::string& localName,
               FtpEvents events, std::optional<std::int64_t> generatedSize = std::nullopt);
    void run();
    // Posts `call` for the job's events; it does nothing if the job's
    // generation has passed by the time it runs.
    void deliver(const Job& job, std::function<void(const FtpEvents&)> call);

    // The upload's acknowledged bytes: the worker names the data connection
    // and reports the server's success, the owner reads the connection at
    // each bytesSent(). All take `deliveredMutex_`.
    void startCounting();
    // `before`: what the connection had carried before the counted bytes.
    void dataConnectionOpened(const TcpConnection& connection, std::uint64_t before = 0);
    void stopCounting();
    void allAcknowledged();
    // The server acknowledged `bytes` of the upload and will take no more.
    void acknowledgedUpTo(std::uint64_t bytes);
    void refreshAcknowledgedLocked() const;
    // The connection that carries the transfer's data, either way: the one
    // whose round-trip time dataConnectionRttMs() reads.
    void dataFlowsOn(int fd, FtpDirection direction);

    Post post_;
    const FtpTimeouts timeouts_;
    const CurlLoader library_;
    // Owner-thread settings, copied into each job when it is queued.
    std::string host_;
    int port_ = kDefaultPort;
    std::string caBundle_;
    AddressFamily family_ = AddressFamily::Auto;
    bool passive_ = false;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;

    // Bumped by disconnect() and the destructor: a job, or an event, of an
    // older generation is void. Shared with the posted events, which may run
    // after the client is gone.
    std::shared_ptr<std::atomic<std::uint64_t>> generation_;
    // Generation of the job that is logged in, 0 when none is.
    std::atomic<std::uint64_t> connectedGeneration_{0};
    // Bytes of the current job; the transfer's callbacks add to them while
    // the owner reads them.
    std::atomic<std::uint64_t> received_{0};
    // Bytes read from the upload's file and handed to libcurl.
    std::atomic<std::uint64_t> sent_{0};
    mutable std::mutex deliveredMutex_;
    // The upload's data connection, from its opening to the transfer's end:
    // after libcurl closes it, the kernel still sends what its buffer holds.
    std::optional<TcpConnection> dataConnection_;
    // Bytes the connection carried before the counted ones (an HTTP request's
    // headers, a TLS handshake), acknowledged before them.
    std::uint64_t acknowledgedBefore_ = 0;
    // Bytes of the upload the server acknowledged, as last read; kept once
    // the connection is gone.
    mutable std::uint64_t acknowledged_ = 0;
    // Whether the system answered for this upload's connection at least once.
    mutable bool acknowledgedKnown_ = false;
    // The server's address once the current job is logged in.
    std::string peerAddress_;
    // The transfer's data connection, and whether this side receives on it.
    std::optional<TcpConnection> rttConnection_;
    bool rttOfReceiver_ = false;

    std::thread thread_;
};

}  // namespace ulz
