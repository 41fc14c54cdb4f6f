// The history database on the real file system: what goes in comes out, a
// database of a newer schema is left untouched, a refused write says so and
// harms nothing, a process killed while writing leaves a sound database with
// every record it reported, the folding keeps years in a few megabytes and
// gives way to SIGTERM, and the history is kept only in places that are the
// user's alone.
#include "platform/sqlite_history.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "file_tree.h"

namespace ulz {
namespace {

namespace fs = std::filesystem;
using test::slurp;

// Each test gets a new folder under /tmp. The history lies two levels below it, in folders that do
// not exist yet, so opening a writer has to create them, while a reader must not. The destructor
// removes the whole tree.
class SqliteHistoryTest : public ::testing::Test {
protected:
    SqliteHistoryTest() {
        char dir[] = "/tmp/ulz-history-XXXXXX";
        folder = ::mkdtemp(dir);
        path = folder + "/deep/UlvekLineZelk/history.sqlite";
    }
    ~SqliteHistoryTest() override { fs::remove_all(folder); }

    // A complete throughput record built only from `at`. Two calls with the same `at` compare
    // equal, so tests use it both to write and as the expected value. As the first-schema row
    // below shows, each time pair fills a milliseconds column and an offset column.
    static BenchRecord debitRecord(std::int64_t at) {
        BenchRecord r;
        r.kind = BenchKind::Debit;
        r.started = {at, 60};
        r.ended = {at + 25000, 60};
        r.server = "127.0.0.1:2121";
        r.file = "fic4M";
        r.planDown = 8000000000;
        r.planUp = 1000000;
        r.interfaceName = "ulz-demo";
        // The figures are name/value text with decimal commas, and they are compared as stored
        // text.
        r.figures = {{"lbFMoy.down", "230,5ko/s"}, {"lbLoss.down", "2,3"}, {"lbStabd", "0,84"}};
        r.scoreLine = 1621;
        r.scoreDebit = 686;
        // The report and figures hold accented letters and newlines, so equality after reading
        // back shows the text round-trips unchanged.
        r.report = "BenchMark Débits démarré.\n\nCertificat d'authenticité : 181329\n";
        r.certificate = "181329";
        return r;
    }

    std::string folder;
    std::string path;
};

// The newest benchmarks of a kind, oldest first, as the warning after a
// throughput benchmark reads them: a later start is newer, whatever the
// order of writing; of one start, the one written last.
TEST_F(SqliteHistoryTest, TheLastBenchmarksOfAKind) {
    // Five throughput records and one ping are written out of start order: starts 1000, 4000,
    // 2000, 4000 and 3000 carry certificates a, d, b, e and c.
    HistoryOnDemand history(path);
    BenchRecord ping;
    ping.kind = BenchKind::Ping;
    ping.started = {9000, 0};
    // Each record gets a one-letter certificate, so joining the certificates shows which records
    // came back and in what order.
    const auto certified = [](std::int64_t at, const char* certificate) {
        BenchRecord r = debitRecord(at);
        r.certificate = certificate;
        return r;
    };
    // An empty history gives an empty list, not an error.
    EXPECT_TRUE(history.lastBenches(BenchKind::Debit, 3).empty());
    for (const BenchRecord& r :
         {certified(1000, "a"), certified(4000, "d"), ping, certified(2000, "b"),
          certified(4000, "e"), certified(3000, "c")}) {
        ASSERT_TRUE(history.add(r)) << history.lastError();
    }
    const auto certificates = [&history](int count) {
        std::string c;
        for (const BenchRecord& r : history.lastBenches(BenchKind::Debit, count))
            c += r.certificate;
        return c;
    };
    // By start the order is a, b, c, then d and e, both at 4000; e is newer because it was written
    // after d. The last three, oldest first, are "cde".
    EXPECT_EQ(certificates(3), "cde");
    EXPECT_EQ(certificates(1), "e");
    // Asking for more than exist gives all five; the ping record is not counted among the
    // throughput benchmarks.
    EXPECT_EQ(certificates(10), "abcde");
    EXPECT_EQ(certificates(0), "");
    // The whole record comes back equal, not only its certificate.
    EXPECT_EQ(history.lastBenches(BenchKind::Debit, 1).front(), certified(4000, "e"));
    ASSERT_EQ(history.lastBenches(BenchKind::Ping, 3).size(), 1u);
    EXPECT_EQ(history.lastBenches(BenchKind::Ping, 3).front(), ping);
}

TEST_F(SqliteHistoryTest, WhatGoesInComesOutInAPrivateFile) {
    {
        SqliteHistory history(path);
        // A fresh path must open read-write; otherwise the message says why.
        ASSERT_EQ(history.mode(), SqliteHistory::Mode::ReadWrite) << history.message();
        BenchRecord ping;
        ping.kind = BenchKind::Ping;
        ping.started = {1000, 0};
        ping.hosts = {"10.214.0.11", "10.214.0.12"};
        ping.scorePing = 4500;
        ping.report = "BenchMark Ping démarré.\n";
        EXPECT_TRUE(history.add(ping));
        EXPECT_TRUE(history.add(debitRecord(5000)));
        // The round trips go in as 24.5 then 24.0.
        EXPECT_TRUE(history.add(monitorRecord({7000, 60}, "10.214.0.11", 300, 20, {24.5f, 24.0f})));

        const std::vector<BenchRecord> all = history.benches();
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0], ping);
        EXPECT_EQ(all[1], debitRecord(5000));
        // benches(2000) keeps only records starting from 2000, here the one at 5000. An empty
        // first argument with a kind filters by kind alone.
        EXPECT_EQ(history.benches(2000).size(), 1u);
        EXPECT_EQ(history.benches({}, BenchKind::Ping).size(), 1u);
        const std::vector<MonitorRecord> monitor = history.monitorRecords();
        ASSERT_EQ(monitor.size(), 1u);
        // The record comes back with its round trips in ascending order, so the expected one is
        // built with them sorted.
        EXPECT_EQ(monitor[0], monitorRecord({7000, 60}, "10.214.0.11", 300, 20, {24.0f, 24.5f}));
    }
    // The modes are checked after the block has closed the writer: the file must be 0600 and its
    // folder 0700.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(fs::path(path).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Opened again: the same records, the schema's version, WAL.
    SqliteHistory again(path);
    EXPECT_EQ(again.benches().size(), 2u);
    // A raw read-only connection checks what the file itself holds. user_version must equal
    // kSchemaVersion, and the journal mode, which SQLite keeps in the file, must be WAL.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT (SELECT user_version FROM pragma_user_version),"
                       " (SELECT journal_mode FROM pragma_journal_mode)",
                       -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), SqliteHistory::kSchemaVersion);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), "wal");
    sqlite3_finalize(s);
    sqlite3_close(db);
}

TEST_F(SqliteHistoryTest, ADatabaseOfANewerSchemaIsReadNeverWritten) {
    {
        SqliteHistory history(path);
        ASSERT_TRUE(history.add(debitRecord(5000)));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The version is raised past the one the code knows. The TRUNCATE checkpoint then moves every
    // page into the main file and empties the -wal file, so any later write would show in the main
    // file's bytes.
    const std::string newerVersion =
        "PRAGMA user_version=" + std::to_string(SqliteHistory::kSchemaVersion + 1) +
        "; PRAGMA wal_checkpoint(TRUNCATE);";
    ASSERT_EQ(sqlite3_exec(db, newerVersion.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // slurp takes the whole file's bytes, to compare after every refused operation.
    const std::string before = slurp(path);

    SqliteHistory newer(path);
    // A newer schema is opened read-only, with a message saying the version is more recent.
    EXPECT_EQ(newer.mode(), SqliteHistory::Mode::ReadOnly);
    EXPECT_NE(newer.message().find("version plus récente"), std::string::npos) << newer.message();
    EXPECT_EQ(newer.benches().size(), 1u) << "still read";
    // Writes are refused. The error repeats the mode's message, and foldBefore returns no value
    // even with a cutoff far past the only record.
    EXPECT_FALSE(newer.add(debitRecord(9000)));
    EXPECT_EQ(newer.lastError(), newer.message());
    EXPECT_FALSE(newer.foldBefore(1LL << 50));
    // Not one byte of the main file has changed.
    EXPECT_EQ(slurp(path), before);
}

// A failed benchmark is recorded so. A history of the first schema, whose
// benchmarks all measured, is read as it is by the window, and brought up
// to date by a writer; a reader of the first schema still reads the newer one.
TEST_F(SqliteHistoryTest, FailedBenchmarksAndTheFirstSchema) {
    BenchRecord failed = debitRecord(8000);
    failed.certificate = "4242";
    failed.failure = "débit remontant non mesuré : Échec de l'envoi de upload";
    // sqlite3_open creates only the file, so the folder is made here.
    fs::create_directories(fs::path(path).parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The first schema is built by hand: no failure column, user_version 1 and one throughput row.
    // Its figures column holds the figures as name, tab, value, newline lines.
    const char* firstSchema =
        "CREATE TABLE bench (id INTEGER PRIMARY KEY,"
        " kind TEXT NOT NULL CHECK (kind IN ('ping', 'debit')),"
        " started_ms INTEGER NOT NULL, started_offset INTEGER NOT NULL,"
        " ended_ms INTEGER NOT NULL, ended_offset INTEGER NOT NULL,"
        " hosts TEXT NOT NULL, server TEXT NOT NULL, file TEXT NOT NULL,"
        " plan_down INTEGER NOT NULL, plan_up INTEGER NOT NULL, interface TEXT NOT NULL,"
        " figures TEXT NOT NULL, score_ping INTEGER, score_line INTEGER, score_debit INTEGER,"
        " report TEXT NOT NULL, certificate TEXT NOT NULL);"
        "CREATE INDEX bench_started ON bench (started_ms);"
        "CREATE TABLE monitor (id INTEGER PRIMARY KEY, host TEXT NOT NULL,"
        " at_ms INTEGER NOT NULL, at_offset INTEGER NOT NULL, span_s INTEGER NOT NULL,"
        " probes INTEGER NOT NULL, lost INTEGER NOT NULL, median_ms REAL, rtts BLOB NOT NULL);"
        "CREATE INDEX monitor_at ON monitor (at_ms, host);"
        "INSERT INTO bench VALUES (1, 'debit', 5000, 60, 30000, 60, '', '127.0.0.1:2121', 'fic4M',"
        " 8000000000, 1000000, 'ulz-demo', 'lbFMoy.down' || char(9) || '230,5ko/s' || char(10),"
        " NULL, 1621, 686, 'BenchMark Débits démarré.' || char(10), '181329');"
        "PRAGMA user_version=1;";
    ASSERT_EQ(sqlite3_exec(db, firstSchema, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    const std::string before = slurp(path);
    // readHistoryFile reads the old layout as it stands. The row gets an empty failure, and the
    // file's bytes are checked unchanged after the read.
    const HistoryRead read = readHistoryFile(path);
    EXPECT_EQ(read.message, "");
    ASSERT_EQ(read.view.benches.size(), 1u);
    EXPECT_EQ(read.view.benches[0].certificate, "181329");
    EXPECT_EQ(read.view.benches[0].failure, "");
    EXPECT_EQ(slurp(path), before);

    {
        // Opening a writer on the first schema must bring it up to date and still open read-write.
        SqliteHistory history(path);
        ASSERT_EQ(history.mode(), SqliteHistory::Mode::ReadWrite) << history.message();
        ASSERT_TRUE(history.add(failed)) << history.lastError();
        ASSERT_TRUE(history.add(debitRecord(9000)));
        const std::vector<BenchRecord> all = history.benches();
        ASSERT_EQ(all.size(), 3u);
        // The row from the first schema keeps an empty failure, while the new failed record keeps
        // its text.
        EXPECT_EQ(all[0].failure, "");
        EXPECT_EQ(all[1], failed);
        EXPECT_EQ(all[2], debitRecord(9000));
    }
    // After the upgrade the reader sees the failure text too.
    EXPECT_EQ(readHistoryFile(path).view.benches.at(1).failure, failed.failure);

    // The columns a reader of the first schema asks for are all there.
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT kind, started_ms, started_offset, ended_ms, ended_offset,"
                                 " hosts, server, file, plan_down, plan_up, interface, figures,"
                                 " score_ping, score_line, score_debit, report, certificate,"
                                 " (SELECT user_version FROM pragma_user_version) FROM bench",
                                 -1, &s, nullptr),
              SQLITE_OK);
    int rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        ++rows;
        EXPECT_EQ(sqlite3_column_int(s, 17), SqliteHistory::kSchemaVersion);
    }
    EXPECT_EQ(rows, 3);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

// The history window reads the history: no file is made where there is
// none, and an existing one is read without a byte changed, not even to
// bring an older schema up to date.
TEST_F(SqliteHistoryTest, TheWindowReadsWithoutWriting) {
    // Reading where no file exists reports exists as false and gives an empty view.
    const HistoryRead none = readHistoryFile(path);
    EXPECT_FALSE(none.exists);
    EXPECT_TRUE(none.view.benches.empty());
    // Not even the first missing folder level (folder/deep) may be created by a read.
    EXPECT_FALSE(fs::exists(fs::path(path).parent_path().parent_path()));

    {
        SqliteHistory history(path);
        ASSERT_TRUE(history.add(debitRecord(5000)));
        ASSERT_TRUE(history.add(monitorRecord({7000, 60}, "h", 300, 3, {24.5f, 24.0f})));
        // Read while a writer holds the database open, its records still in the WAL.
        const std::string before = slurp(path);
        const HistoryRead read = readHistoryFile(path);
        EXPECT_TRUE(read.exists);
        EXPECT_EQ(read.message, "");
        ASSERT_EQ(read.view.benches.size(), 1u);
        EXPECT_EQ(read.view.benches[0], debitRecord(5000));
        ASSERT_EQ(read.view.monitor.size(), 1u);
        // As with the writer, the round trips read back in ascending order.
        EXPECT_EQ(read.view.monitor[0].rttsMs, (std::vector<float>{24.0f, 24.5f}));
        EXPECT_EQ(slurp(path), before);
    }
    // Closed and read again.
    const std::string closed = slurp(path);
    EXPECT_EQ(readHistoryFile(path).view.benches.size(), 1u);
    EXPECT_EQ(slurp(path), closed);

    // An empty file, of no schema yet: nothing to show, and left as it is.
    const std::string empty = folder + "/empty.sqlite";
    { std::ofstream(empty.c_str()); }
    const HistoryRead nothing = readHistoryFile(empty);
    EXPECT_TRUE(nothing.exists);
    EXPECT_TRUE(nothing.view.benches.empty());
    EXPECT_EQ(fs::file_size(empty), 0u);
}

// A history with pages overwritten in its middle: the window gets what
// could be read before the damage, and what stopped the reading.
TEST_F(SqliteHistoryTest, ADamagedHistoryGivesWhatItCouldReadAndWhy) {
    // Enough monitor records, spread over three hosts and five minutes apart, to make the file
    // span well over 40 blocks of 4096 bytes.
    constexpr int kRecords = 1728;
    {
        SqliteHistory history(path);
        ASSERT_TRUE(history.add(debitRecord(5000)));
        std::vector<MonitorRecord> records;
        for (int i = 0; i < kRecords; ++i) {
            records.push_back(monitorRecord({7000 + i * 300000LL, 60}, "h" + std::to_string(i % 3),
                                            300, 20, std::vector<float>(20, 24.5f + i % 7)));
        }
        ASSERT_TRUE(history.add(records));
        ASSERT_EQ(history.integrityCheck(), "ok");
    }
    const std::uintmax_t size = fs::file_size(path);
    // The size check ensures the overwritten middle has sound pages on both sides.
    ASSERT_GT(size, 40u * 4096);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // The write position is half the size, rounded down to a multiple of 4096; a 200000-byte
        // file gives 100000 / 4096 = 24 blocks, so 98304.
        file.seekp(static_cast<std::streamoff>(size / 2 / 4096 * 4096));
        // Eight blocks are overwritten with one repeated byte value.
        const std::string garbage(8 * 4096, '\xA5');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    const HistoryRead read = readHistoryFile(path);
    EXPECT_TRUE(read.exists);
    // Damage is reported in `damage`, carrying SQLite's "malformed" text, not in `message`. What
    // was read before the damage is still returned: the one benchmark and fewer monitor records
    // than were written.
    EXPECT_EQ(read.message, "");
    EXPECT_NE(read.damage.find("malformed"), std::string::npos) << read.damage;
    EXPECT_EQ(read.view.benches.size(), 1u);
    EXPECT_LT(read.view.monitor.size(), static_cast<std::size_t>(kRecords));

    // A sound history says nothing of the kind.
    fs::remove(path);
    {
        SqliteHistory history(path);
        ASSERT_TRUE(history.add(debitRecord(5000)));
    }
    EXPECT_EQ(readHistoryFile(path).damage, "");
}

TEST_F(SqliteHistoryTest, AFullDiskRefusesTheRecordWithAMessageAndHarmsNothing) {
    {
        SqliteHistory history(path);
        ASSERT_TRUE(history.add(debitRecord(1000)));
    }
    // In a child, files may not grow past their size: as a full disk.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The history is opened before the limit is set, so only the add meets it.
        SqliteHistory history(path);
        // The soft limit is 0 and the hard limit is left unlimited.
        const rlimit limit{0, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        BenchRecord big = debitRecord(2000);
        // A 1 MiB report forces the record onto new pages.
        big.report.assign(1 << 20, 'x');
        const bool added = history.add(big);
        // The message must begin with this phrase, hence the find result compared with 0.
        const bool said = history.lastError().find("Impossible d'écrire l'historique") == 0;
        // _Exit skips destructors, so the child does not run the fixture's cleanup and remove the
        // folder the parent still checks. The exit code carries the result: 0 only if add failed
        // and said so.
        std::_Exit(!added && said ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    // The refused write left the database sound, with only the first record.
    SqliteHistory after(path);
    EXPECT_EQ(after.integrityCheck(), "ok");
    EXPECT_EQ(after.benches().size(), 1u);
}

TEST_F(SqliteHistoryTest, AProcessKilledWhileWritingLeavesEveryReportedRecord) {
    // A fixed seed makes the kill delays the same on every run.
    std::mt19937 random(12345);
    // All fifteen rounds write to the same file, so each round adds to what earlier rounds left.
    for (int round = 0; round < 15; ++round) {
        int pipeFds[2];
        // The child reports each committed batch over the pipe, and the parent counts the reports
        // after the kill.
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            SqliteHistory history(path);
            // The child writes batches of three records (hosts a, b and c) without end, until it
            // is killed.
            for (std::uint32_t i = 0;; ++i) {
                std::vector<MonitorRecord> batch;
                for (const char* host : {"a", "b", "c"}) {
                    batch.push_back(monitorRecord({i * 300000LL, 0}, host, 300, 20, {20, 21, 22}));
                }
                // Exit codes 2 and 3 mean a failed add or a failed report; the parent's
                // WIFSIGNALED check then fails.
                if (!history.add(batch)) std::_Exit(2);
                // Reported written only once the commit returned.
                if (::write(pipeFds[1], &i, sizeof i) != sizeof i) std::_Exit(3);
            }
        }
        ::close(pipeFds[1]);
        // The child is killed at a random moment between 5 and 64 ms after the fork.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 60));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The child must have died from the signal, not stopped on its own.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own: " << status;
        std::int64_t reported = 0;
        std::uint32_t last = 0;
        while (::read(pipeFds[0], &last, sizeof last) == sizeof last) ++reported;
        ::close(pipeFds[0]);

        // Reopening after the kill has to recover whatever the dead writer left behind.
        SqliteHistory history(path);
        ASSERT_EQ(history.integrityCheck(), "ok") << "round " << round;
        const auto records = static_cast<std::int64_t>(history.monitorRecords().size());
        // The count is at least three per report, not equal to it: earlier rounds' records are
        // included, and a batch may have committed without its report being sent.
        EXPECT_GE(records, 3 * reported) << "round " << round;
        // Any partial batch would leave a count that is not a multiple of 3.
        EXPECT_EQ(records % 3, 0) << "a batch is all or nothing";
        // The rounds stop at the first failure, so one bad round is not repeated fifteen times in
        // the output.
        if (::testing::Test::HasFailure()) break;
    }
}

TEST_F(SqliteHistoryTest, FoldingKeepsAYearOfThreeHostsInAFewMegabytes) {
    // kDay is one day in milliseconds, and "now" is day 400.
    constexpr std::int64_t kDay = 24 * 3600 * 1000LL;
    constexpr std::int64_t kNow = 400 * kDay;
    std::mt19937 random(7);
    // Round trips are drawn around 25 ms with a spread of 3, and floored at 1 ms.
    std::normal_distribution<float> rtt(25.0f, 3.0f);
    const auto interval = [&](std::int64_t at, const char* host) {
        std::vector<float> rtts;
        for (int k = 0; k < 20; ++k) {
            // Each of the 20 probes is lost with a chance of 1 in 50, so records carry at most 20
            // round trips.
            if (random() % 50 != 0) rtts.push_back(std::max(1.0f, rtt(random)));
        }
        return monitorRecord({at, 60}, host, 300, 20, rtts);
    };
    // fill writes one record per host every 5 minutes (300000 ms) in [from, to), all in one add.
    const auto fill = [&](SqliteHistory& h, std::int64_t from, std::int64_t to) {
        std::vector<MonitorRecord> batch;
        for (std::int64_t at = from; at < to; at += 300000) {
            for (const char* host : {"10.214.0.11", "10.214.0.12", "10.214.0.13"}) {
                batch.push_back(interval(at, host));
            }
        }
        ASSERT_TRUE(h.add(batch)) << h.lastError();
    };
    // The TRUNCATE checkpoint moves the -wal file's pages into the main file, so file_size counts
    // everything written.
    const auto size = [&] {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return fs::file_size(path);
    };

    SqliteHistory history(path);
    // The last 30 days make 30 × 288 × 3 = 25920 records.
    fill(history, kNow - 30 * kDay, kNow);
    const std::uintmax_t month = size();
    EXPECT_LE(month, 10u << 20) << "30 days of 5-minute records";

    // Sixty days more, older: the ones past 30 days fold into hours.
    fill(history, kNow - 90 * kDay, kNow - 30 * kDay);
    // The twelve records of one host in the hour starting 40 days back are read before folding.
    // The folded hour can then be compared with foldHour applied to them.
    const std::vector<MonitorRecord> hourSource = [&] {
        std::vector<MonitorRecord> hour;
        for (const MonitorRecord& r : history.monitorRecords(kNow - 40 * kDay)) {
            if (r.time.unixMs < kNow - 40 * kDay + 3600000 && r.host == "10.214.0.12")
                hour.push_back(r);
        }
        return hour;
    }();
    // An hour holds 3600000 / 300000 = 12 five-minute records.
    ASSERT_EQ(hourSource.size(), 12u);
    // Everything older than 30 days is folded: 60 days × 288 records × 3 hosts = 51840 records.
    // The returned count must equal that.
    const std::optional<std::int64_t> folded = history.foldBefore(kNow - 30 * kDay);
    ASSERT_TRUE(folded) << history.lastError();
    EXPECT_EQ(*folded, 60 * 288 * 3);

    const std::vector<MonitorRecord> kept = history.monitorRecords();
    std::size_t hourly = 0;
    for (const MonitorRecord& r : kept) {
        // Folded records carry kFoldedSpanSeconds as their span. Each one must lie before the
        // cutoff, and every other record after it.
        if (r.spanSeconds == kFoldedSpanSeconds) {
            ++hourly;
            EXPECT_LT(r.time.unixMs, kNow - 30 * kDay);
            if (r.host == "10.214.0.12" && r.time.unixMs == kNow - 40 * kDay) {
                EXPECT_EQ(r, foldHour({kNow - 40 * kDay, 60}, hourSource));
            }
        } else {
            EXPECT_GE(r.time.unixMs, kNow - 30 * kDay);
        }
    }
    // Sixty days of hours for three hosts gives 4320 folded records, and all 25920 recent records
    // stay untouched.
    EXPECT_EQ(hourly, 60u * 24 * 3);
    EXPECT_EQ(kept.size() - hourly, 30u * 288 * 3);

    // A year: 30 days of intervals and 335 of hours.
    std::vector<MonitorRecord> hours;
    // The other 275 days, from 365 to 90 days back, are added directly as hours built with
    // foldHour from twelve drawn intervals. This completes a year without a slow fold of 5-minute
    // records.
    for (std::int64_t at = kNow - 365 * kDay; at < kNow - 90 * kDay; at += 3600000) {
        for (const char* host : {"10.214.0.11", "10.214.0.12", "10.214.0.13"}) {
            std::vector<MonitorRecord> twelve;
            for (int i = 0; i < 12; ++i) twelve.push_back(interval(at + i * 300000LL, host));
            hours.push_back(foldHour({at, 60}, twelve));
            // The host is set on the folded record after foldHour.
            hours.back().host = host;
        }
    }
    ASSERT_TRUE(history.add(hours));
    // The whole year must fit in 25 MiB; the sizes are printed for reference.
    EXPECT_LE(size(), 25u << 20) << "a year";
    EXPECT_EQ(history.integrityCheck(), "ok");
    std::cout << "3 hosts, 20 probes each 5 minutes: 30 days " << month / 1024
              << " KiB; with 335 days folded into hours " << size() / 1024 << " KiB\n";
}

// SIGTERM, blocked and pending as in `ulz` while an event of its loop runs,
// stops a long folding between two steps: what is folded is folded whole,
// the rest stays as it was, and the next folding ends the work as one
// folding in one go would have.
TEST_F(SqliteHistoryTest, FoldingGivesWayToATerminationSignalAndLeavesTheHistoryWhole) {
    constexpr std::int64_t kDay = 24 * 3600 * 1000LL;
    const auto fill = [](SqliteHistory& h) {
        std::vector<MonitorRecord> batch;
        // Ten days of one record per minute for two hosts, 60-second spans: 10 × 1440 × 2 = 28800
        // records.
        for (std::int64_t at = 0; at < 10 * kDay; at += 60000) {
            for (const char* host : {"a", "b"}) {
                batch.push_back(monitorRecord({at, 60}, host, 60, 4, {20.0f, 21.0f, 25.0f}));
            }
        }
        ASSERT_TRUE(h.add(batch)) << h.lastError();
    };
    // A second database is folded without interruption and serves as the expected result. A cutoff
    // at day 20 folds all 28800 records.
    const std::string other = folder + "/other/history.sqlite";
    SqliteHistory inOneGo(other);
    fill(inOneGo);
    ASSERT_EQ(inOneGo.foldBefore(20 * kDay), 10 * 1440 * 2);

    SqliteHistory history(path);
    fill(history);
    // SIGTERM is blocked on this thread and then sent to the process, so it stays pending while
    // foldBefore runs.
    sigset_t term, before;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &before), 0);
    ::kill(::getpid(), SIGTERM);
    const std::optional<std::int64_t> stopped = history.foldBefore(20 * kDay);
    const timespec none{0, 0};
    // A zero timeout takes the still-pending SIGTERM at once. This shows the folding left it
    // pending, and it clears it before the old mask is restored, so the test process is not
    // terminated.
    EXPECT_EQ(::sigtimedwait(&term, nullptr, &none), SIGTERM);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);

    ASSERT_TRUE(stopped) << history.lastError();
    // Fewer than all records were folded, so the folding did stop early.
    EXPECT_LT(*stopped, 10 * 1440 * 2) << "the folding did not stop";
    EXPECT_EQ(history.integrityCheck(), "ok");
    // With no signal pending, a second folding does the rest. The two counts add up to 28800, and
    // the records match the reference folded in one go.
    const std::optional<std::int64_t> rest = history.foldBefore(20 * kDay);
    ASSERT_TRUE(rest) << history.lastError();
    EXPECT_EQ(*stopped + *rest, 10 * 1440 * 2);
    EXPECT_EQ(history.monitorRecords(), inOneGo.monitorRecords());
}

// The places the history may be kept in. It belongs to the user alone: the
// folders from the data folder down and the file are the user's, writable
// by nobody else, whatever links lead to them; otherwise nothing is made nor
// written, and the message names the place and why. Each case prepares the
// tree under the test folder; the data folder is `data` there.
struct PlaceCase {
    // The name also becomes the test's name, with every character other than a letter or digit
    // turned into '_'.
    const char* name;
    bool needsRoot;  // to give a folder or a file to another user
    // prepare builds the case's tree under the test folder before anything opens the history.
    std::function<void(const std::string& root)> prepare;
    // Empty: accepted. Otherwise the place named, relative to the test
    // folder, and the reason, as in the message.
    const char* refused;
    const char* why;
    // The data folder, relative to the test folder.
    const char* data = "data";
};

// gtest uses this overload to print a case by its name.
void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.name;
}

// The owner becomes test::kNobody; only cases marked needsRoot call this.
void giveAway(const std::string& path) {
    test::chownNoFollow(path, test::kNobody);
}

std::vector<PlaceCase> placeCases() {
    // The mode is set after creation, so the umask does not alter it; the default is 0700.
    const auto mkdirs = [](const std::string& path, mode_t mode = 0700) {
        fs::create_directories(path);
        fs::permissions(path, static_cast<fs::perms>(mode));
    };
    const auto file = [](const std::string& path, mode_t mode) {
        test::spit(path, "");
        fs::permissions(path, static_cast<fs::perms>(mode));
    };
    // For example, in "a folder above the data folder writable by all" the data folder is
    // home/.local/share and home is 0777, so the message must name home. A sticky 01777 folder
    // above is accepted.
    return {
        {"a fresh data folder", false, [](const std::string&) {}, "", ""},
        {"an existing history of the user", false,
         [](const std::string& r) {
             // A history the program itself made here is the accepted starting point.
             SqliteHistory h(r + "/data/UlvekLineZelk/history.sqlite");
             ASSERT_EQ(h.mode(), SqliteHistory::Mode::ReadWrite) << h.message();
         },
         "", ""},
        {"the data folder another user's, writable by all", true,
         [mkdirs](const std::string& r) {
             mkdirs(r + "/data", 0777);
             giveAway(r + "/data");
         },
         "data", "appartient à un autre utilisateur"},
        {"the history's folder planted by another user", true,
         [mkdirs](const std::string& r) {
             mkdirs(r + "/data/UlvekLineZelk", 0777);
             giveAway(r + "/data/UlvekLineZelk");
         },
         "data/UlvekLineZelk", "appartient à un autre utilisateur"},
        {"the user's data folder writable by all", false,
         [mkdirs](const std::string& r) { mkdirs(r + "/data", 0777); }, "data",
         "d'autres utilisateurs peuvent écrire dans le dossier"},
        {"the history's folder writable by the group", false,
         [mkdirs](const std::string& r) { mkdirs(r + "/data/UlvekLineZelk", 0770); },
         "data/UlvekLineZelk", "d'autres utilisateurs peuvent écrire dans le dossier"},
        {"a folder above the data folder writable by all", false,
         [mkdirs](const std::string& r) { mkdirs(r + "/home", 0777); }, "home",
         "d'autres utilisateurs peuvent écrire dans le dossier", "home/.local/share"},
        {"a folder above the data folder another user's", true,
         [mkdirs](const std::string& r) {
             mkdirs(r + "/home/.local", 0755);
             giveAway(r + "/home/.local");
         },
         "home/.local", "appartient à un autre utilisateur", "home/.local/share"},
        {"a sticky folder shared by all above the data folder", false,
         [mkdirs](const std::string& r) { mkdirs(r + "/shared", 01777); }, "", "",
         "shared/home/.local/share"},
        {"a history planted by another user, writable by all", true,
         [mkdirs, file](const std::string& r) {
             mkdirs(r + "/data/UlvekLineZelk");
             file(r + "/data/UlvekLineZelk/history.sqlite", 0666);
             giveAway(r + "/data/UlvekLineZelk/history.sqlite");
         },
         "data/UlvekLineZelk/history.sqlite", "appartient à un autre utilisateur"},
        {"the user's history writable by all", false,
         [mkdirs, file](const std::string& r) {
             mkdirs(r + "/data/UlvekLineZelk");
             file(r + "/data/UlvekLineZelk/history.sqlite", 0666);
         },
         "data/UlvekLineZelk/history.sqlite", "d'autres utilisateurs peuvent modifier"},
        {"a journal planted beside the history", true,
         [mkdirs, file](const std::string& r) {
             mkdirs(r + "/data/UlvekLineZelk");
             file(r + "/data/UlvekLineZelk/history.sqlite-wal", 0666);
             giveAway(r + "/data/UlvekLineZelk/history.sqlite-wal");
         },
         "data/UlvekLineZelk/history.sqlite-wal", "appartient à un autre utilisateur"},
        {"the data folder a link to the user's own folder", false,
         [mkdirs](const std::string& r) {
             mkdirs(r + "/real");
             fs::create_directory_symlink(r + "/real", r + "/data");
         },
         "", ""},
        {"a link among the folders above the data folder", false,
         [mkdirs](const std::string& r) {
             mkdirs(r + "/real-home/.local/share");
             // The link target is relative, so it resolves from the folder that holds the link.
             fs::create_directory_symlink("real-home", r + "/home");
         },
         "", "", "home/.local/share"},
        {"the history's folder a link to another user's folder", true,
         [mkdirs](const std::string& r) {
             mkdirs(r + "/theirs", 0755);
             giveAway(r + "/theirs");
             mkdirs(r + "/data");
             // Through the link, the message must name the folder it leads to, "theirs", not the
             // link.
             fs::create_directory_symlink(r + "/theirs", r + "/data/UlvekLineZelk");
         },
         "theirs", "appartient à un autre utilisateur"},
        {"a link at the history itself, to the user's own file", false,
         [mkdirs, file](const std::string& r) {
             mkdirs(r + "/data/UlvekLineZelk");
             file(r + "/mine.sqlite", 0600);
             // A link at the history itself is refused even when it leads to the user's own file.
             fs::create_symlink(r + "/mine.sqlite", r + "/data/UlvekLineZelk/history.sqlite");
         },
         "data/UlvekLineZelk/history.sqlite", "est un lien symbolique"},
        {"a FIFO at the history", false,
         [mkdirs](const std::string& r) {
             mkdirs(r + "/data/UlvekLineZelk");
             ASSERT_EQ(::mkfifo((r + "/data/UlvekLineZelk/history.sqlite").c_str(), 0600), 0);
         },
         "data/UlvekLineZelk/history.sqlite", "n'est pas un fichier ordinaire"},
        {"a folder at the history", false,
         [mkdirs](const std::string& r) { mkdirs(r + "/data/UlvekLineZelk/history.sqlite"); },
         "data/UlvekLineZelk/history.sqlite", "n'est pas un fichier ordinaire"},
    };
}

// The test points XDG_DATA_HOME at its own tree, so the fixture saves the variable and restores
// it, or unsets it, in the destructor.
class HistoryPlace : public ::testing::TestWithParam<PlaceCase> {
protected:
    HistoryPlace() {
        char dir[] = "/tmp/ulz-place-XXXXXX";
        root_ = ::mkdtemp(dir);
        if (const char* data = std::getenv("XDG_DATA_HOME")) savedData_ = data;
    }
    ~HistoryPlace() override {
        if (savedData_) {
            ::setenv("XDG_DATA_HOME", savedData_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        fs::remove_all(root_);
    }
    std::string root_;
    std::optional<std::string> savedData_;
};

TEST_P(HistoryPlace, KeptOnlyWhereItIsTheUsersAlone) {
    const PlaceCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root, to give files away";
    // The data folder is given through XDG_DATA_HOME, and defaultPath must place the history under
    // it.
    const std::string data = root_ + "/" + c.data;
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const std::string path = SqliteHistory::defaultPath();
    ASSERT_EQ(path, data + "/UlvekLineZelk/history.sqlite");
    c.prepare(root_);
    // An ASSERT inside prepare ends only the lambda, so the test stops here instead.
    if (::testing::Test::HasFatalFailure()) return;
    // A snapshot of the whole tree, to show that a refused place gets nothing made or written.
    const auto before = test::snapshot(root_);
    // A FIFO would hold the open for ever: the alarm ends the test instead.
    ::alarm(20);

    // The reader runs before the writer opens. In the fresh case no file exists yet, so
    // read.exists is false and its message is empty.
    const HistoryRead read = readHistoryFile(path);
    SqliteHistory history(path);
    BenchRecord ping;
    ping.kind = BenchKind::Ping;
    ping.report = "BenchMark Ping démarré.\n";
    const bool added = history.add(ping);
    if (*c.refused == '\0') {
        EXPECT_EQ(read.message, "");
        ASSERT_EQ(history.mode(), SqliteHistory::Mode::ReadWrite) << history.message();
        EXPECT_TRUE(added) << history.lastError();
        // The file and its journals, open and written: the user's alone.
        const std::string real = fs::canonical(path).string();
        for (const char* suffix : {"", "-wal", "-shm"}) {
            if (fs::exists(real + suffix)) {
                EXPECT_EQ(test::modeOf(real + suffix), 0600u) << suffix;
            }
        }
        EXPECT_EQ(test::modeOf(fs::canonical(data).string() + "/UlvekLineZelk"), 0700u);
        EXPECT_EQ(readHistoryFile(path).view.benches.size(), 1u);
    } else {
        const std::string place = root_ + "/" + c.refused;
        // A refused place leaves the history Closed, not ReadOnly. Both the message and the error
        // name the place and the reason.
        EXPECT_EQ(history.mode(), SqliteHistory::Mode::Closed);
        EXPECT_FALSE(added);
        std::vector<std::string> messages{history.message(), history.lastError()};
        // The window finds no history where there is no file: nothing to say.
        if (read.exists) messages.push_back(read.message);
        for (const std::string& message : messages) {
            EXPECT_NE(message.find(place), std::string::npos) << message;
            EXPECT_NE(message.find(c.why), std::string::npos) << message;
        }
        EXPECT_TRUE(read.view.benches.empty());
        EXPECT_EQ(test::snapshot(root_), before) << "nothing made nor written";
    }
    ::alarm(0);
}

// gtest names may hold only letters, digits and underscores, so each case name is rewritten that
// way.
INSTANTIATE_TEST_SUITE_P(Cases, HistoryPlace, ::testing::ValuesIn(placeCases()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // The cast to unsigned char keeps isalnum defined for bytes above
                             // 127.
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

// Where the data folder is: the environment's, else the home of the user's
// password entry, never a folder shared by all; with none, no history, said.
TEST(HistoryDataFolder, TheEnvironmentsOrThePasswordEntrysHome) {
    // Both variables are saved and put back at the end, so later tests see the environment
    // unchanged.
    std::optional<std::string> savedData, savedHome;
    if (const char* v = std::getenv("XDG_DATA_HOME")) savedData = v;
    if (const char* v = std::getenv("HOME")) savedHome = v;
    const passwd* user = ::getpwuid(::getuid());
    // The home in the password entry, or empty if there is none.
    const std::string entry = user && user->pw_dir ? user->pw_dir : "";

    ::setenv("XDG_DATA_HOME", "/srv/d", 1);
    ::setenv("HOME", "/home/u", 1);
    // An absolute XDG_DATA_HOME is used as it is.
    EXPECT_EQ(SqliteHistory::defaultPath(), "/srv/d/UlvekLineZelk/history.sqlite");
    ::setenv("XDG_DATA_HOME", "relative", 1);
    // A relative XDG_DATA_HOME is ignored in favour of HOME/.local/share.
    EXPECT_EQ(SqliteHistory::dataFolder(), "/home/u/.local/share");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    // With both variables unset, the password entry's home is used, when it is an absolute path.
    if (!entry.empty() && entry.front() == '/') {
        EXPECT_EQ(SqliteHistory::dataFolder(), entry + "/.local/share");
    }
    EXPECT_FALSE(SqliteHistory::dataFolder().starts_with("/tmp"));

    if (savedData) ::setenv("XDG_DATA_HOME", savedData->c_str(), 1);
    if (savedHome) ::setenv("HOME", savedHome->c_str(), 1);

    // An empty path means no place: the history is Closed, its message begins with "Aucun dossier
    // pour l'historique" (rfind at 0 tests the start), and adding is refused.
    SqliteHistory none("");
    EXPECT_EQ(none.mode(), SqliteHistory::Mode::Closed);
    EXPECT_EQ(none.message().rfind("Aucun dossier pour l'historique", 0), 0u) << none.message();
    EXPECT_FALSE(none.add(BenchRecord{}));
}

}  // namespace
}  // namespace ulz
