// A server entry of config.ini's [ftpserv]: a bare host, reached by FTP on the
// port of its own key, or a URL (ftp://, http://, https://) that carries its
// port. Checked here, before anything goes on the network.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/transfer/ftp_failure.h"

namespace ulz {

enum class ServerScheme { Ftp, Http, Https };

struct ServerEntry {
    ServerScheme scheme = ServerScheme::Ftp;
    // A name, an IPv4 address, or an IPv6 address without brackets.
    std::string host;
    int port = 21;
    // Where the test files lie and the uploads go, beginning and ending with
    // '/', its escapes kept as written: for ftp, a folder from the log-in
    // folder ("/incoming/"). "/" for a bare host.
    std::string path = "/";
    // From the URL's "user:password@", unescaped; empty when none.
    std::string user;
    std::string password;
    // Written as a URL (messages then show it as one).
    bool url = false;
};

// Parses `entry`; `port` (the port key's value) serves a bare host only.
// A URL's own port defaults to 21, 80 or 443. Fails with InvalidUrl,
// UnsupportedScheme, InvalidHost or InvalidPort.
std::variant<ServerEntry, FtpFailureCause> parseServerEntry(std::string_view entry, int port);

// How a message names the server: "10.0.0.2:21" for a bare host, else the
// URL without its credentials, query or fragment, e.g. "http://10.0.0.2:80/files/".
std::string serverEntryText(std::string_view entry, int port);

// The entry as written, less the "user:password@" of a URL: how a report,
// which may be saved and passed on, names the server.
std::string entryWithoutCredentials(std::string_view entry);

// `remoteName` in `folder` (an ftp entry's path) as an FTP command names it
// from the log-in folder: "incoming/upload" for "/incoming/" and "upload".
std::string ftpCommandPath(std::string_view folder, std::string_view remoteName);

// The URL of `remoteName` under an http or https entry: its path followed by
// the name, escaped whole (a '/' in it too), so the name stays one segment.
std::string httpFileUrl(const ServerEntry& entry, std::string_view remoteName);

}  // namespace ulz
