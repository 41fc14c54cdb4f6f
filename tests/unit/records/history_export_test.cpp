// The history as `ulz history` prints it: text, CSV and JSON.
#include "core/records/history_export.h"

#include <gtest/gtest.h>

#include "core/common/json.h"

namespace ulz {
namespace {

TEST(HistoryExportTest, CaptionsBecomeNumbers) {
    struct Case {
        const char* caption;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"230,5ko/s", 230.5}, {"2,3", 2.3},
        {"-0,6", -0.6},       {"97%", 97.0},
        {"0", 0.0},           {"N/A", std::nullopt},
        {"", std::nullopt},   {"-", std::nullopt},
        {"12,ko", 12.0},      {"2,60876352041947E19", 2.60876352041947e19},
        {"1E-5", 1e-5},       {"3E", 3.0},
    };
    for (const Case& c : cases) EXPECT_EQ(captionValue(c.caption), c.value) << c.caption;
}

TEST(HistoryExportTest, JsonStringsAndNumbersParseAnywhere) {
    EXPECT_EQ(jsonString("a\"b\\c\nd\te\x01"), R"("a\"b\\c\nd\te\u0001")");
    EXPECT_EQ(jsonString("Débit"), "\"Débit\"");
    EXPECT_EQ(jsonNumber(0.1), "0.1");
    EXPECT_EQ(jsonNumber(-2.5e-7), "-2.5e-07");
    EXPECT_EQ(jsonNumber(1.0 / 0.0), "null");
    EXPECT_EQ(jsonNumber(std::int64_t{10000000000}), "10000000000");
}

TEST(HistoryExportTest, EachRecordOnceInEachFormat) {
    HistoryView view;
    BenchRecord b;
    b.kind = BenchKind::Debit;
    b.started = {1797091445000, 60};
    b.ended = {1797091470000, 60};
    b.server = "=cmd:21";  // a spreadsheet must not take it for a formula
    b.planDown = 8000000000;
    b.figures = {{"down.ftp", "230,5ko/s"}, {"down.max", "N/A"}};
    b.scoreLine = 1621;
    b.scoreDebit = 686;
    b.certificate = "181329";
    b.report = "BenchMark Débits démarré.\n\nCertificat d'authenticité : 181329\n";
    view.benches.push_back(b);
    // A failed benchmark says why, in every format.
    BenchRecord failed;
    failed.kind = BenchKind::Ping;
    failed.started = failed.ended = {1797091446000, 60};
    failed.failure = "débit descendant non mesuré : \"refusé\"; le reste";
    view.benches.push_back(failed);
    view.monitor.push_back(monitorRecord({1797091500000, 60}, "h1", 300, 4, {20.5f, 21.25f}));

    EXPECT_EQ(
        historyText(view),
        "2026-12-12T17:04:05.000+01:00  benchmark débit  =cmd:21  1621 LineZelk  686 DébitZelk"
        "  certificat 181329\n"
        "2026-12-12T17:04:06.000+01:00  benchmark ping    certificat   échec : débit descendant "
        "non mesuré : \"refusé\"; le reste\n"
        "2026-12-12T17:05:00.000+01:00  surveillance  h1  médiane 20,88 ms  pertes 2/4\n");
    EXPECT_EQ(
        historyCsv(view),
        "\xEF\xBB\xBFMesure;Début;Fin;Hôte ou serveur;Médiane (ms);Sondes;Perdues;PingZelk;"
        "LineZelk;DébitZelk;Certificat;Échec\r\n"
        "benchmark débit;2026-12-12T17:04:05.000+01:00;2026-12-12T17:04:30.000+01:00;'=cmd:21;"
        ";;;;1621;686;181329;\r\n"
        "benchmark ping;2026-12-12T17:04:06.000+01:00;2026-12-12T17:04:06.000+01:00;;;;;;;;;"
        "\"débit descendant non mesuré : \"\"refusé\"\"; le reste\"\r\n"
        "surveillance;2026-12-12T17:05:00.000+01:00;2026-12-12T17:10:00.000+01:00;h1;20,88;4;2"
        ";;;;;\r\n");
    EXPECT_EQ(
        historyJson(view),
        "{\"benchmarks\": [\n"
        "  {\"kind\": \"debit\", \"start\": \"2026-12-12T17:04:05.000+01:00\", \"end\": "
        "\"2026-12-12T17:04:30.000+01:00\", \"hosts\": [], \"server\": \"=cmd:21\", \"file\": "
        "\"\", \"plan_down\": 8000000000, \"plan_up\": 0, \"interface\": \"\", \"figures\": "
        "{\"down.ftp\": 230.5, \"down.max\": null}, \"scores\": {\"ping\": null, \"line\": "
        "1621, \"debit\": 686}, \"certificate\": \"181329\", \"failure\": null, \"report\": "
        "[\"BenchMark Débits démarré.\", \"\", \"Certificat d'authenticité : 181329\"]},\n"
        "  {\"kind\": \"ping\", \"start\": \"2026-12-12T17:04:06.000+01:00\", \"end\": "
        "\"2026-12-12T17:04:06.000+01:00\", \"hosts\": [], \"server\": \"\", \"file\": \"\", "
        "\"plan_down\": 0, \"plan_up\": 0, \"interface\": \"\", \"figures\": {}, \"scores\": "
        "{\"ping\": null, \"line\": null, \"debit\": null}, \"certificate\": \"\", "
        "\"failure\": \"débit descendant non mesuré : \\\"refusé\\\"; le reste\", \"report\": []}\n"
        "], \"monitor\": [\n"
        "  {\"host\": \"h1\", \"start\": \"2026-12-12T17:05:00.000+01:00\", \"span_s\": 300, "
        "\"probes\": 4, \"lost\": 2, \"median_ms\": 20.875, \"rtts_ms\": [20.5, 21.25]}\n"
        "]}\n");
    EXPECT_EQ(historyJson({}), "{\"benchmarks\": [], \"monitor\": []}\n");
}

// A record an earlier version kept with the server's user name and password
// is printed without them, in every format.
TEST(HistoryExportTest, NoPasswordOfAnEarlierRecordIsPrinted) {
    HistoryView view;
    BenchRecord b;
    b.kind = BenchKind::Debit;
    b.server = "http://u:secret@host:8080/path/:21";
    view.benches.push_back(b);
    for (const std::string& printed : {historyText(view), historyCsv(view), historyJson(view)}) {
        EXPECT_EQ(printed.find("secret"), std::string::npos) << printed;
        EXPECT_NE(printed.find("http://host:8080/path/:21"), std::string::npos) << printed;
    }
}

}  // namespace
}  // namespace ulz
