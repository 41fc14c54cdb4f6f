// The client that the test transfers drive: FTP (anonymous log-in, active or
// passive mode) to a bare host, or whatever the server entry's URL names (see
// server_entry.h): one transfer at a time, run in the background so the window never
// waits on the network. Its events arrive later, on the owner's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/common/address_family.h"

namespace ulz {

// What the client reports about one transfer. After a transfer starts, the
// client delivers at most one `transactionStart` (the server's 125 or 150
// reply: the data phase begins) and then exactly one of `success` and
// `failure`, unless `disconnect` came first: then nothing more arrives.
struct FtpEvents {
    std::function<void()> transactionStart;
    std::function<void()> success;
    // A French text that says what failed, with the host and the port and,
    // when a reply of the server is the cause, that reply line.
    std::function<void(const std::string& message)> failure;
};

class FtpClient {
public:
    static constexpr int kDefaultPort = 21;

    virtual ~FtpClient() = default;

    // Server of the next transfer; the host is the server entry, kept as
    // given (a name, an address or a URL); the port serves a bare host.
    virtual void setHost(const std::string& host) = 0;
    virtual void setPort(int port) = 0;
    virtual std::string host() const = 0;
    virtual int port() const = 0;
    // The CA bundle (PEM file, absolute path) that the certificates of HTTPS
    // servers are checked against instead of the system's; empty: the system's.
    virtual void setCaBundle(const std::string& path) = 0;
    // The IP version of the next transfers (Auto until set): a host without
    // an address of that version fails, saying so.
    virtual void setFamily(AddressFamily family) = 0;
    // Mode of the next transfer. Active (the default): the server opens the
    // data connection towards this machine, which a home router's NAT or a
    // firewall may keep it from doing. Passive: this machine opens it, EPSV
    // first and PASV when the server refuses EPSV.
    virtual void setPassive(bool passive) = 0;
    virtual bool passive() const = 0;

    // Opens the control connection, logs in as "anonymous" with an empty
    // password, then retrieves `remoteName` (no directory change) into the
    // local file `localName`, which is created anew and never through a
    // symbolic link. Returns at once; the outcome comes through `events`.
    virtual void download(const std::string& remoteName, const std::string& localName,
                          FtpEvents events) = 0;
    // The same, storing the local file `localName` under `remoteName`.
    virtual void upload(const std::string& localName, const std::string& remoteName,
                        FtpEvents events) = 0;
    // The same, storing under `remoteName` the first `size` bytes of the
    // upload records (see upload_records.h), made as they are sent: no local
    // file, and no more memory for a large upload than for a small one.
    virtual void uploadGenerated(std::int64_t size, const std::string& remoteName,
                                 FtpEvents events) = 0;
    // Ends the current transfer, if any, closing its data and control
    // connections; none of its events follows. Harmless when idle.
    virtual void disconnect() = 0;

    // Logged in and not yet disconnected.
    virtual bool connected() const = 0;
    // Bytes moved on the data connection by the current (or last) transfer:
    // received while downloading, sent while uploading. Modulo 2^32, like the
    // byte counters they stand for; 0 when a transfer starts.
    virtual std::int32_t bytesReceived() const = 0;
    virtual std::int32_t bytesSent() const = 0;
    // The numeric address of the server that the current (or last) transfer
    // talks to, once it is connected; empty before.
    virtual std::string peerAddress() const = 0;
    // The kernel's smoothed round-trip time of the current transfer's data
    // connection, in milliseconds: what its own packets wait in the line's
    // queues. Empty when no data connection is open or the system cannot tell.
    virtual std::optional<double> dataConnectionRttMs() const { return std::nullopt; }
};

}  // namespace ulz
