// The URL of a file on an FTP server, and the checks that keep outside text
// (a host, a file name) from reaching the server as anything else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/transfer/ftp_failure.h"

namespace ulz {

// Why a transfer of `remoteName` from `host`:`port` cannot even be asked
// for, or nothing when it can. A name must not be empty (an empty one would
// list the server's folder) and must hold no control character (a line end
// would smuggle in a command). A host is a name, an IPv4 address or an IPv6
// address (bare or in brackets, with an optional zone).
std::optional<FtpFailureCause> ftpTargetProblem(std::string_view host, int port,
                                                std::string_view remoteName);

// A name, an IPv4 address or an IPv6 address (bare or in brackets, with an
// optional zone), as ftpTargetProblem accepts it.
bool isValidServerHost(std::string_view host);

// "ftp://host:port/folder/name" with the name percent-escaped whole, so that
// it reaches the server as one argument; an IPv6 host goes in brackets. The
// folder, from the log-in folder, begins and ends with '/' and keeps its
// escapes as written (see ServerEntry::path). Only for a target without
// problem.
std::string ftpUrl(std::string_view host, int port, std::string_view remoteName,
                   std::string_view folder = "/");

}  // namespace ulz
