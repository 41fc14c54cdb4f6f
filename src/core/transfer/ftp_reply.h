// Replies of an FTP server, cut out of what arrives on the control
// connection: one code per reply, multi-line replies taken whole (RFC 959).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ulz {

struct FtpReply {
    int code = 0;  // 100 to 599
    // The reply's last line without its line end, code included, e.g.
    // "550 No such file."; raw server bytes, cut to kMaxLineBytes.
    std::string lastLine;

    bool operator==(const FtpReply&) const = default;
};

class FtpReplyParser {
public:
    // Longest line kept; the rest of a longer line is dropped, so that a
    // server cannot make the parser hold an unbounded amount of text.
    static constexpr std::size_t kMaxLineBytes = 1024;

    // Takes the next bytes from the server, cut anywhere, and returns the
    // replies they complete, in order. Lines end at LF (a CR before it is
    // dropped). A line outside a reply that does not begin with a reply code
    // is not a reply and is skipped.
    std::vector<FtpReply> feed(std::string_view bytes);

private:
    void endLine(std::vector<FtpReply>& out);

    std::string line_;
    // The code of the multi-line reply under way ("150-..."), 0 outside one.
    int openCode_ = 0;
};

}  // namespace ulz
