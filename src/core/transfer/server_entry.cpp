// Parses the server entries of the test transfers.
#include "core/transfer/server_entry.h"

#include <optional>

#include "core/transfer/ftp_url.h"

namespace ulz {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Where "://" follows a scheme name at the start, if it does.
std::optional<std::size_t> schemeEnd(std::string_view entry) {
    const std::size_t end = entry.find("://");
    if (end == std::string_view::npos || end == 0 || !isAlpha(entry[0])) return std::nullopt;
    for (const char c : entry.substr(0, end)) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    return end;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// %XX escapes undone; nothing when an escape is malformed or the result holds
// a control character (which could end a protocol line).
std::optional<std::string> unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return std::nullopt;
        out += c;
    }
    return out;
}

// A path of unreserved characters, sub-delimiters, ':', '@', '/' and
// well-formed escapes (RFC 3986), beginning with '/'.
bool isValidPath(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '%') {
            if (i + 2 >= path.size() || hexValue(path[i + 1]) < 0 || hexValue(path[i + 2]) < 0) {
                return false;
            }
            i += 2;
            continue;
        }
        if (isUnreserved(c) || c == '/' || c == ':' || c == '@') continue;
        if (std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos) continue;
        return false;
    }
    return true;
}

struct UrlParts {
    std::string_view scheme, userinfo, hostAndPort, path;
    bool hasUserinfo = false;
    // A query or a fragment follows the path.
    bool hasRest = false;
};

UrlParts splitUrl(std::string_view entry, std::size_t schemeLength) {
    UrlParts parts;
    parts.scheme = entry.substr(0, schemeLength);
    std::string_view rest = entry.substr(schemeLength + 3);
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        parts.userinfo = authority.substr(0, at);
        parts.hasUserinfo = true;
        authority = authority.substr(at + 1);
    }
    parts.hostAndPort = authority;
    const std::size_t restStart = rest.find_first_of("?#");
    parts.path = rest.substr(0, restStart);
    parts.hasRest = restStart != std::string_view::npos;
    return parts;
}

int defaultPort(ServerScheme scheme) {
    switch (scheme) {
        case ServerScheme::Http:
            return 80;
        case ServerScheme::Https:
            return 443;
        case ServerScheme::Ftp:
            break;
    }
    return 21;
}

const char* schemeName(ServerScheme scheme) {
    switch (scheme) {
        case ServerScheme::Http:
            return "http";
        case ServerScheme::Https:
            return "https";
        case ServerScheme::Ftp:
            break;
    }
    return "ftp";
}

// "scheme://host:port" with an IPv6 host in brackets, its zone's '%' escaped.
std::string origin(const ServerEntry& entry) {
    std::string text = std::string(schemeName(entry.scheme)) + "://";
    if (entry.host.find(':') != std::string::npos) {
        text += '[';
        for (const char c : entry.host) {
            text += c == '%' ? std::string_view("%25") : std::string_view(&c, 1);
        }
        text += ']';
    } else {
        text += entry.host;
    }
    return text + ':' + std::to_string(entry.port);
}

}  // namespace

std::variant<ServerEntry, FtpFailureCause> parseServerEntry(std::string_view entry, int port) {
    ServerEntry parsed;
    const std::optional<std::size_t> end = schemeEnd(entry);
    if (!end) {
        if (!isValidServerHost(entry)) return FtpFailureCause::InvalidHost;
        if (port < 1 || port > 65535) return FtpFailureCause::InvalidPort;
        const bool bracketed = entry.size() >= 2 && entry.front() == '[';
        parsed.host = bracketed ? entry.substr(1, entry.size() - 2) : entry;
        parsed.port = port;
        return parsed;
    }
    parsed.url = true;
    const UrlParts parts = splitUrl(entry, *end);
    const std::string scheme = lowered(parts.scheme);
    if (scheme == "http") {
        parsed.scheme = ServerScheme::Http;
    } else if (scheme == "https") {
        parsed.scheme = ServerScheme::Https;
    } else if (scheme == "ftp") {
        parsed.scheme = ServerScheme::Ftp;
    } else {
        return FtpFailureCause::UnsupportedScheme;
    }
    if (parts.hasRest) return FtpFailureCause::InvalidUrl;

    if (parts.hasUserinfo) {
        // An FTP entry logs in as anonymous: its credentials would go unused.
        if (parsed.scheme == ServerScheme::Ftp) return FtpFailureCause::InvalidUrl;
        const std::size_t colon = parts.userinfo.find(':');
        const auto user = unescaped(parts.userinfo.substr(0, colon));
        const auto password = colon == std::string_view::npos
                                  ? std::optional<std::string>(std::string())
                                  : unescaped(parts.userinfo.substr(colon + 1));
        if (!user || !password || user->empty()) return FtpFailureCause::InvalidUrl;
        parsed.user = *user;
        parsed.password = *password;
    }

    std::string_view host = parts.hostAndPort;
    std::string_view portText;
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return FtpFailureCause::InvalidHost;
        const std::string_view after = host.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) return FtpFailureCause::InvalidHost;
        portText = after.empty() ? after : after.substr(1);
        host = host.substr(0, close + 1);
    } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        portText = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    std::string bare(host);
    if (bare.starts_with('[')) {
        bare = bare.substr(1, bare.size() - 2);
        // A zone is written "%25" in a URL (RFC 6874).
        if (const std::size_t zone = bare.find("%25"); zone != std::string::npos) {
            bare.replace(zone, 3, "%");
        }
        if (bare.find(':') == std::string::npos) return FtpFailureCause::InvalidHost;
    }
    if (!isValidServerHost(bare)) return FtpFailureCause::InvalidHost;
    parsed.host = bare;

    parsed.port = defaultPort(parsed.scheme);
    if (!portText.empty()) {
        if (portText.size() > 5) return FtpFailureCause::InvalidPort;
        int value = 0;
        for (const char c : portText) {
            if (!isDigit(c)) return FtpFailureCause::InvalidPort;
            value = value * 10 + (c - '0');
        }
        if (value < 1 || value > 65535) return FtpFailureCause::InvalidPort;
        parsed.port = value;
    }

    std::string path(parts.path.empty() ? "/" : parts.path);
    if (!isValidPath(path)) return FtpFailureCause::InvalidUrl;
    // An FTP folder goes to the server in its commands: unescaped, it must
    // hold no line end or other control character.
    if (parsed.scheme == ServerScheme::Ftp && !unescaped(path)) return FtpFailureCause::InvalidUrl;
    if (!path.ends_with('/')) path += '/';
    parsed.path = path;
    return parsed;
}

std::string serverEntryText(std::string_view entry, int port) {
    const std::optional<std::size_t> end = schemeEnd(entry);
    if (!end) {
        if (entry.find("://") == std::string_view::npos) return hostAndPort(entry, port);
        return printableText(entryWithoutCredentials(entry), kMaxReplyChars);
    }
    const auto parsed = parseServerEntry(entry, port);
    if (const auto* ok = std::get_if<ServerEntry>(&parsed)) {
        return printableText(origin(*ok) + ok->path, kMaxReplyChars);
    }
    const UrlParts parts = splitUrl(entry, *end);
    std::string shown(parts.scheme);
    shown += "://";
    shown += parts.hostAndPort;
    shown += parts.path;
    return printableText(shown, kMaxReplyChars);
}

std::string entryWithoutCredentials(std::string_view entry) {
    // Any "://", even after no scheme at all: whatever looks like a user
    // name and a password stays out.
    const std::size_t end = entry.find("://");
    if (end == std::string_view::npos) return std::string(entry);
    const std::size_t authority = end + 3;
    const std::size_t authorityEnd = entry.find_first_of("/?#", authority);
    const std::size_t at = entry.substr(0, authorityEnd).rfind('@');
    if (at == std::string_view::npos || at < authority) return std::string(entry);
    return std::string(entry.substr(0, authority)) + std::string(entry.substr(at + 1));
}

std::string ftpCommandPath(std::string_view folder, std::string_view remoteName) {
    std::string path = unescaped(folder).value_or("/");
    if (path.starts_with('/')) path.erase(0, 1);
    return path + std::string(remoteName);
}

std::string httpFileUrl(const ServerEntry& entry, std::string_view remoteName) {
    std::string url = origin(entry) + entry.path;
    for (const char c : remoteName) {
        if (isUnreserved(c)) {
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
