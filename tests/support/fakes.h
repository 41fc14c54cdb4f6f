// Fakes of the platform services for the core tests.
#pragma once

#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/app.h"
#include "fake_clock.h"
#include "fake_interface_table.h"
#include "fake_transfer.h"

namespace ulz {
// Readable colours in test failures.
inline void PrintTo(const Rgb& c, std::ostream* os) {
    *os << "rgb(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}
}  // namespace ulz

namespace ulz::test {

// Holds each request until the test answers it.
class FakePinger : public Pinger {
public:
    void setSize(int bytes) override { size = bytes; }
    void setAddress(const std::string& host) override { address = host; }
    void setFamily(AddressFamily f) override { family = f; }
    void ping(std::function<void(const PingOutcome&)> done) override {
        pending.push_back(std::move(done));
        families.push_back(family);
        ++sent;
    }

    // Delivers the outcome of the oldest request still out.
    void answer(const PingOutcome& outcome) {
        auto done = std::move(pending.front());
        pending.pop_front();
        done(outcome);
    }
    void reply(std::uint32_t rtt, std::string from = {}) { answer({rtt, {}, std::move(from)}); }
    void noReply() { answer({}); }

    int size = 16;
    std::string address;
    AddressFamily family = AddressFamily::Auto;
    std::vector<AddressFamily> families;  // of each request sent
    int sent = 0;
    std::deque<std::function<void(const PingOutcome&)>> pending;
};

// Probes answered by the test, in any order: each probe gets a number, from 0.
class FakeProber : public Prober {
public:
    void setTarget(const std::string& h, AddressFamily f, int bytes) override {
        host = h;
        family = f;
        dataBytes = bytes;
    }
    void probe(std::function<void(const ProbeOutcome&)> done) override {
        pending.emplace(sent++, std::move(done));
    }
    void cancel() override {
        pending.clear();
        ++cancelled;
    }

    // Delivers the outcome of probe `number`, if it is still out.
    void answer(int number, const ProbeOutcome& outcome) {
        const auto it = pending.find(number);
        if (it == pending.end()) return;
        auto done = std::move(it->second);
        pending.erase(it);
        done(outcome);
    }
    void reply(int number, double rttMs) { answer(number, {rttMs, {}, "192.0.2.1"}); }
    void lose(int number) { answer(number, {}); }
    // Answers every probe still out with the same round-trip time.
    void replyAll(double rttMs) {
        while (!pending.empty()) reply(pending.begin()->first, rttMs);
    }

    std::string host;
    AddressFamily family = AddressFamily::Auto;
    int dataBytes = 0;
    int sent = 0;
    int cancelled = 0;
    std::map<int, std::function<void(const ProbeOutcome&)>> pending;
};

class FakeMessages : public Messages {
public:
    void showMessage(const std::string& text) override { messages.push_back(text); }
    void showError(const std::string& text) override { errors.push_back(text); }
    // Answers every save dialog with `savePath`; nothing stands for Cancel.
    std::optional<std::string> askSavePath(const SaveRequest& request) override {
        saveRequests.push_back(request);
        return savePath;
    }
    std::vector<std::string> messages, errors;
    std::vector<SaveRequest> saveRequests;
    std::optional<std::string> savePath;
};

// Keeps what was written in memory; `failure` makes every write fail.
class FakeFileWriter : public FileWriter {
public:
    WriteFailure write(const std::string& path, std::string_view bytes) override {
        if (failure == WriteFailure::None) files[path] = std::string(bytes);
        return failure;
    }
    std::map<std::string, std::string> files;
    WriteFailure failure = WriteFailure::None;
};

// Settings held in memory, names matched without regard to case.
class MapIni : public IniFile {
public:
    explicit MapIni(std::string path = "/fake/perso.ini") : path_(std::move(path)) {}

    std::string readString(const std::string& section, const std::string& key,
                           const std::string& def) const override {
        const auto it = values.find({lower(section), lower(key)});
        return it == values.end() ? def : it->second;
    }
    // Like the real file, all the values or none: a refused key refuses the whole write.
    void writeStrings(const std::string& section, const IniValues& newValues) override {
        for (const auto& [key, value] : newValues) {
            if (refuseWrites || lower(key) == refusedKey) throw IniWriteError(path_);
        }
        for (const auto& [key, value] : newValues) {
            values[{lower(section), lower(key)}] = value;
            writes.push_back(section + "/" + key + "=" + value);
        }
        ++saves;
    }
    std::string path() const override { return path_; }

    void set(const std::string& section, const std::string& key, const std::string& value) {
        values[{lower(section), lower(key)}] = value;
    }

    std::map<std::pair<std::string, std::string>, std::string> values;
    std::vector<std::string> writes;
    int saves = 0;  // calls that wrote, each one replacement of a real file
    bool refuseWrites = false;
    std::string refusedKey;  // lower case

private:
    static std::string lower(std::string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    }
    std::string path_;
};

// The program with fake services, built the way the program entry builds it.
struct FakeProgram {
    FakePinger pinger;
    FakeProber prober;
    // Whether the program has the probes of the latency under load.
    bool withProber = false;
    FakeMessages messages;
    MapIni config{"/fake/config.ini"};
    MapIni perso{"/fake/perso.ini"};
    FakeInterfaceTable interfaces;
    FakeFtpClient ftp;
    FakeLocalFiles files;
    FakeClock clock;
    FakeFileWriter writer;
    std::optional<App> app;

    App& start() {
        Services services{pinger, messages, config, perso, interfaces, ftp, files, clock, writer};
        if (withProber) services.prober = &prober;
        app.emplace(services);
        return *app;
    }
};

}  // namespace ulz::test
