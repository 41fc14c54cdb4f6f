// Cuts the control connection's byte stream into FTP replies.
#include "core/transfer/ftp_reply.h"

namespace ulz {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The code a line begins with ("550 ...", "150-..." or a bare "226"), 0 when
// it does not begin with one. RFC 959 codes begin with 1 to 5.
int leadingCode(std::string_view line) {
    if (line.size() < 3 || line[0] < '1' || line[0] > '5' || !isDigit(line[1]) ||
        !isDigit(line[2])) {
        return 0;
    }
    if (line.size() > 3 && line[3] != ' ' && line[3] != '-') return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

}  // namespace

std::vector<FtpReply> FtpReplyParser::feed(std::string_view bytes) {
    std::vector<FtpReply> out;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        line_.append(piece.substr(0, kMaxLineBytes - line_.size()));
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
        endLine(out);
    }
    return out;
}

void FtpReplyParser::endLine(std::vector<FtpReply>& out) {
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    const int code = leadingCode(line_);
    if (openCode_ == 0) {
        if (code != 0 && line_.size() > 3 && line_[3] == '-') {
            openCode_ = code;
        } else if (code != 0) {
            out.push_back(FtpReply{code, line_});
        }
    } else if (code == openCode_ && (line_.size() == 3 || line_[3] == ' ')) {
        // Only "<same code><space>" (or the bare code) ends a multi-line
        // reply; lines between may begin with anything, other codes and
        // "<same code>-" included.
        out.push_back(FtpReply{code, line_});
        openCode_ = 0;
    }
    line_.clear();
}

}  // namespace ulz
