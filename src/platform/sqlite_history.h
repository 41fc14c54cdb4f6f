// The history in an SQLite database, Debian's library: one file per user,
// written in WAL mode with every commit synced, so that a process killed at
// any moment leaves a database that checks out and keeps every record it
// reported written. A database of a newer schema is only ever read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/records/history.h"
#include "core/records/history_page.h"

struct sqlite3;

namespace ulz {

class SqliteHistory final : public HistoryStore {
public:
    // The schema this program writes. Older databases are brought up to it
    // step by step when opened; newer ones are opened read-only.
    static constexpr int kSchemaVersion = 2;

    enum class Mode { Closed, ReadWrite, ReadOnly };

    // The user's data folder: $XDG_DATA_HOME, or ~/.local/share when the
    // variable is unset or not absolute, the home being $HOME or else the
    // one of the user's password entry. Empty when there is none.
    static std::string dataFolder();
    // UlvekLineZelk/history.sqlite in the data folder; empty when there is none.
    static std::string defaultPath();

    // Opens the database at `path`, making it (and its folder, private to the
    // user) when missing. Never throws: mode() and message() say how it went.
    // The folders of the path from the data folder down (or the file's own
    // folder, for a path outside it), the file and its journals must be the
    // user's and writable by nobody else, and no link stands at the file:
    // otherwise nothing is made nor written, and the message says why.
    explicit SqliteHistory(std::string path);
    // Opens an existing database to read it only: never makes a file or a
    // folder, never brings the schema up to date. Mode ReadOnly or Closed;
    // the same places refused as above.
    struct ReadingOnly {};
    SqliteHistory(std::string path, ReadingOnly);
    ~SqliteHistory() override;
    SqliteHistory(const SqliteHistory&) = delete;
    SqliteHistory& operator=(const SqliteHistory&) = delete;

    Mode mode() const { return mode_; }
    // Why the database is read-only or closed, in French; empty otherwise.
    const std::string& message() const { return message_; }
    const std::string& path() const { return path_; }

    bool add(const BenchRecord& record) override;
    bool add(const MonitorRecord& record) override;
    // Several records in one transaction: all or none.
    bool add(const std::vector<MonitorRecord>& records);
    std::string lastError() const override { return lastError_; }

    std::vector<BenchRecord> benches(std::optional<std::int64_t> sinceUnixMs = {},
                                     std::optional<BenchKind> kind = {});
    // The same records handed to `each` one at a time as they are read, so
    // that a history of any size is gone through in little memory. False when
    // the reading failed on the way (lastError says why): what came before
    // was handed already.
    bool eachBench(std::optional<std::int64_t> sinceUnixMs, std::optional<BenchKind> kind,
                   const std::function<void(const BenchRecord&)>& each);
    bool eachMonitorRecord(std::optional<std::int64_t> sinceUnixMs,
                           const std::function<void(const MonitorRecord&)>& each);
    // The newest `count`, oldest first: by start, then by order of writing.
    std::vector<BenchRecord> lastBenches(BenchKind kind, int count) override;
    std::vector<MonitorRecord> monitorRecords(std::optional<std::int64_t> sinceUnixMs = {});

    // Folds the monitor records older than `beforeUnixMs` into one record
    // per host and hour (see foldHour). It goes in steps of whole hours, each
    // a transaction of its own short enough that SIGINT or SIGTERM, waiting
    // blocked in a program that handles them itself, is seen between two
    // steps: the folding stops there, every hour folded or left whole, and
    // the rest is folded next time. Returns how many records went, or
    // nothing when it failed.
    std::optional<std::int64_t> foldBefore(std::int64_t beforeUnixMs);

    // The schema's version (PRAGMA user_version), 0 for a database of no
    // schema yet; nothing when it cannot be read (lastError says why).
    std::optional<std::int64_t> schemaVersion();

    // PRAGMA integrity_check's answer: "ok" for a sound database.
    std::string integrityCheck();

private:
    // Checks the places of the path (see the constructor); false with the
    // message when refused or, with `missing`, when there is no file.
    bool checkPlaces(bool make, bool& missing);
    bool openAs(int flags);
    bool migrate();
    bool fail(const std::string& what);
    // Whether records may be written; says why not in lastError otherwise.
    bool writable();
    // The benchmarks' SELECT, up to its WHERE.
    std::string benchSelect();

    std::string path_;
    // path_ with the links of its folders resolved: what SQLite opens.
    std::string openPath_;
    sqlite3* db_ = nullptr;
    Mode mode_ = Mode::Closed;
    std::string message_;
    std::string lastError_;
    // Whether the bench table has the failure column, once asked.
    std::optional<bool> benchHasFailure_;
};

// The whole history at `path` read without changing it, for the history
// window; `exists` is false, and no file is made, when there is none yet.
// A damaged file gives what could be read before the damage, and `damage`
// says what stopped the reading.
HistoryRead readHistoryFile(const std::string& path);

// The history as the programs keep it: the database is opened at the first
// record, so that a program that measures nothing makes no file.
class HistoryOnDemand final : public HistoryStore {
public:
    explicit HistoryOnDemand(std::string path = SqliteHistory::defaultPath())
        : path_(std::move(path)) {}

    bool add(const BenchRecord& record) override { return open().add(record); }
    bool add(const MonitorRecord& record) override { return open().add(record); }
    std::vector<BenchRecord> lastBenches(BenchKind kind, int count) override {
        return open().lastBenches(kind, count);
    }
    std::string lastError() const override { return db_ ? db_->lastError() : std::string(); }

    SqliteHistory& open() {
        if (!db_) db_.emplace(path_);
        return *db_;
    }

private:
    std::string path_;
    std::optional<SqliteHistory> db_;
};

}  // namespace ulz
