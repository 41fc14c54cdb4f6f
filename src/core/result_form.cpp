/*
 * Fills and saves the report memo of the results window. StartReport clears the memo and writes a
 * title and three option lines. AddReportLine splits each text at CR LF into memo lines and
 * enables the save button, which ClearReport disables again. Button1Click turns the lines into
 * LF-ended text and writes it where the user chose.
 */
#include "core/result_form.h"

#include "core/app.h"
#include "core/common/time_text.h"

namespace ulz {

void ResultForm::AddReportLine(const std::string& text) {
    std::size_t start = 0;
    for (;;) {
        // Once no CR LF is left, find gives npos and substr takes the rest: "a\r\n" adds "a" and
        // then an empty line, and an empty text adds one empty line.
        const std::size_t crlf = text.find("\r\n", start);
        Memo.lines.push_back(text.substr(start, crlf - start));
        if (crlf == std::string::npos) break;
        start = crlf + 2;
    }
    Button1.enabled = true;
}

void ResultForm::StartReport(const std::string& title) {
    ClearReport();
    AddReportLine(title);
    // The leading CR LF puts an empty line between the title and the region.
    AddReportLine("\r\nRégion : " + app_.Opts.cbRegion.text);
    AddReportLine("Modem : " + app_.Opts.cbModem.text);
    AddReportLine("Forfait : " + app_.Opts.cbForfait.text);
}

void ResultForm::FormClose() {
    window.visible = false;
    app_.Form1.window.enabled = true;
}

std::string ResultForm::reportText() const {
    std::string text;
    for (const std::string& line : Memo.lines) text += line + "\n";
    return text;
}

std::string ResultForm::proposedFileName() const {
    return "rapport-" + fileNameStamp(app_.services.clock.now()) + ".txt";
}

void ResultForm::Button1Click() {
    if (Memo.lines.empty()) return;
    // The report as it stood at the click: a benchmark that ends while the
    // dialog is open does not change what the user asked to save.
    const std::string text = reportText();
    Messages& messages = app_.services.messages;
    const std::optional<std::string> path =
        messages.askSavePath({"Enregistrer le rapport", proposedFileName(), "Texte (*.txt)"});
    // A cancelled dialog or an empty path writes nothing.
    if (!path || path->empty()) return;
    const WriteFailure failure = app_.services.writer.write(*path, text);
    if (failure != WriteFailure::None) messages.showError(writeFailureMessage(*path, failure));
}

}  // namespace ulz
