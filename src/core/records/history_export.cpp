/*
 * Renders history records as terminal lines, CSV rows and JSON objects, one record at a time
 * through HistoryWriter. The whole-text functions run a writer that appends every piece to one
 * string. A writer writes its head when it is built. Each bench add writes one record. The first
 * monitor add, or finish, switches to the monitor part; for JSON this closes the benchmark array
 * and opens the monitor array. finish closes the JSON. Benchmarks must therefore all be added
 * before any monitor record. The benchJson overload with addresses reuses the plain object and
 * appends one member to it.
 */
#include "core/records/history_export.h"

#include <cmath>

#include "core/common/address_family.h"
#include "core/common/csv.h"
#include "core/common/json.h"
#include "core/common/number_text.h"
#include "core/common/time_text.h"
#include "core/transfer/server_entry.h"

namespace ulz {

namespace {

// Adds whole seconds as milliseconds and keeps the UTC offset: 300 s adds 300000 ms. monitorCsv
// uses it to compute the end of an interval.
WallTime after(const WallTime& t, std::int32_t seconds) {
    return {t.unixMs + std::int64_t{seconds} * 1000, t.utcOffsetMinutes};
}

// Puts the separator between items only: {"a", "b"} with " " gives "a b", and no items give an
// empty text.
std::string joined(const std::vector<std::string>& items, const char* between) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : between) + item;
    return text;
}

// A server is printed without credentials, also from a record that an
// earlier version of the program kept with them.
std::string server(const BenchRecord& b) {
    return entryWithoutCredentials(b.server);
}

std::string where(const BenchRecord& b) {
    // Ping benchmarks are named by their hosts joined by spaces, throughput benchmarks by their
    // server.
    return b.kind == BenchKind::Ping ? joined(b.hosts, " ") : server(b);
}

// An absent score becomes an empty field.
std::string optionalInt(const std::optional<std::int32_t>& v) {
    return v ? intToStr(*v) : std::string();
}

// Milliseconds to a hundredth, with the program's decimal comma.
std::string msText(double ms) {
    // Rounds at the hundredth: 12.3456 becomes 1234.56 * 1/100, rounded to 1235, so 12.35.
    return floatToStr(std::round(ms * 100) / 100);
}

std::string kindText(BenchKind kind) {
    return kind == BenchKind::Ping ? "benchmark ping" : "benchmark débit";
}

std::string jsonOptional(const std::optional<std::int32_t>& v) {
    return v ? jsonNumber(std::int64_t{*v}) : "null";
}

// Splits on LF. A final LF adds no empty last element, so "a\nb\n" gives {"a", "b"}, while
// "a\n\nb" keeps the empty middle line. An empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

std::string benchText(const BenchRecord& b) {
    // Start time, kind and place always come first. Then come the scores present, the certificate,
    // and the failure only when there is one.
    std::string text = isoTimestamp(b.started) + "  " + kindText(b.kind) + "  " + where(b);
    if (b.scorePing) text += "  " + intToStr(*b.scorePing) + " PingZelk";
    if (b.scoreLine) text += "  " + intToStr(*b.scoreLine) + " LineZelk";
    if (b.scoreDebit) text += "  " + intToStr(*b.scoreDebit) + " DébitZelk";
    text += "  certificat " + b.certificate;
    if (!b.failure.empty()) text += "  échec : " + b.failure;
    return text + "\n";
}

std::string monitorText(const MonitorRecord& m) {
    return isoTimestamp(m.time) + "  surveillance  " + m.host + "  médiane " +
           (m.medianMs ? msText(*m.medianMs) + " ms" : std::string("-")) + "  pertes " +
           intToStr(m.lost) + "/" + intToStr(m.probes) +
           (m.spanSeconds == kFoldedSpanSeconds ? "  (heure)" : "") + "\n";
}

std::string csvHead() {
    std::string out = "\xEF\xBB\xBF";
    // Twelve columns. benchCsv and monitorCsv fill them in this same order and leave empty the
    // columns that do not apply to them.
    appendCsvRow(out, {"Mesure", csvField("Début"), "Fin", csvField("Hôte ou serveur"),
                       csvField("Médiane (ms)"), "Sondes", "Perdues", "PingZelk", "LineZelk",
                       csvField("DébitZelk"), "Certificat", csvField("Échec")});
    return out;
}

std::string benchCsv(const BenchRecord& b) {
    const std::string kind = csvField(kindText(b.kind));
    const std::string start = isoTimestamp(b.started);
    const std::string end = isoTimestamp(b.ended);
    const std::string place = csvTextField(where(b));
    const std::string ping = optionalInt(b.scorePing);
    const std::string line = optionalInt(b.scoreLine);
    const std::string debit = optionalInt(b.scoreDebit);
    const std::string certificate = csvTextField(b.certificate);
    const std::string failure = csvTextField(b.failure);
    std::string out;
    appendCsvRow(out,
                 {kind, start, end, place, "", "", "", ping, line, debit, certificate, failure});
    return out;
}

std::string monitorCsv(const MonitorRecord& m) {
    const std::string start = isoTimestamp(m.time);
    // The end is the start plus the record's span, for example one hour later for a folded record.
    const std::string end = isoTimestamp(after(m.time, m.spanSeconds));
    const std::string host = csvTextField(m.host);
    const std::string median = m.medianMs ? csvField(msText(*m.medianMs)) : std::string();
    const std::string probes = intToStr(m.probes);
    const std::string lost = intToStr(m.lost);
    std::string out;
    // Monitor rows leave the score, certificate and failure columns empty.
    appendCsvRow(out, {"surveillance", start, end, host, median, probes, lost, "", "", "", "", ""});
    return out;
}

std::string monitorJson(const MonitorRecord& m) {
    std::string j =
        "{\"host\": " + jsonString(m.host) + ", \"start\": " + jsonString(isoTimestamp(m.time)) +
        ", \"span_s\": " + jsonNumber(std::int64_t{m.spanSeconds}) +
        ", \"probes\": " + jsonNumber(std::int64_t{m.probes}) +
        ", \"lost\": " + jsonNumber(std::int64_t{m.lost}) +
        ", \"median_ms\": " + (m.medianMs ? jsonNumber(*m.medianMs) : "null") + ", \"rtts_ms\": [";
    for (std::size_t i = 0; i < m.rttsMs.size(); ++i) {
        j += (i ? ", " : "") + jsonNumber(static_cast<double>(m.rttsMs[i]));
    }
    return j + "]}";
}

// The whole view through a writer, into one text.
std::string wholeText(HistoryWriter::Format format, const HistoryView& view,
                      std::size_t bytesPerRecord) {
    std::string text;
    // Reserves bytesPerRecord for each record plus one for the head: 10 CSV records reserve 128 *
    // 11 = 1408 bytes. Text and JSON pass 0, so they reserve nothing.
    text.reserve(bytesPerRecord * (view.benches.size() + view.monitor.size() + 1));
    // The writer appends through a reference to text, which lives until the function returns.
    HistoryWriter writer(format, [&text](const std::string& piece) { text += piece; });
    for (const BenchRecord& b : view.benches) writer.add(b);
    for (const MonitorRecord& m : view.monitor) writer.add(m);
    // Without finish, the JSON would stay unclosed.
    writer.finish();
    return text;
}

}  // namespace

std::string historyText(const HistoryView& view) {
    return wholeText(HistoryWriter::Format::Text, view, 0);
}

std::string historyCsv(const HistoryView& view) {
    return wholeText(HistoryWriter::Format::Csv, view, 128);
}

std::string benchJson(const BenchRecord& b) {
    std::string j;
    j += "{\"kind\": " + jsonString(benchKindName(b.kind)) +
         ", \"start\": " + jsonString(isoTimestamp(b.started)) +
         ", \"end\": " + jsonString(isoTimestamp(b.ended));
    j += ", \"hosts\": [";
    for (std::size_t i = 0; i < b.hosts.size(); ++i) j += (i ? ", " : "") + jsonString(b.hosts[i]);
    j += "], \"server\": " + jsonString(server(b)) + ", \"file\": " + jsonString(b.file) +
         ", \"plan_down\": " + jsonNumber(b.planDown) + ", \"plan_up\": " + jsonNumber(b.planUp) +
         ", \"interface\": " + jsonString(b.interfaceName) + ", \"figures\": {";
    for (std::size_t i = 0; i < b.figures.size(); ++i) {
        // Each figure's caption is turned into a number; a caption that yields none becomes null.
        const std::optional<double> v = captionValue(b.figures[i].second);
        j +=
            (i ? ", " : "") + jsonString(b.figures[i].first) + ": " + (v ? jsonNumber(*v) : "null");
    }
    j += "}, \"scores\": {\"ping\": " + jsonOptional(b.scorePing) +
         ", \"line\": " + jsonOptional(b.scoreLine) + ", \"debit\": " + jsonOptional(b.scoreDebit) +
         "}, \"certificate\": " + jsonString(b.certificate) +
         ", \"failure\": " + (b.failure.empty() ? "null" : jsonString(b.failure)) +
         ", \"report\": [";
    // The report goes out as an array of its lines, without their LFs.
    const std::vector<std::string> report = lines(b.report);
    for (std::size_t i = 0; i < report.size(); ++i) j += (i ? ", " : "") + jsonString(report[i]);
    j += "]}";
    return j;
}

std::string reachedAddressesJson(const std::vector<ReachedAddress>& reached) {
    std::string j = "[";
    for (std::size_t i = 0; i < reached.size(); ++i) {
        // The family comes from the address text and is null when no version is recognised.
        const std::optional<IpVersion> version = versionOfAddress(reached[i].address);
        j += std::string(i ? ", " : "") + "{\"host\": " + jsonString(reached[i].host) +
             ", \"address\": " + jsonString(reached[i].address) +
             ", \"family\": " + (version ? jsonString(versionName(*version)) : "null") + "}";
    }
    return j + "]";
}

std::string benchJson(const BenchRecord& record, const std::vector<ReachedAddress>& reached) {
    std::string j = benchJson(record);
    // Relies on benchJson ending with "]}", so that removing the last character reopens the object
    // for one more member.
    j.pop_back();  // the closing brace
    return j + ", \"addresses\": " + reachedAddressesJson(reached) + "}";
}

std::string historyJson(const HistoryView& view) {
    return wholeText(HistoryWriter::Format::Json, view, 0);
}

HistoryWriter::HistoryWriter(Format format, std::function<void(const std::string&)> write)
    : format_(format), write_(std::move(write)) {
    // The head goes out before any record, as soon as the writer exists.
    if (format_ == Format::Csv) write_(csvHead());
    if (format_ == Format::Json) write_("{\"benchmarks\": [");
}

void HistoryWriter::add(const BenchRecord& b) {
    switch (format_) {
        case Format::Text:
            write_(benchText(b));
            break;
        case Format::Csv:
            write_(benchCsv(b));
            break;
        case Format::Json:
            // The first element of a list gets no leading comma. Each element starts on its own
            // line, indented by two spaces.
            write_((firstOfList_ ? "\n  " : ",\n  ") + benchJson(b));
            firstOfList_ = false;
            break;
    }
}

void HistoryWriter::toMonitor() {
    // Switching happens only once, whether on the first monitor record or in finish.
    if (inMonitor_) return;
    inMonitor_ = true;
    // When no element was written, no newline precedes the bracket. An empty JSON history thus
    // reads {"benchmarks": [], "monitor": []} followed by LF.
    if (format_ == Format::Json) write_(firstOfList_ ? "], \"monitor\": [" : "\n], \"monitor\": [");
    // Reset so that the first monitor element also gets no comma.
    firstOfList_ = true;
}

void HistoryWriter::add(const MonitorRecord& m) {
    toMonitor();
    switch (format_) {
        case Format::Text:
            write_(monitorText(m));
            break;
        case Format::Csv:
            write_(monitorCsv(m));
            break;
        case Format::Json:
            write_((firstOfList_ ? "\n  " : ",\n  ") + monitorJson(m));
            firstOfList_ = false;
            break;
    }
}

void HistoryWriter::finish() {
    toMonitor();
    // Text and CSV need no closing; only JSON closes its monitor array and its object.
    if (format_ == Format::Json) write_(firstOfList_ ? "]}\n" : "\n]}\n");
}

}  // namespace ulz
