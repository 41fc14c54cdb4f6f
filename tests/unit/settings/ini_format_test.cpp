/*
 * Tests the text-level settings helpers: iniLookup reads one value from a file's raw bytes,
 * iniReplace returns new bytes with one value set, and iniParseInteger turns a value's text into a
 * 32-bit integer or a given default. The table cases for lookup and replace each carry a name that
 * gtest uses both as the test name and, through PrintTo, as the printed parameter. Each replace
 * case is checked three ways: the exact bytes out, a lookup of the same names on those bytes, and
 * a second replace that must give the same bytes back. MemoryIni wires IniFile's virtual
 * readString and writeStrings to these two functions, so IniFile's readInteger and writeInteger
 * are tested over the same parser.
 */
#include "core/settings/ini_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/settings/ini_file.h"

namespace ulz {
namespace {

// Needed for multi-byte pieces: std::string(n, c) can repeat only a single char, and "é" in this
// source takes more than one byte.
std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// ---- lookup ----

struct LookupCase {
    std::string name;
    std::string file;
    std::string section;
    std::string key;
    // std::nullopt means the key was not found, which these cases keep apart from a key found with
    // an empty value ("").
    std::optional<std::string> expected;
};

// The std::string_literals suffix s is used on the cases that hold NUL bytes: it keeps the whole
// literal, where a plain const char* would end at the first NUL.
std::vector<LookupCase> lookupCases() {
    using namespace std::string_literals;
    // Rules these cases pin down: section and key names match without case, and with accents
    // folded in both encodings; the first matching key wins and only the first section of a name
    // is searched; names and values are trimmed of spaces, tabs and any CR; a value keeps later
    // '=' signs; and long values are cut to kIniMaxValueChars characters, not bytes. A file that
    // is valid UTF-8 is read as UTF-8, any other file as Windows-1252.
    return {
        {"SectionHeaderMatchedWithoutCase", "[PING]\r\nHote=a\r\n", "ping", "HOTE", "a"},
        {"NamesAndValueTrimmed", "  [ s ]  \n \t key \t=\t two  words \t \n", "s", "key",
         "two  words"},
        {"EmptyValueIsAValue", "[s]\nk=\nj=1\n", "s", "k", ""},
        {"ValueKeepsLaterEquals", "[s]\nk = a=b \n", "s", "k", "a=b"},
        {"FirstKeyWins", "[s]\nk=1\nK=2\n", "s", "k", "1"},
        {"OnlyFirstSectionSearched", "[s]\nk=1\n[S]\nk=2\nj=3\n", "s", "j", std::nullopt},
        {"KeyBeforeAnySectionIgnored", "k=0\n[s]\nj=1\n", "s", "k", std::nullopt},
        {"KeyOfAnotherSection", "[a]\nk=1\n[b]\nj=2\n", "b", "k", std::nullopt},
        {"OtherLinesSkipped", "[s]\njunk\n; note\n[unclosed\nk=1\n", "s", "k", "1"},
        {"HeaderWithTrailingText", "[s] ; note\nk=1\n", "s", "k", "1"},
        {"LastLineWithoutEnding", "[s]\r\nk=1", "s", "k", "1"},
        {"LineEndingNotInValue", "[s]\r\nk=v \r\n", "s", "k", "v"},
        // A CRLF file converted to CRLF once more: the second CR is no part of the value.
        {"DoubledCarriageReturnNotInValue", "[ping]\r\r\nhote=10.0.0.1\r\r\n", "ping", "hote",
         "10.0.0.1"},
        {"NulBytesDoNotEndParsing", "[s]\n\0junk\0\nk=1\n"s, "s", "k", "1"},
        {"MissingSection", "[a]\nk=1\n", "b", "k", std::nullopt},
        {"MissingKey", "[a]\nk=1\n", "a", "j", std::nullopt},
        {"EmptyFile", "", "a", "k", std::nullopt},
        {"BinaryGarbage", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR[\xFF]=\x01"s, "s", "k", std::nullopt},
        {"Utf8FileReadAsUtf8", "[Débit]\nClé=été €\n", "DÉBIT", "clé", "été €"},
        {"Cp1252FileReadAsCp1252",
         "[D\xE9"
         "bit]\nCl\xE9=\xE9t\xE9 \x80\n",
         "débit", "CLÉ", "été €"},
        {"Cp1252LettersBeyondLatin1Fold", "[\x8Cuvre]\nk=1\n", "œuvre", "k", "1"},
        {"Utf8ByteOrderMarkSkipped", "\xEF\xBB\xBF[s]\nk=é\n", "s", "k", "é"},
        {"LongValueCut", "[s]\nk=" + std::string(3000, 'a') + "\n", "s", "k",
         std::string(kIniMaxValueChars, 'a')},
        {"LongUtf8ValueCutInCharacters", "[s]\nk=" + repeat("é", 3000) + "\n", "s", "k",
         repeat("é", kIniMaxValueChars)},
        {"LongCp1252ValueCut", "[s]\nk=" + std::string(3000, '\xE9') + "\n", "s", "k",
         repeat("é", kIniMaxValueChars)},
    };
}

// gtest finds this overload by argument lookup and prints it in failure messages, so a failing
// case shows its name instead of thousands of bytes or binary data.
void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << c.name;
}

class IniLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(IniLookup, FindsTheValue) {
    const LookupCase& c = GetParam();
    EXPECT_EQ(iniLookup(c.file, c.section, c.key), c.expected);
}

// gtest needs each generated name to be unique and made of letters, digits or underscores; every
// name in lookupCases follows that rule.
INSTANTIATE_TEST_SUITE_P(Cases, IniLookup, ::testing::ValuesIn(lookupCases()),
                         [](const auto& info) { return info.param.name; });

// The seed is fixed, so every run gets the same 50 byte strings and any failure can be replayed.
TEST(IniLookupGarbage, RandomBytesGiveNothingAndDoNotHideALaterSection) {
    std::mt19937 random(1234);
    for (int round = 0; round < 50; ++round) {
        // random() % 5000 gives 0 to 4999, so the +1 makes every file between 1 and 5000 bytes
        // long and never empty.
        std::string file(1 + random() % 5000, '\0');
        // The cast keeps only the low 8 bits of each 32-bit mt19937 output, so any byte value, NUL
        // included, can appear.
        for (char& c : file) c = static_cast<char>(random());
        EXPECT_EQ(iniLookup(file, "ping", "taille"), std::nullopt);
        // The leading "\n" puts the header on a line of its own even when the random bytes end
        // partway through a line. The second check then shows that no earlier garbage keeps the
        // parser from finding the section.
        file += "\n[ping]\ntaille=7\n";
        EXPECT_EQ(iniLookup(file, "ping", "taille"), "7") << "round " << round;
    }
}

// ---- replace ----

struct ReplaceCase {
    std::string name;
    std::string file;
    std::string section;
    std::string key;
    std::string value;
    std::string expected;
    // Can differ from value: line breaks in the written value become spaces, and characters that
    // cannot be stored become '?'.
    std::string readBack;  // what a lookup of the same names then returns
};

// Rules these cases pin down: the first matching key line keeps its own spelling and indentation,
// and only its value is rewritten, with no trailing spaces; a new key goes right after the
// section's last key line, ahead of its comments and blank lines; a new section goes at the end,
// using the file's line ending, or CR LF for an empty file. CR LF and LF inside names or values
// become spaces, and '=' or a leading '[' in a key becomes '?'. The file keeps its encoding, and
// an ASCII file gets Windows-1252. The one exception is text whose Windows-1252 bytes would read
// back as UTF-8; that text is written as UTF-8 instead.
std::vector<ReplaceCase> replaceCases() {
    return {
        {"InPlaceKeepsKeySpellingAndOtherLines",
         "; head\r\n[PING]\r\n  Hote = old  \r\nX=1\r\n\r\n[b]\r\nHote=z\r\n", "ping", "HOTE",
         "new", "; head\r\n[PING]\r\n  Hote = new\r\nX=1\r\n\r\n[b]\r\nHote=z\r\n", "new"},
        {"EmptyValue", "[s]\nk=old\n", "s", "k", "", "[s]\nk=\n", ""},
        {"NewKeyAfterLastKeyLine", "[a]\nk=1\n; c\n\n[b]\nj=2\n", "a", "n", "v",
         "[a]\nk=1\nn=v\n; c\n\n[b]\nj=2\n", "v"},
        {"NewKeyInSectionWithoutKeys", "[a]\n\n[b]\n", "a", "n", "v", "[a]\nn=v\n\n[b]\n", "v"},
        {"NewSectionAtEndCrlf", "[a]\r\nk=1\r\n", "s", "n", "v", "[a]\r\nk=1\r\n[s]\r\nn=v\r\n",
         "v"},
        {"NewSectionAfterUnterminatedLine", "[a]\nk=1", "s", "n", "v", "[a]\nk=1\n[s]\nn=v\n", "v"},
        {"NewKeyAfterUnterminatedLine", "[a]\nk=1", "a", "n", "v", "[a]\nk=1\nn=v\n", "v"},
        {"NewFileUsesCrlf", "", "s", "k", "v", "[s]\r\nk=v\r\n", "v"},
        {"OnlyFirstOfDuplicatesReplaced", "[s]\nk=1\nk=2\n[s]\nk=3\n", "s", "k", "new",
         "[s]\nk=new\nk=2\n[s]\nk=3\n", "new"},
        {"KeyBeforeAnySectionUntouched", "k=0\n[s]\nj=1\n", "s", "k", "v", "k=0\n[s]\nj=1\nk=v\n",
         "v"},
        {"LineBreaksInValueBecomeSpaces", "[s]\nk=1\nj=2\n", "s", "k", "a\r\nb\nc",
         "[s]\nk=a  b c\nj=2\n", "a  b c"},
        {"LineBreaksInNamesBecomeSpaces", "", "s\nt", "x\r\ny", "v", "[s t]\r\nx  y=v\r\n", "v"},
        {"KeyCannotHoldEqualsOrStartAHeader", "", "s", "[a=b", "v", "[s]\r\n?a?b=v\r\n", "v"},
        {"Utf8FileStaysUtf8", "[s]\nnom=é\n", "s", "k", "ü€", "[s]\nnom=é\nk=ü€\n", "ü€"},
        {"Cp1252FileStaysCp1252", "[s]\nnom=\xE9\n", "s", "k", "ü€", "[s]\nnom=\xE9\nk=\xFC\x80\n",
         "ü€"},
        {"AsciiFileGetsCp1252", "[s]\nk=1\n", "s", "k", "é", "[s]\nk=\xE9\n", "é"},
        {"CharacterOutsideCp1252BecomesQuestionMark", "[s]\nk=\xE9\n", "s", "k", "日本",
         "[s]\nk=??\n", "??"},
        {"Cp1252BytesThatFormUtf8ConvertTheFile", "[s]\nk=1\n", "s", "k", "Ã©", "[s]\nk=Ã©\n",
         "Ã©"},
        {"ByteOrderMarkKept", "\xEF\xBB\xBF[s]\nk=1\n", "s", "k", "é", "\xEF\xBB\xBF[s]\nk=é\n",
         "é"},
    };
}

void PrintTo(const ReplaceCase& c, std::ostream* os) {
    *os << c.name;
}

class IniReplace : public ::testing::TestWithParam<ReplaceCase> {};

// The third check runs iniReplace on its own output, so a second save of an unchanged value leaves
// the file byte for byte as it was.
TEST_P(IniReplace, ChangesOnlyTheValueLine) {
    const ReplaceCase& c = GetParam();
    const std::string out = iniReplace(c.file, c.section, c.key, c.value);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(iniLookup(out, c.section, c.key), c.readBack);
    // Writing the same value again changes nothing.
    EXPECT_EQ(iniReplace(out, c.section, c.key, c.value), out);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniReplace, ::testing::ValuesIn(replaceCases()),
                         [](const auto& info) { return info.param.name; });

// One byte that is not valid UTF-8 (in k) makes the whole file read as Windows-1252, so the two
// bytes of nom read as two characters. Replacing k with "x" leaves nom's bytes as valid UTF-8,
// which would then read as one character. The replace must therefore rewrite nom as well, so that
// its text stays the same.
TEST(IniReplaceEncoding, OtherValuesKeepTheirTextWhenTheFileIsConverted) {
    // Read as Windows-1252 ("Ã©") only because of the é in k's old value.
    const std::string file = "[s]\nnom=\xC3\xA9\nk=\xE9\n";
    ASSERT_EQ(iniLookup(file, "s", "nom"), "Ã©");
    const std::string out = iniReplace(file, "s", "k", "x");
    EXPECT_EQ(iniLookup(out, "s", "nom"), "Ã©");
    EXPECT_EQ(iniLookup(out, "s", "k"), "x");
}

// ---- integers ----

struct IntegerCase {
    std::string text;
    std::int32_t expected;
};

// The fallback value that iniParseInteger returns; it is the expected result of every case that
// must be rejected.
constexpr std::int32_t kDef = 4242;

void PrintTo(const IntegerCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class IniParseInteger : public ::testing::TestWithParam<IntegerCase> {};

// Only a whole text is accepted: an optional sign and decimal digits that fit in 32 bits, or a
// 0x/0X prefix and hex digits. Any space, any trailing text or any overflow gives the default.
TEST_P(IniParseInteger, ReadsWholeNumbersOnly) {
    EXPECT_EQ(iniParseInteger(GetParam().text, kDef), GetParam().expected)
        << "text \"" << GetParam().text << "\"";
}

// "-2147483648" is accepted while "2147483648" is not, so the range is checked with the sign
// applied. "-0" gives 0, and leading zeros are allowed.
INSTANTIATE_TEST_SUITE_P(
    Decimal, IniParseInteger,
    ::testing::Values(IntegerCase{"0", 0}, IntegerCase{"16", 16}, IntegerCase{"00012", 12},
                      IntegerCase{"+7", 7}, IntegerCase{"-5", -5}, IntegerCase{"-0", 0},
                      IntegerCase{"2147483647", std::numeric_limits<std::int32_t>::max()},
                      IntegerCase{"-2147483648", std::numeric_limits<std::int32_t>::min()},
                      IntegerCase{"2147483648", kDef}, IntegerCase{"-2147483649", kDef},
                      IntegerCase{"99999999999999999999", kDef}, IntegerCase{"", kDef},
                      IntegerCase{"+", kDef}, IntegerCase{"-", kDef}, IntegerCase{"12abc", kDef},
                      IntegerCase{"1.5", kDef}, IntegerCase{"1e3", kDef}, IntegerCase{" 5", kDef},
                      IntegerCase{"--5", kDef}, IntegerCase{"+-5", kDef}, IntegerCase{"5 ", kDef},
                      IntegerCase{"-2147483648 ", kDef}));

// Hex text is read as 32 unsigned bits and then taken as a signed value: 0x80000000 gives
// INT32_MIN and 0xFFFFFFFF gives -1. Leading zeros do not count toward the limit (0x0000000010
// gives 16), but a value above 32 bits gives the default, and so does a sign before the prefix.
INSTANTIATE_TEST_SUITE_P(
    Hexadecimal, IniParseInteger,
    ::testing::Values(IntegerCase{"0x10", 16}, IntegerCase{"0X1f", 31},
                      IntegerCase{"0x7FFFFFFF", std::numeric_limits<std::int32_t>::max()},
                      IntegerCase{"0x80000000", std::numeric_limits<std::int32_t>::min()},
                      IntegerCase{"0xFFFFFFFF", -1}, IntegerCase{"0x0000000010", 16},
                      IntegerCase{"0x100000000", kDef}, IntegerCase{"0x", kDef},
                      IntegerCase{"0X", kDef}, IntegerCase{"0xg1", kDef}, IntegerCase{"0x-1", kDef},
                      IntegerCase{"0x1 ", kDef}, IntegerCase{"x10", kDef},
                      IntegerCase{"-0x10", kDef}));

// readInteger and writeInteger go through readString and writeStrings.
class MemoryIni : public IniFile {
public:
    // A missing section or key gives def; a key that is present but empty gives "", not def.
    std::string readString(const std::string& section, const std::string& key,
                           const std::string& def) const override {
        return iniLookup(bytes, section, key).value_or(def);
    }
    void writeStrings(const std::string& section, const IniValues& values) override {
        // Pairs are applied one at a time and in order, each replace working on the bytes the
        // previous one left.
        for (const auto& [key, value] : values) bytes = iniReplace(bytes, section, key, value);
    }
    std::string path() const override { return "/dossier/perso.ini"; }

    std::string bytes;
};

// "neg= -3 " gives -3 because the lookup trims the value before it is parsed, even though
// iniParseInteger alone rejects " 5". An empty value, a bad value and a missing key all give the
// default 99.
TEST(IniFileIntegers, ReadParsesTheTextOrGivesTheDefault) {
    MemoryIni ini;
    ini.bytes = "[s]\nhex=0x10\nempty=\nbad=12abc\nneg= -3 \n";
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"hex", 16}, {"empty", 99}, {"bad", 99}, {"neg", -3}, {"missing", 99}};
    for (const auto& [key, expected] : cases) {
        EXPECT_EQ(ini.readInteger("s", key, 99), expected) << key;
    }
    EXPECT_EQ(ini.readInteger("nosection", "hex", 99), 99);
}

// Writing to empty bytes creates the section with CR LF line endings. The second write replaces
// the value in place, so the file still holds one key, and 0x7FFFFFFF is written back as signed
// decimal.
TEST(IniFileIntegers, WriteIsSignedDecimal) {
    MemoryIni ini;
    ini.writeInteger("s", "k", std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(ini.bytes, "[s]\r\nk=-2147483648\r\n");
    EXPECT_EQ(ini.readInteger("s", "k", 0), std::numeric_limits<std::int32_t>::min());
    ini.writeInteger("s", "k", 0x7FFFFFFF);
    EXPECT_EQ(ini.bytes, "[s]\r\nk=2147483647\r\n");
}

// The message carries the path it was built with, in French.
TEST(IniWriteError, NamesTheFile) {
    EXPECT_STREQ(IniWriteError("/dossier/perso.ini").what(),
                 "Impossible d'écrire dans /dossier/perso.ini");
}

}  // namespace
}  // namespace ulz
