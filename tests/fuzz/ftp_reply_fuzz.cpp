// Fuzz target for what an FTP server sends on the control connection: the
// input is the server's bytes. Beyond not crashing, it checks that the replies
// do not depend on how the bytes are cut, that each reply is well formed, and
// that a message built from a reply line is short, printable UTF-8. The same
// bytes also serve as a remote file name, whose URL must stay one plain path.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/cp1252.h"
#include "core/transfer/ftp_failure.h"
#include "core/transfer/ftp_reply.h"
#include "core/transfer/ftp_url.h"

#define FTP_FUZZ_CHECK(cond)                                                                \
    do {                                                                                    \
        if (!(cond)) {                                                                      \
            std::fprintf(stderr, "ftp_reply_fuzz: check failed at line %d: %s\n", __LINE__, \
                         #cond);                                                            \
            std::abort();                                                                   \
        }                                                                                   \
    } while (0)

namespace {

std::size_t countChars(std::string_view utf8) {
    std::size_t n = 0;
    for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

bool hasControl(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

// Feeds the bytes in pieces whose sizes come from the bytes themselves.
std::vector<ulz::FtpReply> feedInPieces(std::string_view bytes) {
    ulz::FtpReplyParser parser;
    std::vector<ulz::FtpReply> replies;
    std::size_t step = bytes.empty() ? 1 : static_cast<unsigned char>(bytes[0]) % 17 + 1;
    while (!bytes.empty()) {
        const std::size_t n = std::min(step, bytes.size());
        for (auto& r : parser.feed(bytes.substr(0, n))) replies.push_back(std::move(r));
        step = static_cast<unsigned char>(bytes[n - 1]) % 17 + 1;
        bytes.remove_prefix(n);
    }
    return replies;
}

void checkReply(const ulz::FtpReply& reply) {
    FTP_FUZZ_CHECK(reply.code >= 100 && reply.code <= 599);
    const std::string& line = reply.lastLine;
    FTP_FUZZ_CHECK(line.size() >= 3 && line.size() <= ulz::FtpReplyParser::kMaxLineBytes);
    FTP_FUZZ_CHECK(line.substr(0, 3) == std::to_string(reply.code));
    FTP_FUZZ_CHECK(line.size() == 3 || line[3] == ' ');
    FTP_FUZZ_CHECK(line.find('\n') == std::string::npos);

    ulz::FtpFailure failure;
    failure.cause = ulz::FtpFailureCause::ServerReply;
    failure.remoteName = "fic4M";
    failure.host = "127.0.0.1";
    failure.serverReply = line;
    const std::string text = ulz::ftpFailureText(failure);
    FTP_FUZZ_CHECK(ulz::isValidUtf8(text));
    FTP_FUZZ_CHECK(!hasControl(text));
    const std::string shown = ulz::printableText(line, ulz::kMaxReplyChars);
    FTP_FUZZ_CHECK(countChars(shown) <= ulz::kMaxReplyChars);
    FTP_FUZZ_CHECK(text.ends_with(" : " + shown));
}

void checkUrl(std::string_view name) {
    if (ulz::ftpTargetProblem("127.0.0.1", 21, name)) return;
    const std::string url = ulz::ftpUrl("127.0.0.1", 21, name);
    const std::string_view prefix = "ftp://127.0.0.1:21/";
    FTP_FUZZ_CHECK(url.starts_with(prefix));
    for (const char c : std::string_view(url).substr(prefix.size())) {
        // Only unreserved characters and escapes: no second path part, no
        // query, no type suffix, nothing the server could read as a command.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '%';
        FTP_FUZZ_CHECK(plain);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ulz::FtpReplyParser whole;
    const std::vector<ulz::FtpReply> replies = whole.feed(bytes);
    FTP_FUZZ_CHECK(feedInPieces(bytes) == replies);
    for (const ulz::FtpReply& reply : replies) checkReply(reply);
    checkUrl(bytes);
    return 0;
}
