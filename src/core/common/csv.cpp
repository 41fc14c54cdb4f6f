/*
 * Builds semicolon-separated CSV text. csvField quotes a value when needed, csvTextField first
 * guards outside text against being read as a formula, and appendCsvRow or CsvText joins ready
 * fields into CR LF rows after a UTF-8 byte order mark.
 */
#include "core/common/csv.h"

namespace ulz {

std::string csvField(std::string_view value) {
    if (value.find_first_of(";\"\r\n") == std::string_view::npos) return std::string(value);
    std::string out = "\"";
    for (const char c : value) {
        // Each quote is doubled, so a"b is written "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string csvTextField(std::string_view value) {
    if (!value.empty() &&
        std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos) {
        return csvField("'" + std::string(value));
    }
    return csvField(value);
}

CsvText::CsvText(std::size_t expectedBytes) {
    text_.reserve(expectedBytes + 3);
    text_ = "\xEF\xBB\xBF";
}

void appendCsvRow(std::string& out, std::initializer_list<std::string_view> fields) {
    bool first = true;
    for (const std::string_view field : fields) {
        if (!first) out += ';';
        first = false;
        out += field;
    }
    out += "\r\n";
}

void CsvText::addRow(std::initializer_list<std::string_view> fields) {
    appendCsvRow(text_, fields);
}

}  // namespace ulz
