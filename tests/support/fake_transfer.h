// Fakes of the FTP client and of the transfer file; the core and GUI tests share them.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/transfer/ftp_client.h"
#include "core/transfer/local_files.h"

namespace ulz::test {

// Records each transfer and holds its events until the test delivers them.
// Unlike the real client it delivers them even after a disconnect, so tests
// can show that the program ignores them.
class FakeFtpClient : public FtpClient {
public:
    struct Transfer {
        bool download = true;
        std::string remoteName, localName, host;
        int port = 0;
        FtpEvents events;
        AddressFamily family = AddressFamily::Auto;
        bool passive = false;
        std::int64_t generatedSize = -1;  // bytes of a generated upload, -1 otherwise
    };

    void setHost(const std::string& h) override { host_ = h; }
    void setPort(int p) override { port_ = p; }
    std::string host() const override { return host_; }
    int port() const override { return port_; }
    void setCaBundle(const std::string& path) override { caBundle = path; }
    void setFamily(AddressFamily f) override { family_ = f; }
    void setPassive(bool p) override { passive_ = p; }
    bool passive() const override { return passive_; }
    void download(const std::string& remoteName, const std::string& localName,
                  FtpEvents events) override {
        begin({true, remoteName, localName, host_, port_, std::move(events), family_, passive_});
    }
    void upload(const std::string& localName, const std::string& remoteName,
                FtpEvents events) override {
        begin({false, remoteName, localName, host_, port_, std::move(events), family_, passive_});
    }
    void uploadGenerated(std::int64_t size, const std::string& remoteName,
                         FtpEvents events) override {
        begin({false, remoteName, "", host_, port_, std::move(events), family_, passive_, size});
    }
    void disconnect() override {
        ++disconnects;
        isConnected = false;
    }
    bool connected() const override { return isConnected; }
    std::int32_t bytesReceived() const override { return received; }
    std::int32_t bytesSent() const override { return sent; }
    std::string peerAddress() const override { return peer; }
    std::optional<double> dataConnectionRttMs() const override { return connectionRtt; }

    // The events of the newest transfer, as the real client orders them.
    void startData() {
        isConnected = true;
        transfers.back().events.transactionStart();
    }
    void succeed() {
        isConnected = false;
        transfers.back().events.success();
    }
    void fail(const std::string& message) {
        isConnected = false;
        transfers.back().events.failure(message);
    }

    std::vector<Transfer> transfers;
    int disconnects = 0;
    bool isConnected = false;
    std::string caBundle;
    std::int32_t received = 0;
    std::int32_t sent = 0;
    std::string peer;                     // what peerAddress() answers
    std::optional<double> connectionRtt;  // what dataConnectionRttMs() answers
    // Set to make the next transfer's start throw, as a client that cannot start would.
    std::optional<std::string> throwOnStart;

private:
    void begin(Transfer t) {
        if (throwOnStart) {
            const std::string message = *throwOnStart;
            throwOnStart.reset();
            throw std::runtime_error(message);
        }
        received = sent = 0;
        transfers.push_back(std::move(t));
    }
    std::string host_;
    int port_ = kDefaultPort;
    AddressFamily family_ = AddressFamily::Auto;
    bool passive_ = false;
};

// Files held in memory, by path. A folder of `refusingFolders` ("" for the
// current directory) takes no new file; a parent of `privateParents` holds a
// usable private folder.
class FakeLocalFiles : public LocalFiles {
public:
    bool exists(const std::string& name) const override { return files.count(name) != 0; }
    void remove(const std::string& name) override {
        files.erase(name);
        removals.push_back(name);
    }
    bool writeNew(const std::string& name, std::string_view bytes) override {
        files.erase(name);
        if (refuseWrites || refuses(name)) return false;
        files[name] = std::string(bytes);
        return true;
    }
    bool canCreate(const std::string& name) override {
        probes.push_back(name);
        return !refuseWrites && !refuses(name);
    }
    UserFolders userFolders() const override {
        ++userFolderReads;
        return folders;
    }
    bool privateFolder(const std::string& parent, const std::string& name,
                       bool makeParent) override {
        folderRequests.push_back(parent + "/" + name + (makeParent ? " (made)" : ""));
        return privateParents.count(parent) != 0;
    }

    std::map<std::string, std::string> files;
    std::vector<std::string> removals;
    std::vector<std::string> probes;
    std::vector<std::string> folderRequests;
    bool refuseWrites = false;
    std::set<std::string> refusingFolders;
    UserFolders folders{"/run/user/1000", "", "/home/user"};
    std::set<std::string> privateParents{"/run/user/1000", "/home/user/.cache"};
    mutable int userFolderReads = 0;

private:
    bool refuses(const std::string& name) const {
        const std::size_t slash = name.rfind('/');
        return refusingFolders.count(slash == std::string::npos ? "" : name.substr(0, slash)) != 0;
    }
};

}  // namespace ulz::test
