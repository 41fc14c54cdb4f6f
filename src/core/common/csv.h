// CSV text that French spreadsheet programs open without asking anything:
// ";" between fields, "," in decimal numbers, UTF-8 with a byte order mark,
// CR LF at the end of every row.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ulz {

// A field as written: quoted, with its quotes doubled, when it holds ";",
// '"', CR or LF; as it is otherwise.
std::string csvField(std::string_view value);

// A field of text that comes from outside (a host name typed or read from
// config.ini). A spreadsheet reads a cell that begins with "=", "+", "-",
// "@", a tab or CR as a formula; such a text gets a leading "'" so that it
// stays text. Numbers the program writes go through csvField instead.
std::string csvTextField(std::string_view value);

// Appends one row of fields already made by csvField or csvTextField to
// `out`, ended by CR LF.
void appendCsvRow(std::string& out, std::initializer_list<std::string_view> fields);

class CsvText {
public:
    // Starts with the byte order mark; `expectedBytes` reserves room for the rows to come.
    explicit CsvText(std::size_t expectedBytes = 0);
    // One row of fields already made by csvField or csvTextField.
    void addRow(std::initializer_list<std::string_view> fields);
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

}  // namespace ulz
