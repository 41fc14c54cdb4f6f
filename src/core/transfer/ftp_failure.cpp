// Builds the French messages of failed FTP transfers.
#include "core/transfer/ftp_failure.h"

#include <cstdint>
#include <system_error>

namespace ulz {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, 0 when
// there is none (stray continuation byte, overlong form, surrogate, beyond
// U+10FFFF, or cut short).
std::size_t utf8SequenceLength(std::string_view s, std::uint32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // Reads the first byte without a size check, so `s` must not be empty; printableText only
    // calls this while bytes remain.
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    // Lead bytes 0xC0 and 0xC1 are refused because they could only start overlong two-byte forms.
    // Lead bytes above 0xF4 are refused because they would decode past U+10FFFF.
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop reads any continuation byte, so a sequence cut off at the end of the
    // view returns 0 instead of reading past it.
    if (s.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        // Each continuation byte must have the form 10xxxxxx, and its low six bits are appended to
        // the code point.
        if ((byte(i) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    // `minimum` rejects overlong forms that pass the lead test. For example, E0 80 80 decodes to
    // 0, which is below 0x800. The other tests reject ED A0 80, which decodes to the surrogate
    // D800, and F4 90 80 80, which decodes to 0x110000.
    if (codePoint < minimum || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

bool isControl(std::uint32_t codePoint) {
    // Covers the C0 controls (including tab, CR and LF), DEL, and the C1 controls. The C1 controls
    // appear only as decoded two-byte sequences; a raw byte 0x80 is an invalid lead and becomes
    // '?' instead.
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

// "15 s", or "1,5 s" for a limit that is not a whole number of seconds.
std::string secondsText(std::chrono::milliseconds limit) {
    // A negative limit is shown as 0 s, so the text never starts with a minus sign.
    const long long ms = limit.count() < 0 ? 0 : limit.count();
    std::string text = std::to_string(ms / 1000);
    if (const long long fraction = ms % 1000; fraction != 0) {
        // Adding 1000 and dropping the first digit pads the fraction to three digits, and the loop
        // then strips trailing zeros. For example, 1500 ms gives "500", then "5", then "1,5 s",
        // and 1050 ms gives "050", then "05", then "1,05 s". The loop always stops, because a
        // nonzero fraction has a nonzero digit.
        std::string digits = std::to_string(1000 + fraction).substr(1);
        while (digits.back() == '0') digits.pop_back();
        text += ',' + digits;
    }
    return text + " s";
}

// "1 ko/s" (1024 bytes), or "500 octets/s" for a rate of no whole ko.
std::string rateText(std::int64_t bytesPerSecond) {
    // Zero, negative rates and rates that are not a multiple of 1024 are shown in octets. For
    // example, 2048 gives "2 ko/s" and 1536 gives "1536 octets/s".
    if (bytesPerSecond > 0 && bytesPerSecond % 1024 == 0) {
        return std::to_string(bytesPerSecond / 1024) + " ko/s";
    }
    return std::to_string(bytesPerSecond) + " octets/s";
}

// "<what> : <detail>", or "<what>" alone when the detail is not known.
std::string withDetail(std::string what, const std::string& detail) {
    if (detail.empty()) return what;
    return what + " : " + detail;
}

std::string causeText(const FtpFailure& f) {
    // Every text taken from the failure passes through printableText and is capped at
    // kMaxReplyChars, so server replies and file names cannot add line breaks or invalid UTF-8 to
    // the message.
    const std::string detail = printableText(f.systemDetail, kMaxReplyChars);
    const std::string local = printableText(f.localName, kMaxReplyChars);
    const std::string reply = printableText(f.serverReply, kMaxReplyChars);
    switch (f.cause) {
        case FtpFailureCause::ServerReply:
            // When the server's reply line is empty, a generic refusal takes its place.
            return reply.empty() ? "refus du serveur" : reply;
        case FtpFailureCause::UnexpectedReply:
            return withDetail("réponse inattendue du serveur", reply);
        case FtpFailureCause::EmptyRemoteName:
            return "nom de fichier distant vide";
        case FtpFailureCause::InvalidRemoteName:
            return "nom de fichier distant invalide";
        case FtpFailureCause::InvalidHost:
            return "nom de serveur invalide";
        case FtpFailureCause::InvalidPort:
            return "port invalide";
        case FtpFailureCause::HostNotFound:
            return "serveur introuvable";
        case FtpFailureCause::NoAddressOfFamily:
            return noAddressOfFamilyText(f.family);
        case FtpFailureCause::ConnectFailed:
            return detail.empty() ? "connexion impossible"
                                  : "connexion impossible (" + detail + ")";
        case FtpFailureCause::ConnectAndLoginTimeout:
            return "pas de connexion ni d'identification en " + secondsText(f.timeout);
        case FtpFailureCause::DataConnectionTimeout:
            return "le serveur n'a pas ouvert la connexion de données en " + secondsText(f.timeout);
        case FtpFailureCause::SilentDataTimeout:
            return "aucun octet n'a circulé pendant " + secondsText(f.timeout);
        case FtpFailureCause::SlowTransfer:
            return "débit inférieur à " + rateText(f.slowRateFloor) + " pendant " +
                   secondsText(f.timeout);
        case FtpFailureCause::FinalReplyTimeout:
            return "pas de réponse finale du serveur en " + secondsText(f.timeout);
        case FtpFailureCause::ConnectionLost:
            return "connexion perdue";
        case FtpFailureCause::ActiveModeFailed:
            return withDetail("impossible d'attendre la connexion de données", detail);
        case FtpFailureCause::ActiveDataConnectionFailed: {
            std::string what = "le serveur n'a pas pu ouvrir la connexion de données vers ce poste";
            // The server's reply is preferred; the time limit is named only when there is no reply
            // and the limit is positive. After either, the same advice about the passive setting
            // is always appended.
            if (!reply.empty()) {
                what += " (" + reply + ")";
            } else if (f.timeout.count() > 0) {
                what += " en " + secondsText(f.timeout);
            }
            return what + " ; derrière une box ou un pare-feu, cochez « " + kPassiveCaption +
                   " » dans la fenêtre Options (menu Options, Configurer), ou, sans fenêtre "
                   "(ulz), mettez " +
                   kPassiveKeyLine + " dans la section [perso] de perso.ini";
        }
        case FtpFailureCause::PassiveDataConnectionFailed:
            return detail.empty()
                       ? "connexion de données impossible vers le port annoncé (mode passif)"
                       : "connexion de données impossible vers le port annoncé (mode passif, " +
                             detail + ")";
        case FtpFailureCause::LocalRemoveFailed:
            return withDetail("impossible de supprimer " + local, detail);
        case FtpFailureCause::LocalCreateFailed:
            return withDetail("impossible de créer " + local, detail);
        case FtpFailureCause::LocalWriteFailed:
            return withDetail("impossible d'écrire dans " + local, detail);
        case FtpFailureCause::LocalOpenFailed:
            return withDetail("impossible d'ouvrir " + local, detail);
        case FtpFailureCause::LocalNotRegular:
            return local + " n'est pas un fichier ordinaire";
        case FtpFailureCause::LocalNotOwned:
            return local + " n'appartient pas à l'utilisateur du programme";
        case FtpFailureCause::LocalReadFailed:
            return withDetail("impossible de lire " + local, detail);
        case FtpFailureCause::CurlUnavailable:
            return detail.empty() ? "bibliothèque libcurl inutilisable" : detail;
        case FtpFailureCause::InvalidUrl:
            return "adresse de serveur invalide";
        case FtpFailureCause::UnsupportedScheme:
            return "protocole non pris en charge (ftp, http ou https seulement)";
        case FtpFailureCause::ConnectTimeout:
            return "pas de connexion au serveur en " + secondsText(f.timeout);
        case FtpFailureCause::ResponseTimeout:
            return "pas de réponse du serveur en " + secondsText(f.timeout);
        case FtpFailureCause::TooManyRedirects:
            return "plus de " + std::to_string(kMaxRedirects) + " redirections";
        case FtpFailureCause::RedirectRefused:
            return "redirection refusée (vers un autre protocole, ou de https vers http)";
        case FtpFailureCause::CertificateRefused:
            return "certificat du serveur refusé";
        case FtpFailureCause::TlsFailed:
            return "échec de la connexion chiffrée";
        case FtpFailureCause::CaFileUnusable:
            return withDetail("fichier d'autorités de certification ([ftpserv] 30) inutilisable",
                              detail);
        case FtpFailureCause::BodyCutShort: {
            const std::string what = "le serveur n'a pris que " + std::to_string(f.bodyTaken) +
                                     " octets sur " + std::to_string(f.bodySize) +
                                     " avant de répondre";
            return reply.empty() ? what : what + " (" + reply + ")";
        }
        // Internal, and any cause value that no case handles, falls through to the shared text
        // after the switch.
        case FtpFailureCause::Internal:
            break;
    }
    return detail.empty() ? "erreur interne" : "erreur interne (" + detail + ")";
}

}  // namespace

std::string printableText(std::string_view bytes, std::size_t maxChars) {
    std::string out;
    // The reservation is only a hint sized in bytes. Multi-byte characters can make the result
    // longer than `maxChars` bytes.
    out.reserve(bytes.size() < maxChars ? bytes.size() : maxChars);
    // `chars` counts output characters, and each '?' counts as one. For example, "a\xFFb" with
    // maxChars 2 gives "a?".
    for (std::size_t chars = 0; !bytes.empty() && chars < maxChars; ++chars) {
        std::uint32_t codePoint = 0;
        const std::size_t length = utf8SequenceLength(bytes, codePoint);
        // An invalid sequence is replaced by a single '?' and only one byte is skipped, so
        // decoding resumes at the very next byte.
        if (length == 0) {
            out += '?';
            bytes.remove_prefix(1);
            continue;
        }
        if (isControl(codePoint)) {
            // Each control becomes a space, so a multi-line reply is shown on one line.
            out += ' ';
        } else {
            out.append(bytes.substr(0, length));
        }
        bytes.remove_prefix(length);
    }
    return out;
}

std::string systemErrorText(int error) {
    struct Entry {
        std::errc code;
        const char* text;
    };
    static constexpr Entry kTexts[] = {
        {std::errc::permission_denied, "permission refusée"},
        {std::errc::operation_not_permitted, "opération non permise"},
        {std::errc::no_such_file_or_directory, "fichier ou dossier introuvable"},
        {std::errc::file_exists, "le fichier existe déjà"},
        {std::errc::is_a_directory, "c'est un dossier"},
        {std::errc::not_a_directory, "un élément du chemin n'est pas un dossier"},
        {std::errc::too_many_symbolic_link_levels, "trop de liens symboliques"},
        {std::errc::no_space_on_device, "plus de place sur le disque"},
        {std::errc::read_only_file_system, "système de fichiers en lecture seule"},
        {std::errc::io_error, "erreur d'entrée-sortie"},
        {std::errc::filename_too_long, "nom trop long"},
        {std::errc::too_many_files_open, "trop de fichiers ouverts"},
        {std::errc::too_many_files_open_in_system, "trop de fichiers ouverts"},
        {std::errc::not_enough_memory, "mémoire insuffisante"},
        {std::errc::device_or_resource_busy, "ressource occupée"},
        {std::errc::text_file_busy, "fichier en cours d'exécution"},
        {std::errc::file_too_large, "fichier trop grand"},
        {std::errc::no_such_device_or_address, "périphérique ou adresse introuvable"},
        {std::errc::invalid_argument, "argument invalide"},
        {std::errc::connection_refused, "connexion refusée"},
        {std::errc::connection_reset, "connexion réinitialisée par le serveur"},
        {std::errc::connection_aborted, "connexion abandonnée"},
        {std::errc::broken_pipe, "connexion fermée par le serveur"},
        {std::errc::timed_out, "délai d'attente dépassé"},
        {std::errc::network_unreachable, "réseau injoignable"},
        {std::errc::network_down, "réseau hors service"},
        {std::errc::host_unreachable, "hôte injoignable"},
        {std::errc::address_not_available, "adresse indisponible"},
        {std::errc::address_in_use, "adresse déjà utilisée"},
        {std::errc::address_family_not_supported, "famille d'adresses non prise en charge"},
    };
    for (const Entry& entry : kTexts) {
        if (static_cast<int>(entry.code) == error) return entry.text;
    }
    // A code that is not in the table is shown by its number.
    return "erreur système " + std::to_string(error);
}

std::string hostAndPort(std::string_view host, int port) {
    const std::string shown = printableText(host, kMaxReplyChars);
    // A host containing ':' is wrapped in brackets, so the colon before the port stays
    // unambiguous. For example, "a:b" with port 21 gives "[a:b]:21". A host that already starts
    // with '[' is left as it is.
    const bool bracket = shown.find(':') != std::string::npos && !shown.starts_with('[');
    return (bracket ? "[" + shown + "]" : shown) + ":" + std::to_string(port);
}

std::string ftpFailureText(const FtpFailure& failure) {
    const std::string remote = printableText(failure.remoteName, kMaxReplyChars);
    // A non-empty `server` text is used as it stands, with no port appended. Otherwise the message
    // names the host and the port.
    const std::string where = failure.server.empty()
                                  ? hostAndPort(failure.host, failure.port)
                                  : printableText(failure.server, kMaxReplyChars);
    // Every direction other than Download is worded as an upload.
    const std::string head = failure.direction == FtpDirection::Download
                                 ? "Échec du téléchargement de " + remote + " depuis " + where
                                 : "Échec de l'envoi de " + remote + " vers " + where;
    // The result has the form "<head> : <cause>", with the cause built by causeText from the same
    // failure.
    return head + " : " + causeText(failure);
}

}  // namespace ulz
