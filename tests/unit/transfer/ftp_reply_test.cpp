/*
 * Feeds FTP control-channel bytes to FtpReplyParser and checks the complete replies it returns,
 * each as its code and last line without the line end. Each table case runs once as a single feed
 * and once a byte at a time. Both runs must match, so the parser has to keep partial lines and
 * open multi-line replies between feed calls.
 */
#include "core/transfer/ftp_reply.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace ulz {

// Lets gtest print a mismatched reply as its code and quoted line instead of raw bytes.
void PrintTo(const FtpReply& reply, std::ostream* os) {
    *os << reply.code << " \"" << reply.lastLine << "\"";
}

namespace {

struct ReplyCase {
    const char* name;
    std::string input;
    std::vector<FtpReply> expected;
};

const ReplyCase kReplyCases[] = {
    {"single line", "220 ready\r\n", {{220, "220 ready"}}},
    {"bare line feed", "230 Login successful.\n", {{230, "230 Login successful."}}},
    {"bare code", "226\r\n", {{226, "226"}}},
    {"several replies",
     "331 send password\r\n230 ok\r\n",
     {{331, "331 send password"}, {230, "230 ok"}}},
    {"multi-line reply gives its last line",
     "230-Welcome\r\n230-to this server\r\n230 Logged in\r\n",
     {{230, "230 Logged in"}}},
    {"inner lines may look like other replies",
     "150-Opening\r\n226 not the end\r\n 150 indented\r\n150-still open\r\n150 Opening now\r\n",
     {{150, "150 Opening now"}}},
    {"bare code ends a multi-line reply", "211-Features\r\n EPRT\r\n211\r\n", {{211, "211"}}},
    {"text before the first reply is skipped",
     "hello\r\n\r\n600 no such class\r\n099 neither\r\n22 short\r\n2200 long\r\n220 ready\r\n",
     {{220, "220 ready"}}},
    {"unfinished multi-line reply gives nothing", "150-Opening\r\n150-more\r\n", {}},
    {"unfinished line gives nothing", "550 No such file", {}},
    {"bytes after the reply line end stay for later", "421 bye\r\n226 Tra", {{421, "421 bye"}}},
    {"only the last carriage return is a line end", "550 a\rb\r\r\n", {{550, "550 a\rb\r"}}},
    {"raw bytes are kept",
     std::string("550 \xFF\x00z\r\n", 9),
     {{550, std::string("550 \xFF\x00z", 7)}}},
};

class FtpReplyCases : public ::testing::TestWithParam<ReplyCase> {};

// A reply split across feeds must come out only once, at the call that completes it, and the
// bytewise run collects replies over all calls.
TEST_P(FtpReplyCases, WholeAndByteByByteGiveTheSameReplies) {
    const ReplyCase& c = GetParam();
    FtpReplyParser whole;
    EXPECT_EQ(whole.feed(c.input), c.expected);

    FtpReplyParser bytewise;
    std::vector<FtpReply> got;
    for (const char byte : c.input) {
        for (FtpReply& r : bytewise.feed(std::string(1, byte))) got.push_back(std::move(r));
    }
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, FtpReplyCases, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // descriptive names with spaces are mapped here.
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

// A line longer than kMaxLineBytes keeps only its first kMaxLineBytes bytes. The rest of that line
// is dropped up to its line end, and the next reply still parses.
TEST(FtpReply, ALongLineIsCutAndTheParserGoesOn) {
    FtpReplyParser parser;
    const std::string longLine = "550 " + std::string(3 * FtpReplyParser::kMaxLineBytes, 'x');
    const auto replies = parser.feed(longLine + "\r\n226 done\r\n");
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].code, 550);
    EXPECT_EQ(replies[0].lastLine, longLine.substr(0, FtpReplyParser::kMaxLineBytes));
    EXPECT_EQ(replies[1], (FtpReply{226, "226 done"}));
}

}  // namespace
}  // namespace ulz
