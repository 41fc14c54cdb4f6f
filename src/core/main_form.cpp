/*
 * Builds the main window from the settings and handles its menus, help buttons, measurement export
 * and closing. The constructor fills the host and test-file lists from the configuration file and
 * then the interface list. Only after that does it restore the saved interface, because the
 * selection needs the list to exist. All help buttons share one handler, which finds the text by
 * the sender's name in a fixed table. Closing writes the chosen interface back to the personal
 * settings before the window is hidden.
 */
#include "core/main_form.h"

#include <string_view>
#include <utility>

#include "core/app.h"
#include "core/common/number_text.h"
#include "core/common/time_text.h"
#include "core/settings/ini_list.h"
#include "core/settings/settings.h"

namespace ulz {
namespace {

// Pairs a help button's object name with the text shown for it.
struct HelpText {
    std::string_view button;
    const char* text;
};

// Searched in order by bitPingClick; a button name missing here shows nothing.
constexpr HelpText kHelpTexts[] = {
    {"bitPing",
     "Test destiné à recencer la fréquence des microcoupures sur une période étendue, ou les "
     "performances sur un serveur spécifique.\r\nLe premier serveur de la liste est le plus adapté "
     "pour tester les performances du modem."},
    {"bitPZelk",
     "Benchmark destiné à tester les perfomances de votre modem ET des peerings de votre FAI sur "
     "différents serveurs.\r\nLe résultat ne reflète donc pas uniquement les performances du "
     "modem."},
    {"bitAna",
     "Analyse de la connection en se basant sur les transferts en cour.\r\nConseil n°1 : Pour "
     "profiter du calcul de pertes et de l'analyse burst complète, coupez tout transfert et lancer "
     "le chargement d'un fichier test.\r\nConseil n°2 : Sinon, assurez vous que le serveur 'en "
     "face' soit suffisament rapide. L'analyse du burst pourra être faussée."},
    {"bitCharg",
     "Charger un fichier sur un serveur recommandé. Le nom du fichier détermine sa taille : "
     "fic1M=1mo, fic4M=4mo etc."},
    {"bitReset", "Remettre la prise de mesure à zéro."},
    {"bitTBench",
     "Procédure de test automatisée : Benchmark destiné à tester divers aspects des performances "
     "du modem, de votre ligne et de votre configuration : débit, stabilité, performances "
     "maximales théoriques.\r\nImportant : stoppez tout autre tranfert."},
    {"bitExpl",
     "Analyse avancée :\r\n-Instabilité (le plus faible est le mieux) : Calcul un rapport d'écart "
     "avec la moyenne. Une bonne stabilité correspond à un résultat <1.\r\n-Perfs burst (le plus "
     "élevé est le mieux) : Calcul la capacité du modem à transférer un maximum de données en un "
     "minimum de temps. Un indice de 5 montre une bonne connection (le serveur de test influence "
     "grandement le résultat ; test valable pour des débits < Vitesse_Max_Modem / 10).\r\n-Débit "
     "Max théorique : basé sur les résultats du calcul précédent, le résultat donne le débit "
     "maximal du modem sans bride. Un bon score est >300ko/s."},
};

}  // namespace

MainForm::MainForm(App& app) : app_(app), pinger_(app.services.pinger), ftp_(app.services.ftp) {
    LoadIniF();
    ListInterfaces();
    // The saved line index, or 2 when none was saved; FollowInterface then takes whatever line the
    // list actually selected.
    cbIf.select(app_.services.perso.readInteger("perso", "interface", 2));
    FollowInterface(cbIf.itemIndex);
}

void MainForm::LoadIniF() {
    IniFile& config = app_.services.config;
    // The entry of key 2 heads the host list and is also the host shown; the numbered keys are
    // appended after it.
    host.items.push_back(config.readString("ping", "2", kDefaultPingHost));
    host.text = config.readString("ping", "2", kDefaultPingHost);
    // Hosts are keys 4 up to the count in key 1, files keys 1 up to the count in key 0.
    appendNumberedKeys(
        config, "ping", 4, [&] { return readCount(config, "ping", "1", 6); }, kDefaultPingHost,
        host.items);
    appendNumberedKeys(
        config, "ftp", 1, [&] { return readCount(config, "ftp", "0", 1); }, "Erreur", cbFic.items);
    // The test-file list has no head entry, so its first numbered file is selected.
    cbFic.select(0);
}

void MainForm::Configurer1Click() {
    // Shows the options window and disables the main window until control is given back. The
    // authenticity check below opens the same way.
    app_.Opts.window.visible = true;
    window.enabled = false;
}

void MainForm::Vrfierauthenticit1Click() {
    app_.Auth.window.visible = true;
    window.enabled = false;
}

void MainForm::N1Click() {
    app_.services.messages.showMessage("UlvekLineZelk 2002\r\nby Tovrin");
}

void MainForm::Exporterlesmesures1Click() {
    Messages& messages = app_.services.messages;
    // With nothing recorded, no dialog opens at all.
    if (records.empty()) {
        messages.showMessage(
            "Aucune mesure à exporter : lancez le test statistique ou l'analyse de la connexion.");
        return;
    }
    const std::optional<std::string> path = messages.askSavePath(
        {"Exporter les mesures", "mesures-" + fileNameStamp(app_.services.clock.now()) + ".csv",
         "Tableur CSV (*.csv)"});
    // A cancelled dialog and an empty path both end here without writing.
    if (!path || path->empty()) return;
    // The rows as they stand once the user has chosen: the test may have run on meanwhile.
    const WriteFailure failure = app_.services.writer.write(*path, records.csv());
    // A failed write goes to the error box with its path; the recorded rows are untouched.
    if (failure != WriteFailure::None) messages.showError(writeFailureMessage(*path, failure));
}

void MainForm::bitPingClick(const std::string& sender) {
    for (const HelpText& help : kHelpTexts) {
        // The first table entry whose name equals the sender wins and ends the search.
        if (help.button == sender) {
            app_.services.messages.showMessage(help.text);
            return;
        }
    }
}

void MainForm::FormClose() {
    try {
        // The index as it stands at closing; the constructor reads it back at the next start.
        app_.services.perso.writeInteger("perso", "interface", cbIf.itemIndex);
    } catch (const IniWriteError& e) {
        app_.services.messages.showError(e.what());
    }
    // Nothing goes on behind a closed window: a running transfer ends, without
    // a benchmark report, and its file goes.
    tbench.tBenchActive = false;
    if (transferRunning()) stopTransfer();
    window.visible = false;
}

}  // namespace ulz
