/*
 * Writes JSON strings and numbers, and reads the number that a figure caption shows. jsonString
 * escapes byte by byte, and jsonNumber writes digits that do not depend on the locale.
 * captionValue rewrites a caption's decimal comma into the point form that from_chars reads before
 * it parses.
 */
#include "core/common/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace ulz {

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string jsonNumber(double value) {
    if (!std::isfinite(value)) return "null";
    char text[32];
    // Without a precision, to_chars writes the shortest form that reads back the same; a failure
    // here also gives null.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : "null";
}

std::string jsonNumber(std::int64_t value) {
    return std::to_string(value);
}

std::optional<double> captionValue(std::string_view caption) {
    std::string number;
    std::size_t i = 0;
    if (i < caption.size() && caption[i] == '-') number += caption[i++];
    const std::size_t digitsStart = i;
    while (i < caption.size() && caption[i] >= '0' && caption[i] <= '9') number += caption[i++];
    // A lone "-", or a text with no leading digit such as "N/A", gives nothing.
    if (i == digitsStart) return std::nullopt;
    // A comma counts only when a digit follows it, so "2,x" reads as 2.
    if (i + 1 < caption.size() && caption[i] == ',' && caption[i + 1] >= '0' &&
        caption[i + 1] <= '9') {
        number += '.';
        ++i;
        while (i < caption.size() && caption[i] >= '0' && caption[i] <= '9') number += caption[i++];
    }
    // The general format's exponent: "2,60876352041947E19".
    if (i + 1 < caption.size() && caption[i] == 'E') {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (caption[j] == '-' || caption[j] == '+') exponent += caption[j++];
        const std::size_t exponentDigits = j;
        while (j < caption.size() && caption[j] >= '0' && caption[j] <= '9')
            exponent += caption[j++];
        // An E with no digits after it is ignored, and the number stands without an exponent.
        if (j > exponentDigits) number += exponent;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // An exponent beyond the range of double makes from_chars fail, and the caption then gives
    // nothing.
    if (ec != std::errc()) return std::nullopt;
    return value;
}

}  // namespace ulz
