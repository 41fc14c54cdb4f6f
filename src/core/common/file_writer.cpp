/*
 * Turns a WriteFailure into the French message shown to the user, which names the path and one
 * reason.
 */
#include "core/common/file_writer.h"

namespace ulz {

std::string writeFailureMessage(const std::string& path, WriteFailure failure) {
    const char* reason = "erreur d'écriture";
    switch (failure) {
        // None and Other fall through and keep the generic write-error reason set above.
        case WriteFailure::None:
        case WriteFailure::Other:
            break;
        case WriteFailure::Refused:
            reason = "accès refusé";
            break;
        case WriteFailure::Link:
            reason = "lien symbolique refusé";
            break;
        case WriteFailure::NotAFile:
            reason = "ce n'est pas un fichier ordinaire";
            break;
        case WriteFailure::NoFolder:
            reason = "dossier introuvable";
            break;
        case WriteFailure::Full:
            reason = "plus de place sur le disque";
            break;
        case WriteFailure::ReadOnly:
            reason = "système de fichiers en lecture seule";
            break;
    }
    // The reason goes on its own line after CR LF and ends with a period.
    return "Impossible d'enregistrer " + path + " :\r\n" + reason + ".";
}

}  // namespace ulz
