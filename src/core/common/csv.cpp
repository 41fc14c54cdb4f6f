#include "core/common/csv.h"

namespace ulz {

std::string csvField(std::string_view value) {
    if (value.find_first_of(";\"\r\n") == std::string_view::npos) return std::string(value);
    std::string out = "\"";
    for (const char c : value) {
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

CsvText::CsvText() : text_("\xEF\xBB\xBF") {}

void CsvText::addRow(const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) text_ += ';';
        text_ += fields[i];
    }
    text_ += "\r\n";
}

}  // namespace ulz
