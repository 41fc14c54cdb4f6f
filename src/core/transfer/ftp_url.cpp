// Checks and builds the URLs of the test transfers.
#include "core/transfer/ftp_url.h"

#include "core/common/cp1252.h"

namespace ulz {
namespace {

constexpr std::size_t kMaxHostBytes = 253;

bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Without its brackets, if it has both.
std::string_view unbracketed(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

bool isIpv6Literal(std::string_view host) {
    const std::size_t percent = host.find('%');
    const std::string_view address = host.substr(0, percent);
    if (address.find(':') == std::string_view::npos) return false;
    for (const char c : address) {
        if (!isHex(c) && c != ':' && c != '.') return false;
    }
    if (percent == std::string_view::npos) return true;
    const std::string_view zone = host.substr(percent + 1);
    if (zone.empty()) return false;
    for (const char c : zone) {
        if (!isAsciiAlnum(c) && c != '-' && c != '_' && c != '.') return false;
    }
    return true;
}

// A host name or an IPv4 address; names outside ASCII go to the resolver as
// UTF-8, which turns them into their ASCII form.
bool isHostName(std::string_view host) {
    if (!isValidUtf8(host)) return false;
    for (const char c : host) {
        if (static_cast<unsigned char>(c) >= 0x80) continue;
        if (!isAsciiAlnum(c) && c != '-' && c != '.' && c != '_') return false;
    }
    return true;
}

}  // namespace

bool isValidServerHost(std::string_view host) {
    const std::string_view bare = unbracketed(host);
    const bool bracketed = bare.size() != host.size();
    return !bare.empty() && bare.size() <= kMaxHostBytes &&
           (isIpv6Literal(bare) || (!bracketed && isHostName(bare)));
}

std::optional<FtpFailureCause> ftpTargetProblem(std::string_view host, int port,
                                                std::string_view remoteName) {
    if (remoteName.empty()) return FtpFailureCause::EmptyRemoteName;
    for (const char c : remoteName) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return FtpFailureCause::InvalidRemoteName;
    }
    if (!isValidServerHost(host)) return FtpFailureCause::InvalidHost;
    if (port < 1 || port > 65535) return FtpFailureCause::InvalidPort;
    return std::nullopt;
}

std::string ftpUrl(std::string_view host, int port, std::string_view remoteName,
                   std::string_view folder) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string url = "ftp://";
    const std::string_view bare = unbracketed(host);
    if (isIpv6Literal(bare)) {
        url += '[';
        for (const char c : bare) {
            // The zone's '%' is escaped in a URL (RFC 6874).
            url += c == '%' ? std::string_view("%25") : std::string_view(&c, 1);
        }
        url += ']';
    } else {
        url += bare;
    }
    url += ':' + std::to_string(port);
    url += folder;
    for (const char c : remoteName) {
        if (isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            url += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            url += '%';
            url += kHexDigits[byte >> 4];
            url += kHexDigits[byte & 0x0F];
        }
    }
    return url;
}

}  // namespace ulz
