#include "core/common/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace ulz {
namespace {

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string intToStr(std::int64_t value) {
    return std::to_string(value);
}

std::string floatToStr(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    if (value == 0) return "0";

    // Round to 15 significant digits first, so that the choice between the
    // plain and exponent forms sees the rounded value (999999999999999.9 -> 1E15).
    // to_chars with a precision writes what printf's "%.14e" writes, without
    // printf's cost (an analysis formats its figures ten times a second).
    char buf[40];
    const auto written =
        std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::scientific, 14);
    *written.ptr = '\0';
    const std::string_view s(buf, static_cast<std::size_t>(written.ptr - buf));
    const bool negative = s.front() == '-';
    const std::size_t ePos = s.find('e');
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < ePos; ++i) {
        if (s[i] != '.') digits += s[i];
    }
    const int exponent = std::atoi(buf + ePos + 1);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = negative ? "-" : "";
    if (exponent >= 15 || exponent < -5) {
        out += digits[0];
        if (digits.size() > 1) out += "," + digits.substr(1);
        out += "E" + std::to_string(exponent);
    } else if (exponent < 0) {
        out += "0," + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
        const auto intDigits = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= intDigits) {
            out += digits + std::string(intDigits - digits.size(), '0');
        } else {
            out += digits.substr(0, intDigits) + "," + digits.substr(intDigits);
        }
    }
    return out;
}

namespace {

// The text in from_chars' grammar ("." as separator, no "+"), or nothing when
// it is not a number text.
std::optional<std::string> plainNumber(std::string_view text) {
    text = trimBlanks(text);
    std::string plain;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') plain += '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool anyDigit = false, separator = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            plain += c;
            anyDigit = true;
        } else if (c == ',' && !separator) {
            plain += '.';
            separator = true;
        } else {
            break;
        }
    }
    if (!anyDigit) return std::nullopt;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        plain += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain += text[i++];
        const std::size_t expStart = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') plain += text[i++];
        if (i == expStart) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    return plain;
}

// from_chars reads "." whatever the locale (strtod and strtold would follow
// LC_NUMERIC, which the windows set from the user's environment) and rounds
// the decimal text once, to the nearest value of T.
template <typename T>
std::optional<T> parseNumber(std::string_view text) {
    const std::optional<std::string> plain = plainNumber(text);
    if (!plain) return std::nullopt;
    T value = 0;
    const char* end = plain->data() + plain->size();
    const auto [ptr, ec] = std::from_chars(plain->data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> strToFloat(std::string_view text) {
    return parseNumber<double>(text);
}

std::optional<long double> strToExtended(std::string_view text) {
    return parseNumber<long double>(text);
}

namespace {

template <class Int>
Int parseWhole(std::string_view text, Int def) {
    text = trimBlanks(text);
    // One sign at most: from_chars takes a '-' but not a '+'.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return def;
    }
    if (text.empty()) return def;
    Int value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return def;
    return value;
}

}  // namespace

std::int32_t strToIntDef(std::string_view text, std::int32_t def) {
    return parseWhole(text, def);
}

std::int64_t strToInt64Def(std::string_view text, std::int64_t def) {
    return parseWhole(text, def);
}

}  // namespace ulz
