// The French message of a failed FTP transfer: what was being moved, between
// which machines, and why it failed, in words or in the server's own reply.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/common/address_family.h"

namespace ulz {

enum class FtpDirection { Download, Upload };

enum class FtpFailureCause {
    ServerReply,      // the server's reply line says why
    UnexpectedReply,  // the server answered, but not as expected
    EmptyRemoteName,
    InvalidRemoteName,  // a control character in the name
    InvalidHost,
    InvalidPort,
    HostNotFound,
    NoAddressOfFamily,  // the host has addresses, none of the chosen IP version
    ConnectFailed,      // the system's reason in the detail, when known
    ConnectAndLoginTimeout,
    DataConnectionTimeout,
    SilentDataTimeout,
    // Bytes moved, but under the floor (slowRateFloor) for its time (timeout).
    SlowTransfer,
    FinalReplyTimeout,
    ConnectionLost,
    ActiveModeFailed,  // no listening socket for the data connection
    // In active mode the server did not open the data connection towards
    // this machine: it refused the announced address or could not reach it
    // (the reply, if any, in serverReply), or it never came (the limit in
    // timeout). A home router or a firewall in the way is the usual cause.
    ActiveDataConnectionFailed,
    // In passive mode the data connection to the port the server announced
    // could not be made; the system's reason in the detail, when known.
    PassiveDataConnectionFailed,
    LocalRemoveFailed,
    LocalCreateFailed,
    LocalWriteFailed,
    LocalOpenFailed,
    LocalNotRegular,
    LocalNotOwned,
    LocalReadFailed,
    CurlUnavailable,  // libcurl missing or unusable; the detail says how
    // Server entries written as URLs, and HTTP(S).
    InvalidUrl,
    UnsupportedScheme,  // not ftp, http or https
    ConnectTimeout,     // no connection (and TLS session) in time; no log-in in HTTP
    ResponseTimeout,    // the request went, no response came in time
    TooManyRedirects,
    RedirectRefused,  // towards another scheme than the entry's, or https to http
    CertificateRefused,
    TlsFailed,
    CaFileUnusable,  // the CA bundle of the settings; the system's reason in the detail
    // The server answered with success before it had taken the whole body
    // (bodyTaken of bodySize bytes; its status line in serverReply).
    BodyCutShort,
    Internal,  // anything else; the detail says what
};

struct FtpFailure {
    FtpDirection direction = FtpDirection::Download;
    std::string remoteName;
    std::string localName;
    std::string host;
    int port = 21;
    FtpFailureCause cause = FtpFailureCause::Internal;
    // The server's reply line, as received, for the reply causes.
    std::string serverReply;
    // The system's reason in French (see systemErrorText), for the local
    // causes, ConnectFailed, CurlUnavailable and Internal; may be empty.
    std::string systemDetail;
    // The limit that ran out, for the time-out causes.
    std::chrono::milliseconds timeout{};
    // Bytes a second that SlowTransfer's data stayed under.
    std::int64_t slowRateFloor = 0;
    // For BodyCutShort: what the server took of the body, and its size.
    std::int64_t bodyTaken = 0;
    std::int64_t bodySize = 0;
    // How the message names the server when not by host and port: the
    // entry's URL (see serverEntryText).
    std::string server;
    // The IP version chosen, for NoAddressOfFamily.
    AddressFamily family = AddressFamily::Auto;
};

// The option of the options window that avoids active mode's data connection.
inline constexpr const char* kPassiveCaption = "Mode passif (box, pare-feu)";
// The same choice without a window (ulz): the line of perso.ini's [perso].
inline constexpr const char* kPassiveKeyLine = "passif=1";
// Redirections an HTTP(S) transfer follows at most.
inline constexpr int kMaxRedirects = 3;

// The server's reply line is cut to this many characters in a message.
inline constexpr std::size_t kMaxReplyChars = 200;

// E.g. "Échec du téléchargement de fic4M depuis 10.0.0.2:21 : 550 Fichier
// introuvable". Text from outside (names, the reply) is made printable.
std::string ftpFailureText(const FtpFailure& failure);

// Outside bytes made fit for a message: a control character becomes a blank,
// a byte that is not part of well-formed UTF-8 becomes '?', and the text is
// cut after `maxChars` characters, never inside one.
std::string printableText(std::string_view bytes, std::size_t maxChars);

// A French reason for an errno value, e.g. "permission refusée"; one the
// table does not know reads "erreur système <n>".
std::string systemErrorText(int error);

// "10.0.0.2:21", or "[::1]:21" for an IPv6 address.
std::string hostAndPort(std::string_view host, int port);

}  // namespace ulz
