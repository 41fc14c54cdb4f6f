/*
 * Keeps the benchmark and monitoring records in an SQLite file whose schema is brought up to
 * kSchemaVersion by the steps of kMigrations. The constructors first check the folder chain and
 * the files beside the database through safe_file, then open the file read-write, falling back to
 * reading only when writing or migrating fails. message_ holds why the history is closed or only
 * read, and lastError_ the reason of the last failed call; each successful read or write clears
 * lastError_. Reading goes through a callback per row, and foldBefore folds old monitor rows into
 * hourly records in short transactions that give way to SIGINT and SIGTERM.
 */
#include "platform/sqlite_history.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include "platform/safe_file.h"

namespace ulz {

namespace {

// Each step brings a database of version i to version i + 1, in one
// transaction with the version's change.
constexpr const char* kMigrations[] = {
    // 0 -> 1: the first schema.
    "CREATE TABLE bench ("
    "  id INTEGER PRIMARY KEY,"
    "  kind TEXT NOT NULL CHECK (kind IN ('ping', 'debit')),"
    "  started_ms INTEGER NOT NULL, started_offset INTEGER NOT NULL,"
    "  ended_ms INTEGER NOT NULL, ended_offset INTEGER NOT NULL,"
    "  hosts TEXT NOT NULL, server TEXT NOT NULL, file TEXT NOT NULL,"
    "  plan_down INTEGER NOT NULL, plan_up INTEGER NOT NULL, interface TEXT NOT NULL,"
    "  figures TEXT NOT NULL,"
    "  score_ping INTEGER, score_line INTEGER, score_debit INTEGER,"
    "  report TEXT NOT NULL, certificate TEXT NOT NULL);"
    "CREATE INDEX bench_started ON bench (started_ms);"
    "CREATE TABLE monitor ("
    "  id INTEGER PRIMARY KEY,"
    "  host TEXT NOT NULL,"
    "  at_ms INTEGER NOT NULL, at_offset INTEGER NOT NULL,"
    "  span_s INTEGER NOT NULL, probes INTEGER NOT NULL, lost INTEGER NOT NULL,"
    "  median_ms REAL, rtts BLOB NOT NULL);"
    "CREATE INDEX monitor_at ON monitor (at_ms, host);",
    // 1 -> 2: why a benchmark failed, NULL for one that measured everything
    // (every benchmark recorded before). A reader of version 1 skips it.
    "ALTER TABLE bench ADD COLUMN failure TEXT;",
};
// migrate() indexes this table by the stored version, so a new schema step needs both an entry
// here and a higher kSchemaVersion. With the two entries above, kSchemaVersion must be 2, and the
// build fails when the two disagree.
static_assert(std::size(kMigrations) == SqliteHistory::kSchemaVersion);

// A prepared statement, finalized when it goes.
class Statement {
public:
    // When preparation fails, s_ is set to null, so callers test the object with operator bool
    // before binding or stepping. sqlite3_finalize accepts a null statement, so the destructor
    // needs no test.
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK) s_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(s_); }
    // Copies are deleted because two copies would finalize the same statement twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return s_ != nullptr; }
    sqlite3_stmt* get() const { return s_; }

    // Parameter indices start at 1, as SQLite numbers "?1".., while the column reads below start
    // at 0.
    void bind(int i, std::int64_t v) { sqlite3_bind_int64(s_, i, v); }
    void bind(int i, const std::string& v) {
        // With SQLITE_TRANSIENT, SQLite copies the bytes. A temporary such as the result of
        // joinLines() may therefore end before the statement is stepped.
        sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    // An empty optional becomes NULL, which is how the scores and the median record that they have
    // no value.
    void bind(int i, const std::optional<std::int32_t>& v) {
        if (v) {
            sqlite3_bind_int64(s_, i, *v);
        } else {
            sqlite3_bind_null(s_, i);
        }
    }
    void bind(int i, const std::optional<double>& v) {
        if (v) {
            sqlite3_bind_double(s_, i, *v);
        } else {
            sqlite3_bind_null(s_, i);
        }
    }
    void bindBlob(int i, const std::string& bytes) {
        sqlite3_bind_blob(s_, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }

    std::int64_t integer(int i) const { return sqlite3_column_int64(s_, i); }
    // A NULL column reads as an empty string: a bench row whose failure is NULL gives an empty
    // failure. The length comes from sqlite3_column_bytes, so text holding a zero byte is not cut
    // there.
    std::string text(int i) const {
        const auto* t = sqlite3_column_text(s_, i);
        return t ? std::string(reinterpret_cast<const char*>(t),
                               static_cast<std::size_t>(sqlite3_column_bytes(s_, i)))
                 : std::string();
    }
    // A zero-length blob can come back as a null pointer. It gives an empty string, and decodeRtts
    // turns that into no round-trip times.
    std::string blob(int i) const {
        const void* b = sqlite3_column_blob(s_, i);
        return b ? std::string(static_cast<const char*>(b),
                               static_cast<std::size_t>(sqlite3_column_bytes(s_, i)))
                 : std::string();
    }
    // Read before the integer accessors, because sqlite3_column_int64 returns 0 for NULL, which
    // could not be told apart from a score of 0.
    bool isNull(int i) const { return sqlite3_column_type(s_, i) == SQLITE_NULL; }

private:
    sqlite3_stmt* s_ = nullptr;
};

// The error text of sqlite3_exec is discarded. Callers that need the reason call fail(), which
// reads sqlite3_errmsg.
bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Every line ends with '\n', the last one too: {"a", "b"} gives "a\nb\n". splitLines gives back
// {"a", "b"}, with no empty last entry, and an empty list round-trips as "".
std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + '\n';
    return text;
}

// A final piece without '\n' is kept. "a\n\nb" gives "a", "", "b", and "\n" gives one empty line.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Names and values never hold a tab or a line break: the window's captions
// have none, and one that would is cut there rather than misread later.
std::string cleanField(const std::string& s) {
    // When neither a tab nor a line break occurs, find_first_of returns npos and the whole string
    // is kept. "Débit\tx" becomes "Débit".
    return s.substr(0, s.find_first_of("\t\n"));
}

// One line "name\tvalue\n" per pair: {"Ping", "12 ms"} gives "Ping\t12 ms\n".
std::string encodeFigures(const std::vector<std::pair<std::string, std::string>>& figures) {
    std::string text;
    for (const auto& [name, value] : figures)
        text += cleanField(name) + '\t' + cleanField(value) + '\n';
    return text;
}

// A line with no tab is dropped. The value keeps everything after the first tab, and the pairs
// come back in stored order.
std::vector<std::pair<std::string, std::string>> decodeFigures(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> figures;
    for (const std::string& line : splitLines(text)) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos)
            figures.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return figures;
}

// Round-trip times as little-endian 32-bit floats, the byte order of the
// machines the program runs on (checked at build time).
static_assert(sizeof(float) == 4);
// The floats are copied byte for byte, 4 per value: three times give a 12-byte blob.
std::string encodeRtts(const std::vector<float>& rtts) {
    std::string bytes(rtts.size() * 4, '\0');
    if (!rtts.empty()) std::memcpy(bytes.data(), rtts.data(), bytes.size());
    return bytes;
}
// Bytes that do not fill a whole float are dropped: a 10-byte blob gives 2 values.
std::vector<float> decodeRtts(const std::string& bytes) {
    std::vector<float> rtts(bytes.size() / 4);
    if (!rtts.empty()) std::memcpy(rtts.data(), bytes.data(), rtts.size() * 4);
    return rtts;
}

// A row of the monitor table, selected with its columns in the order of the
// table: host, at_ms, at_offset, span_s, probes, lost, median_ms, rtts.
MonitorRecord monitorRow(const Statement& s) {
    MonitorRecord r;
    r.host = s.text(0);
    // A time is a pair of Unix milliseconds and the UTC offset in minutes.
    r.time = {s.integer(1), static_cast<std::int32_t>(s.integer(2))};
    r.spanSeconds = static_cast<std::int32_t>(s.integer(3));
    r.probes = static_cast<std::int32_t>(s.integer(4));
    r.lost = static_cast<std::int32_t>(s.integer(5));
    // A NULL median leaves medianMs empty.
    if (!s.isNull(6)) r.medianMs = sqlite3_column_double(s.get(), 6);
    r.rttsMs = decodeRtts(s.blob(7));
    return r;
}

// A program that handles SIGINT and SIGTERM itself (ulz) blocks them and
// reads them in its event loop: while the history holds that loop, they wait
// pending here, and a long wait or a long folding gives way to them.
bool terminationPending() {
    sigset_t pending;
    // When sigpending itself fails, no signal is reported, so the waits and the folding go on.
    if (::sigpending(&pending) != 0) return false;
    return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1;
}

// Waits for another writer for up to 5 s, as sqlite3_busy_timeout would,
// unless the program is asked to end meanwhile.
int busyWait(void*, int count) {
    // 500 tries of 10 ms make the 5 s. Returning 0 makes SQLite give up with SQLITE_BUSY, and
    // returning 1 makes it try again.
    if (count >= 500 || terminationPending()) return 0;
    ::usleep(10000);
    return 1;
}

// On error the path is returned unchanged. A relative one is then refused by checkOwnFolder, which
// takes absolute paths only.
std::string absolutePath(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.string();
}

}  // namespace

// XDG_DATA_HOME is used only when absolute. Otherwise the home comes from HOME when absolute, else
// from the password entry when absolute, and gives "<home>/.local/share": HOME=/home/u gives
// /home/u/.local/share. The result is empty when none applies.
std::string SqliteHistory::dataFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return data;
    std::string home;
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
        home = h;
    } else if (const passwd* user = ::getpwuid(::getuid());
               user && user->pw_dir && user->pw_dir[0] == '/') {
        // A folder shared by all, such as /tmp, would let others take it.
        home = user->pw_dir;
    }
    return home.empty() ? home : home + "/.local/share";
}

// Empty when there is no data folder; checkPlaces then reports that nothing is recorded.
std::string SqliteHistory::defaultPath() {
    const std::string data = dataFolder();
    return data.empty() ? data : data + "/UlvekLineZelk/history.sqlite";
}

// Three outcomes: false with message_ set on a refusal; false with `missing` when a folder is
// absent and `make` is off; true once the places pass, with `missing` also set when only the file
// itself is absent.
bool SqliteHistory::checkPlaces(bool make, bool& missing) {
    missing = false;
    if (path_.empty()) {
        message_ =
            "Aucun dossier pour l'historique : ni XDG_DATA_HOME ni HOME ne sont définis, et "
            "l'utilisateur n'a pas de dossier personnel ; les mesures ne sont pas enregistrées.";
        return false;
    }
    const std::string absolute = absolutePath(path_);
    const safe_file::FolderAndName parts = safe_file::splitPath(absolute);
    // Below the data folder, the whole chain from it down is the user's.
    const std::string data = dataFolder();
    // For /home/u/.local/share/UlvekLineZelk/history.sqlite, with that data folder, every folder
    // from /home/u/.local/share down must be the user's. A path outside it asks this only of the
    // file's own folder.
    const std::string ownFrom =
        !data.empty() && absolute.starts_with(data + "/") ? data : std::string();
    const safe_file::OwnFolder folder = safe_file::checkOwnFolder(parts.folder, ownFrom, make);
    const auto refuse = [this](const std::string& why) {
        message_ = "L'historique " + path_ + " est refusé : " + why + ".";
        return false;
    };
    if (!folder.refusal.empty()) return refuse(folder.refusal);
    if (folder.missing) {
        missing = true;
        return false;
    }
    // The resolved folder has no links left, so SQLite is given a path that cannot be redirected
    // through one. The "/" case avoids "//name".
    openPath_ = (folder.resolved == "/" ? "" : folder.resolved) + "/" + parts.name;
    // SQLite opens the journals beside the file as they are: planted, they
    // would receive the records as well.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        // ownFileRefusal passes a missing file, so absent journals, or an absent database, do not
        // refuse the history.
        if (const std::string why = safe_file::ownFileRefusal(openPath_ + suffix); !why.empty()) {
            return refuse(why);
        }
    }
    struct stat st;
    // Any stat failure counts as a missing file. The reading-only constructor then opens nothing.
    if (::stat(openPath_.c_str(), &st) != 0) missing = true;
    return true;
}

// checkPlaces comes first because it sets openPath_, which every later step opens. The order is:
// check and make the folders, create the file, open read-write and migrate, else open read-only.
// When every step fails, mode_ keeps its initial value, and message_ says why.
SqliteHistory::SqliteHistory(std::string path) : path_(std::move(path)) {
    bool missing = false;
    if (!checkPlaces(true, missing)) return;
    // Made here first, private to the user: SQLite would make it readable by
    // all, and gives its journal files the database's permissions.
    const int fd =
        ::open(openPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // O_EXCL leaves an existing database as it is, and O_NOFOLLOW refuses a link there, so the
    // result of the open is not needed. The descriptor is closed at once because SQLite opens the
    // file itself.
    if (fd >= 0) ::close(fd);

    if (openAs(SQLITE_OPEN_READWRITE)) {
        if (migrate()) {
            mode_ = Mode::ReadWrite;
            return;
        }
        // The reason is copied because reopening replaces the connection, and a successful openAs
        // clears message_. For a file of a newer version, for example, the history is then read
        // with that reason shown.
        const std::string why = lastError_;
        sqlite3_close(db_);
        db_ = nullptr;
        // When even the read-only open fails, openAs has put its reason in message_, and mode_ is
        // left unchanged.
        if (!openAs(SQLITE_OPEN_READONLY)) return;
        mode_ = Mode::ReadOnly;
        message_ = why;
        return;
    }
    // A folder or file that refuses writing: still readable, maybe.
    if (openAs(SQLITE_OPEN_READONLY)) {
        mode_ = Mode::ReadOnly;
        message_ = "L'historique " + path_ + " ne peut pas être modifié : il est seulement lu.";
    }
}

// Creates and migrates nothing. An absent folder or file leaves the history unopened with an empty
// message, which readHistoryFile avoids by testing the file's existence first.
SqliteHistory::SqliteHistory(std::string path, ReadingOnly) : path_(std::move(path)) {
    bool missing = false;
    if (!checkPlaces(false, missing) || missing) return;
    if (openAs(SQLITE_OPEN_READONLY)) mode_ = Mode::ReadOnly;
}

HistoryRead readHistoryFile(const std::string& path) {
    HistoryRead read;
    struct stat st {};
    // Only ENOENT counts as an absent history. Other stat errors go on to the open, whose reason
    // then reaches read.message.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return read;
    read.exists = true;
    SqliteHistory db(path, SqliteHistory::ReadingOnly{});
    if (db.mode() == SqliteHistory::Mode::Closed) {
        read.message = db.message();
        return read;
    }
    // A file of no schema yet holds nothing; one whose version cannot even be
    // read is damaged from its first page.
    const std::optional<std::int64_t> version = db.schemaVersion();
    // A user_version of 0 means no schema was ever written: the file exists, holds nothing, and is
    // not reported as damaged.
    if (version == 0) return read;
    // The monitor records are read only when every benchmark was read. damage is the lastError()
    // of the last call: empty after successful reads, or the reason of the version read, the bench
    // read or the monitor read that failed.
    if (version &&
        db.eachBench({}, {}, [&read](const BenchRecord& b) { read.view.benches.push_back(b); })) {
        db.eachMonitorRecord({},
                             [&read](const MonitorRecord& m) { read.view.monitor.push_back(m); });
    }
    read.damage = db.lastError();
    return read;
}

// sqlite3_close accepts a null handle, so a history that never opened closes fine.
SqliteHistory::~SqliteHistory() {
    sqlite3_close(db_);
}

bool SqliteHistory::openAs(int flags) {
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    // SQLITE_OPEN_NOFOLLOW makes the open fail when openPath_ is a link. On failure SQLite may
    // still have handed back a handle, so it is closed.
    const int rc = sqlite3_open_v2(openPath_.c_str(), &db_, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        message_ = "Impossible d'ouvrir l'historique " + path_ + " : " + sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    // The window and `ulz monitor` may write at the same moment.
    sqlite3_busy_handler(db_, busyWait, nullptr);
    if ((flags & SQLITE_OPEN_READWRITE) != 0) {
        // WAL: readers never block the writer; FULL: a commit is on the disk
        // before it is reported, also through a power cut.
        if (!exec(db_, "PRAGMA journal_mode=WAL") || !exec(db_, "PRAGMA synchronous=FULL")) {
            message_ = "Impossible d'écrire l'historique " + path_ + " : " + sqlite3_errmsg(db_);
            sqlite3_close(db_);
            db_ = nullptr;
            return false;
        }
    }
    message_.clear();
    return true;
}

// fail() always returns false, so callers can write "return fail(...)". When no connection is
// open, the SQLite message is replaced by "base fermée".
bool SqliteHistory::fail(const std::string& what) {
    lastError_ = what + " (" + path_ + ") : " + (db_ ? sqlite3_errmsg(db_) : "base fermée");
    return false;
}

// The version is read once, before the loop. A file at version 0 runs both steps and ends at 2,
// and one at version 1 runs only the ALTER. A file newer than kSchemaVersion is refused without
// change, which the constructor turns into reading only.
bool SqliteHistory::migrate() {
    Statement version(db_, "PRAGMA user_version");
    if (!version || sqlite3_step(version.get()) != SQLITE_ROW) {
        return fail("Impossible de lire la version de l'historique");
    }
    const std::int64_t current = version.integer(0);
    if (current > kSchemaVersion) {
        lastError_ =
            "L'historique " + path_ +
            " vient d'une version plus récente du programme : il est lu sans être modifié.";
        return false;
    }
    for (std::int64_t v = current; v < kSchemaVersion; ++v) {
        // BEGIN IMMEDIATE takes the write lock before the change, waiting through busyWait when
        // another writer holds it.
        if (!exec(db_, "BEGIN IMMEDIATE")) return fail("Impossible de mettre l'historique à jour");
        const std::string bump = "PRAGMA user_version=" + std::to_string(v + 1);
        // The change and the version bump commit together, so an interrupted step leaves the file
        // at version v, with neither applied.
        if (!exec(db_, kMigrations[v]) || !exec(db_, bump.c_str()) || !exec(db_, "COMMIT")) {
            fail("Impossible de mettre l'historique à jour");
            // fail() runs before ROLLBACK so that the message is SQLite's error for the failed
            // statement, not for the rollback.
            exec(db_, "ROLLBACK");
            return false;
        }
    }
    return true;
}

// The reason for a refused write comes from message_, such as a file of a newer version that is
// only read.
bool SqliteHistory::writable() {
    if (mode_ == Mode::ReadWrite) return true;
    lastError_ = message_.empty() ? "L'historique " + path_ + " n'est pas ouvert" : message_;
    return false;
}

bool SqliteHistory::add(const BenchRecord& r) {
    if (!writable()) return false;
    Statement s(
        db_,
        "INSERT INTO bench (kind, started_ms, started_offset, ended_ms, ended_offset, hosts,"
        " server, file, plan_down, plan_up, interface, figures, score_ping, score_line,"
        " score_debit, report, certificate, failure)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17,"
        " ?18)");
    if (!s) return fail("Impossible d'écrire l'historique");
    // Parameters follow the column list of the INSERT, ?1 to ?18.
    s.bind(1, std::string(benchKindName(r.kind)));
    s.bind(2, r.started.unixMs);
    s.bind(3, std::int64_t{r.started.utcOffsetMinutes});
    s.bind(4, r.ended.unixMs);
    s.bind(5, std::int64_t{r.ended.utcOffsetMinutes});
    s.bind(6, joinLines(r.hosts));
    s.bind(7, r.server);
    s.bind(8, r.file);
    s.bind(9, r.planDown);
    s.bind(10, r.planUp);
    s.bind(11, r.interfaceName);
    s.bind(12, encodeFigures(r.figures));
    s.bind(13, r.scorePing);
    s.bind(14, r.scoreLine);
    s.bind(15, r.scoreDebit);
    s.bind(16, r.report);
    s.bind(17, r.certificate);
    // Left unbound, ?18 stays NULL, so a benchmark without a failure stores NULL, which benchRow
    // reads back as an empty string.
    if (!r.failure.empty()) s.bind(18, r.failure);
    if (sqlite3_step(s.get()) != SQLITE_DONE) return fail("Impossible d'écrire l'historique");
    lastError_.clear();
    return true;
}

bool SqliteHistory::add(const MonitorRecord& r) {
    if (!writable()) return false;
    Statement s(
        db_,
        "INSERT INTO monitor (host, at_ms, at_offset, span_s, probes, lost, median_ms, rtts)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    if (!s) return fail("Impossible d'écrire l'historique");
    s.bind(1, r.host);
    s.bind(2, r.time.unixMs);
    s.bind(3, std::int64_t{r.time.utcOffsetMinutes});
    s.bind(4, std::int64_t{r.spanSeconds});
    s.bind(5, std::int64_t{r.probes});
    s.bind(6, std::int64_t{r.lost});
    s.bind(7, r.medianMs);
    s.bindBlob(8, encodeRtts(r.rttsMs));
    if (sqlite3_step(s.get()) != SQLITE_DONE) return fail("Impossible d'écrire l'historique");
    lastError_.clear();
    return true;
}

// The records share one transaction, so either all of them are kept or none. Each add() below has
// no transaction of its own and joins this one.
bool SqliteHistory::add(const std::vector<MonitorRecord>& records) {
    if (!writable()) return false;
    if (!exec(db_, "BEGIN IMMEDIATE")) return fail("Impossible d'écrire l'historique");
    for (const MonitorRecord& r : records) {
        if (!add(r)) {
            const std::string why = lastError_;
            exec(db_, "ROLLBACK");
            lastError_ = why;
            return false;
        }
    }
    if (!exec(db_, "COMMIT")) {
        fail("Impossible d'écrire l'historique");
        exec(db_, "ROLLBACK");
        return false;
    }
    return true;
}

namespace {

// Seventeen columns. benchSelect() appends the eighteenth, failure or NULL, which benchRow reads
// as column 17.
constexpr const char* kBenchColumns =
    "SELECT kind, started_ms, started_offset, ended_ms, ended_offset, hosts, server, file,"
    " plan_down, plan_up, interface, figures, score_ping, score_line, score_debit, report,"
    " certificate";

// A row of the bench table selected with kBenchColumns.
BenchRecord benchRow(const Statement& s) {
    BenchRecord r;
    // Any text other than "ping" reads as Debit. The table's CHECK admits only 'ping' and 'debit'.
    r.kind = s.text(0) == "ping" ? BenchKind::Ping : BenchKind::Debit;
    r.started = {s.integer(1), static_cast<std::int32_t>(s.integer(2))};
    r.ended = {s.integer(3), static_cast<std::int32_t>(s.integer(4))};
    r.hosts = splitLines(s.text(5));
    r.server = s.text(6);
    r.file = s.text(7);
    r.planDown = s.integer(8);
    r.planUp = s.integer(9);
    r.interfaceName = s.text(10);
    r.figures = decodeFigures(s.text(11));
    if (!s.isNull(12)) r.scorePing = static_cast<std::int32_t>(s.integer(12));
    if (!s.isNull(13)) r.scoreLine = static_cast<std::int32_t>(s.integer(13));
    if (!s.isNull(14)) r.scoreDebit = static_cast<std::int32_t>(s.integer(14));
    r.report = s.text(15);
    r.certificate = s.text(16);
    r.failure = s.text(17);
    return r;
}

}  // namespace

std::string SqliteHistory::benchSelect() {
    // A history of version 1, only read, has no failure column: none failed.
    if (!benchHasFailure_) {
        // The result is set to false before the probe, so a probe that fails is remembered as "no
        // column" and is not run again. A version-1 file opened read-only gets ", NULL", and every
        // benchmark reads as one that did not fail.
        benchHasFailure_ = false;
        Statement columns(db_, "SELECT 1 FROM pragma_table_info('bench') WHERE name = 'failure'");
        if (columns && sqlite3_step(columns.get()) == SQLITE_ROW) benchHasFailure_ = true;
    }
    return std::string(kBenchColumns) + (*benchHasFailure_ ? ", failure" : ", NULL") +
           " FROM bench ";
}

std::vector<BenchRecord> SqliteHistory::benches(std::optional<std::int64_t> sinceUnixMs,
                                                std::optional<BenchKind> kind) {
    std::vector<BenchRecord> out;
    eachBench(sinceUnixMs, kind, [&out](const BenchRecord& b) { out.push_back(b); });
    return out;
}

bool SqliteHistory::eachBench(std::optional<std::int64_t> sinceUnixMs,
                              std::optional<BenchKind> kind,
                              const std::function<void(const BenchRecord&)>& each) {
    if (!db_) return fail("Impossible de lire l'historique");
    Statement s(db_,
                (benchSelect() +
                 "WHERE started_ms >= ?1 AND (?2 IS NULL OR kind = ?2) ORDER BY started_ms, id")
                    .c_str());
    if (!s) return fail("Impossible de lire l'historique");
    // With no lower bound, INT64_MIN lets every started_ms pass the ">= ?1" test.
    s.bind(1, sinceUnixMs.value_or(INT64_MIN));
    // Without a kind, ?2 stays NULL and "?2 IS NULL" selects every kind. Rows with the same start
    // come in the order of their id.
    if (kind) s.bind(2, std::string(benchKindName(*kind)));
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) each(benchRow(s));
    if (rc != SQLITE_DONE) return fail("Impossible de lire l'historique");
    lastError_.clear();
    return true;
}

// The newest `count` rows are taken in descending order, then reversed to come oldest first: count
// 3 over starts 1..5 reads 5, 4, 3 and returns 3, 4, 5. A read error returns the rows read so far,
// with lastError_ set. A success leaves lastError_ as it was.
std::vector<BenchRecord> SqliteHistory::lastBenches(BenchKind kind, int count) {
    std::vector<BenchRecord> out;
    if (!db_ || count <= 0) return out;
    Statement s(
        db_,
        (benchSelect() + "WHERE kind = ?1 ORDER BY started_ms DESC, id DESC LIMIT ?2").c_str());
    if (!s) {
        fail("Impossible de lire l'historique");
        return out;
    }
    s.bind(1, std::string(benchKindName(kind)));
    s.bind(2, std::int64_t{count});
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) out.push_back(benchRow(s));
    if (rc != SQLITE_DONE) fail("Impossible de lire l'historique");
    std::reverse(out.begin(), out.end());
    return out;
}

std::vector<MonitorRecord> SqliteHistory::monitorRecords(std::optional<std::int64_t> sinceUnixMs) {
    std::vector<MonitorRecord> out;
    eachMonitorRecord(sinceUnixMs, [&out](const MonitorRecord& m) { out.push_back(m); });
    return out;
}

bool SqliteHistory::eachMonitorRecord(std::optional<std::int64_t> sinceUnixMs,
                                      const std::function<void(const MonitorRecord&)>& each) {
    if (!db_) return fail("Impossible de lire l'historique");
    Statement s(db_,
                "SELECT host, at_ms, at_offset, span_s, probes, lost, median_ms, rtts FROM monitor"
                " WHERE at_ms >= ?1 ORDER BY at_ms, host, id");
    if (!s) return fail("Impossible de lire l'historique");
    // INT64_MIN lets every row pass when no lower bound is given. Rows at the same moment are
    // ordered by host and then by id.
    s.bind(1, sinceUnixMs.value_or(INT64_MIN));
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) each(monitorRow(s));
    if (rc != SQLITE_DONE) return fail("Impossible de lire l'historique");
    lastError_.clear();
    return true;
}

// Returns how many raw records were removed in all, or nothing on failure. Steps committed before
// a failure or a pending signal stay folded, so a later call goes on from there.
std::optional<std::int64_t> SqliteHistory::foldBefore(std::int64_t beforeUnixMs) {
    if (!writable()) return std::nullopt;
    constexpr std::int64_t kHourMs = 3600 * 1000;
    // Records folded in one step at most, unless one hour holds more: a step
    // then takes that hour whole. A few thousand records take a few tens of
    // milliseconds.
    constexpr std::int64_t kStepRecords = 4000;
    // Floors to the UTC hour, negative times included: 7,200,500 gives 7,200,000, and -1 gives
    // -3,600,000 rather than 0.
    const auto hourOf = [](std::int64_t ms) { return ms - ((ms % kHourMs) + kHourMs) % kHourMs; };
    // Hours are those of UTC, whole hours before `beforeUnixMs`: an hour that
    // is still partly recent stays as it is until it is wholly old.
    const std::int64_t limit = hourOf(beforeUnixMs);
    // Rolls the open step back, so a failed step leaves its rows untouched.
    const auto failed = [this] {
        fail("Impossible de réduire l'historique");
        exec(db_, "ROLLBACK");
        return std::nullopt;
    };
    std::int64_t folded = 0;
    // The signals are tested before each step, so at most one step runs after SIGINT or SIGTERM
    // arrives.
    while (!terminationPending()) {
        if (!exec(db_, "BEGIN IMMEDIATE")) return failed();
        // The step ends at the hour of the record kStepRecords further on.
        std::int64_t end = limit;
        {
            // Column 0 is the oldest unfolded time. Column 1 is the time of the record
            // kStepRecords rows after the oldest, which is NULL when fewer remain; the whole rest
            // up to `limit` is then one step.
            Statement s(db_,
                        "SELECT min(at_ms), (SELECT at_ms FROM monitor WHERE at_ms < ?1 AND"
                        " span_s < ?2 ORDER BY at_ms LIMIT 1 OFFSET ?3)"
                        " FROM monitor WHERE at_ms < ?1 AND span_s < ?2");
            if (!s) return failed();
            s.bind(1, limit);
            s.bind(2, std::int64_t{kFoldedSpanSeconds});
            s.bind(3, kStepRecords);
            if (sqlite3_step(s.get()) != SQLITE_ROW) return failed();
            if (s.isNull(0)) {
                // Nothing left to fold.
                if (!exec(db_, "COMMIT")) return failed();
                break;
            }
            if (!s.isNull(1)) {
                // The step ends at least one hour after the oldest record's hour, so each step
                // makes progress. If the oldest record is at 08:10 and the one 4000 rows on is at
                // 09:20, the step ends at 09:00. If that one is at 08:50, the step still ends at
                // 09:00, taking the 08 hour whole.
                end = std::max(hourOf(s.integer(1)), hourOf(s.integer(0)) + kHourMs);
                end = std::min(end, limit);
            }
        }
        // One group per host and UTC hour. The map orders the groups by host, then by hour.
        std::map<std::pair<std::string, std::int64_t>, std::vector<MonitorRecord>> hours;
        {
            Statement s(
                db_,
                "SELECT host, at_ms, at_offset, span_s, probes, lost, median_ms, rtts FROM monitor"
                " WHERE at_ms < ?1 AND span_s < ?2");
            if (!s) return failed();
            s.bind(1, end);
            s.bind(2, std::int64_t{kFoldedSpanSeconds});
            int rc;
            while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
                MonitorRecord r = monitorRow(s);
                hours[{r.host, hourOf(r.time.unixMs)}].push_back(std::move(r));
            }
            if (rc != SQLITE_DONE) return failed();
        }
        for (const auto& [key, records] : hours) {
            // The folded record's time is the hour's start, with the UTC offset of the group's
            // first record.
            MonitorRecord hour =
                foldHour({key.second, records.front().time.utcOffsetMinutes}, records);
            hour.host = key.first;
            if (!add(hour)) {
                const std::string why = lastError_;
                exec(db_, "ROLLBACK");
                lastError_ = why;
                return std::nullopt;
            }
        }
        // The delete uses the same bounds as the select above, so it removes exactly the rows that
        // were just folded, inside the same transaction.
        Statement remove(db_, "DELETE FROM monitor WHERE at_ms < ?1 AND span_s < ?2");
        if (!remove) return failed();
        remove.bind(1, end);
        remove.bind(2, std::int64_t{kFoldedSpanSeconds});
        if (sqlite3_step(remove.get()) != SQLITE_DONE) return failed();
        // Counts only the rows removed by this DELETE, not the hourly records inserted before it.
        const std::int64_t removed = sqlite3_changes(db_);
        if (!exec(db_, "COMMIT")) return failed();
        folded += removed;
    }
    lastError_.clear();
    return folded;
}

std::optional<std::int64_t> SqliteHistory::schemaVersion() {
    if (!db_) {
        fail("Impossible de lire la version de l'historique");
        return std::nullopt;
    }
    Statement version(db_, "PRAGMA user_version");
    if (!version || sqlite3_step(version.get()) != SQLITE_ROW) {
        fail("Impossible de lire la version de l'historique");
        return std::nullopt;
    }
    return version.integer(0);
}

std::string SqliteHistory::integrityCheck() {
    if (!db_) return message_;
    Statement s(db_, "PRAGMA integrity_check");
    std::string answer;
    while (s && sqlite3_step(s.get()) == SQLITE_ROW) {
        if (!answer.empty()) answer += '\n';
        answer += s.text(0);
    }
    return answer;
}

}  // namespace ulz
