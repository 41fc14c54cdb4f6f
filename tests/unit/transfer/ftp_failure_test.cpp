/*
 * Checks the French text that ftpFailureText builds from an FtpFailure record. The text is a head
 * naming the direction, the remote file and the server, then a tail chosen by the cause and filled
 * from the reply, timeout, rate floor, byte counts or system detail. The helpers build a base
 * download or upload record and let one lambda change a copy, so each table row differs from the
 * base only in the fields its cause reads. Further tests cover URL servers, IPv6 bracketing in
 * hostAndPort, and printableText, which turns control characters into spaces and bad UTF-8 bytes
 * into '?', then cuts by character count.
 */
#include "core/transfer/ftp_failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "core/common/cp1252.h"

namespace ulz {
namespace {

using namespace std::chrono_literals;

FtpFailure download(FtpFailureCause cause) {
    FtpFailure f;
    f.direction = FtpDirection::Download;
    f.remoteName = "fic4M";
    f.localName = "testdown.tmp";
    f.host = "10.0.0.2";
    f.port = 21;
    f.cause = cause;
    return f;
}

// Starts from the download base, so host, port and cause stay the same, and swaps only the
// direction and the two names; the head then reads "envoi de upload vers" instead of
// "téléchargement de fic4M depuis".
FtpFailure upload(FtpFailureCause cause) {
    FtpFailure f = download(cause);
    f.direction = FtpDirection::Upload;
    f.remoteName = "upload";
    f.localName = "testup.tmp";
    return f;
}

// Takes the record by value, so the lambda edits a copy and the base helpers stay reusable; the
// captureless lambdas in the tables convert to this plain function pointer.
FtpFailure with(FtpFailure f, void (*change)(FtpFailure&)) {
    change(f);
    return f;
}

// Holds only the tail of the message; the loop that checks the rows prepends the head that matches
// the failure's direction.
struct TextCase {
    FtpFailure failure;
    const char* expected;
};

TEST(FtpFailureText, SaysWhatFailedWhereAndWhy) {
    constexpr auto kDown = "Échec du téléchargement de fic4M depuis 10.0.0.2:21 : ";
    constexpr auto kUp = "Échec de l'envoi de upload vers 10.0.0.2:21 : ";
    using C = FtpFailureCause;
    // Timeouts show in seconds with a decimal comma: 1500ms gives "1,5 s" and 250ms gives "0,25
    // s". A ConnectFailed without a system detail drops the parenthesis completely.
    const TextCase cases[] = {
        {with(download(C::ServerReply),
              [](FtpFailure& f) { f.serverReply = "550 Fichier introuvable"; }),
         "550 Fichier introuvable"},
        {with(upload(C::ServerReply),
              [](FtpFailure& f) { f.serverReply = "553 Could not create file."; }),
         "553 Could not create file."},
        {with(download(C::UnexpectedReply), [](FtpFailure& f) { f.serverReply = "200 what?"; }),
         "réponse inattendue du serveur : 200 what?"},
        {download(C::EmptyRemoteName), "nom de fichier distant vide"},
        {download(C::HostNotFound), "serveur introuvable"},
        {with(download(C::NoAddressOfFamily),
              [](FtpFailure& f) { f.family = AddressFamily::IPv6; }),
         "pas d'adresse IPv6 (Options > Configurer : Adresses IP)"},
        {with(download(C::ConnectFailed),
              [](FtpFailure& f) { f.systemDetail = systemErrorText(ECONNREFUSED); }),
         "connexion impossible (connexion refusée)"},
        {download(C::ConnectFailed), "connexion impossible"},
        {with(download(C::ConnectAndLoginTimeout), [](FtpFailure& f) { f.timeout = 15s; }),
         "pas de connexion ni d'identification en 15 s"},
        {with(upload(C::DataConnectionTimeout), [](FtpFailure& f) { f.timeout = 30s; }),
         "le serveur n'a pas ouvert la connexion de données en 30 s"},
        {with(download(C::SilentDataTimeout), [](FtpFailure& f) { f.timeout = 2s; }),
         "aucun octet n'a circulé pendant 2 s"},
        {with(upload(C::FinalReplyTimeout), [](FtpFailure& f) { f.timeout = 1500ms; }),
         "pas de réponse finale du serveur en 1,5 s"},
        {with(download(C::SilentDataTimeout), [](FtpFailure& f) { f.timeout = 250ms; }),
         "aucun octet n'a circulé pendant 0,25 s"},
        {with(download(C::SlowTransfer),
              [](FtpFailure& f) {
                  // A floor of 1024 bytes/s shows as "1 ko/s", while the 500 in the upload case
                  // below stays in "octets/s".
                  f.timeout = 30s;
                  f.slowRateFloor = 1024;
              }),
         "débit inférieur à 1 ko/s pendant 30 s"},
        {with(upload(C::BodyCutShort),
              [](FtpFailure& f) {
                  // Both counts are printed as raw byte numbers, and the server reply goes in
                  // parentheses at the end.
                  f.bodyTaken = 98304;
                  f.bodySize = 1024000;
                  f.serverReply = "HTTP/1.1 200 OK";
              }),
         "le serveur n'a pris que 98304 octets sur 1024000 avant de répondre (HTTP/1.1 200 OK)"},
        {with(upload(C::SlowTransfer),
              [](FtpFailure& f) {
                  f.timeout = 1500ms;
                  f.slowRateFloor = 500;
              }),
         "débit inférieur à 500 octets/s pendant 1,5 s"},
        {download(C::ConnectionLost), "connexion perdue"},
        {with(download(C::ActiveDataConnectionFailed),
              [](FtpFailure& f) {
                  // When a reply is set, the text quotes it and leaves out the "en 30 s" clause.
                  // The upload case further down has only a timeout and does get that clause.
                  f.serverReply = "501 Rejected data connection to foreign address 10.0.1.5:40000.";
                  f.timeout = 30s;  // the reply says more than the limit
              }),
         "le serveur n'a pas pu ouvrir la connexion de données vers ce poste (501 Rejected data "
         "connection to foreign address 10.0.1.5:40000.) ; derrière une box ou un pare-feu, "
         "cochez « Mode passif (box, pare-feu) » dans la fenêtre Options (menu Options, "
         "Configurer), ou, sans fenêtre (ulz), mettez passif=1 dans la section [perso] de "
         "perso.ini"},
        {with(download(C::PassiveDataConnectionFailed),
              [](FtpFailure& f) { f.systemDetail = systemErrorText(ECONNREFUSED); }),
         "connexion de données impossible vers le port annoncé (mode passif, connexion refusée)"},
        {upload(C::PassiveDataConnectionFailed),
         "connexion de données impossible vers le port annoncé (mode passif)"},
        {with(upload(C::ActiveDataConnectionFailed), [](FtpFailure& f) { f.timeout = 30s; }),
         "le serveur n'a pas pu ouvrir la connexion de données vers ce poste en 30 s ; derrière "
         "une box ou un pare-feu, cochez « Mode passif (box, pare-feu) » dans la fenêtre Options "
         "(menu Options, Configurer), ou, sans fenêtre (ulz), mettez passif=1 dans la section "
         "[perso] de perso.ini"},
        {with(download(C::LocalCreateFailed),
              [](FtpFailure& f) { f.systemDetail = systemErrorText(EACCES); }),
         "impossible de créer testdown.tmp : permission refusée"},
        {with(download(C::LocalCreateFailed),
              [](FtpFailure& f) { f.systemDetail = systemErrorText(123456); }),
         "impossible de créer testdown.tmp : erreur système 123456"},
        {download(C::LocalWriteFailed), "impossible d'écrire dans testdown.tmp"},
        {upload(C::LocalNotRegular), "testup.tmp n'est pas un fichier ordinaire"},
        {with(download(C::CurlUnavailable),
              [](FtpFailure& f) {
                  // When a detail is set, the curl case shows that detail alone; without one, the
                  // next row gets the fixed "bibliothèque libcurl inutilisable".
                  f.systemDetail = "bibliothèque libcurl introuvable (libcurl.so.4)";
              }),
         "bibliothèque libcurl introuvable (libcurl.so.4)"},
        {upload(C::CurlUnavailable), "bibliothèque libcurl inutilisable"},
        {with(upload(C::Internal), [](FtpFailure& f) { f.systemDetail = "Out of memory"; }),
         "erreur interne (Out of memory)"},
    };
    // Picks the head by direction, so one table holds both download and upload rows.
    for (const TextCase& c : cases) {
        const char* head = c.failure.direction == FtpDirection::Download ? kDown : kUp;
        EXPECT_EQ(ftpFailureText(c.failure), std::string(head) + c.expected);
    }
}

// An HTTP(S) failure names the server by its URL, and the status line takes
// the place of the FTP reply.
TEST(FtpFailureText, NamesAUrlEntryAndItsStatusLine) {
    // The head shows the URL entry in the place of host:port, even though host and port are still
    // set in the record.
    constexpr auto kDown = "Échec du téléchargement de fic4M depuis https://h:443/files/ : ";
    using C = FtpFailureCause;
    const TextCase cases[] = {
        {with(download(C::ServerReply),
              [](FtpFailure& f) { f.serverReply = "HTTP/1.1 404 Not Found"; }),
         "HTTP/1.1 404 Not Found"},
        {download(C::InvalidUrl), "adresse de serveur invalide"},
        {download(C::UnsupportedScheme),
         "protocole non pris en charge (ftp, http ou https seulement)"},
        {with(download(C::ConnectTimeout), [](FtpFailure& f) { f.timeout = 15s; }),
         "pas de connexion au serveur en 15 s"},
        {with(download(C::ResponseTimeout), [](FtpFailure& f) { f.timeout = 30s; }),
         "pas de réponse du serveur en 30 s"},
        {download(C::TooManyRedirects), "plus de 3 redirections"},
        {download(C::RedirectRefused),
         "redirection refusée (vers un autre protocole, ou de https vers http)"},
        {download(C::CertificateRefused), "certificat du serveur refusé"},
        {download(C::TlsFailed), "échec de la connexion chiffrée"},
        {with(download(C::CaFileUnusable),
              [](FtpFailure& f) { f.systemDetail = systemErrorText(ENOENT); }),
         "fichier d'autorités de certification ([ftpserv] 30) inutilisable : fichier ou dossier "
         "introuvable"},
    };
    // Iterates by value so the server field can be set on a copy of each row before the text is
    // built.
    for (TextCase c : cases) {
        c.failure.server = "https://h:443/files/";
        EXPECT_EQ(ftpFailureText(c.failure), std::string(kDown) + c.expected);
    }
}

// A bare IPv6 literal gets brackets; a host that already has brackets, zone included, is not
// bracketed twice; a name is left as it is.
TEST(FtpFailureText, BracketsAnIpv6Host) {
    FtpFailure f = download(FtpFailureCause::ConnectionLost);
    f.host = "::1";
    f.port = 2121;
    EXPECT_EQ(ftpFailureText(f),
              "Échec du téléchargement de fic4M depuis [::1]:2121 : connexion perdue");
    EXPECT_EQ(hostAndPort("[fe80::1%eth0]", 21), "[fe80::1%eth0]:21");
    EXPECT_EQ(hostAndPort("ftp.example.org", 21), "ftp.example.org:21");
}

// Each of \r and \n becomes a space ("a  b"), \x01 and the tab become spaces, and \xFF becomes
// '?'. The reply is then cut to kMaxReplyChars characters: "550 ?nope " takes 10, leaving
// kMaxReplyChars - 10 x's.
TEST(FtpFailureText, OutsideTextIsMadePrintable) {
    FtpFailure f = download(FtpFailureCause::ServerReply);
    f.remoteName = "a\r\nb";
    f.host = "h\x01st";
    f.serverReply = "550 \xFFnope\t" + std::string(300, 'x');
    const std::string text = ftpFailureText(f);
    EXPECT_TRUE(isValidUtf8(text));
    EXPECT_EQ(text, "Échec du téléchargement de a  b depuis h st:21 : 550 ?nope " +
                        std::string(kMaxReplyChars - 10, 'x'));
}

struct PrintableCase {
    std::string bytes;
    std::size_t maxChars;
    std::string expected;
};

// maxChars counts characters, not bytes, and each '?' replacement is one character. A multi-byte
// character is kept whole or dropped, never split.
TEST(FtpFailureText, PrintableTextReplacesAndCutsByCharacter) {
    const PrintableCase cases[] = {
        {"plain", 200, "plain"},
        {"tab\there\r\n\x7F", 200, "tab here   "},
        {"C1 \xC2\x85 control", 200, "C1   control"},
        {"Fichier «été» 日本 😀", 200, "Fichier «été» 日本 😀"},
        {"ééé", 2, "éé"},                   // two-byte characters counted once
        {"a😀b", 2, "a😀"},                   // a four-byte character is never split
        {"\xFF\xFE", 200, "??"},            // bytes that cannot start a character
        {"\xC3(", 200, "?("},               // lead byte without its continuation
        {"\xE2\x82", 200, "??"},            // sequence cut short by the end
        {"\xC0\xAF", 200, "??"},            // overlong
        {"\xED\xA0\x80", 200, "???"},       // surrogate
        {"\xF4\x90\x80\x80", 200, "????"},  // beyond U+10FFFF
        {"\xFF\xFF\xFF", 2, "??"},          // a '?' counts as one character
        {"", 200, ""},
        {"abc", 0, ""},
    };
    for (const PrintableCase& c : cases) {
        EXPECT_EQ(printableText(c.bytes, c.maxChars), c.expected) << c.bytes;
    }
}

}  // namespace
}  // namespace ulz
