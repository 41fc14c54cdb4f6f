// The results window: the report memo and the big score caption that the
// benchmarks write into, and the saving of the report as a text file.
#pragma once

#include <string>

#include "core/controls.h"

namespace ulz {

class App;

inline constexpr const char* kSaveReportCaption = "Enregistrer…";

struct ResultFormControls {
    WindowState window;
    Label Label2{"0 Zelk"};  // the score caption
    MemoLines Memo;
    Button Button1{kSaveReportCaption};  // saves the report; enabled while it holds a line

    ResultFormControls() { Button1.enabled = false; }

    template <class F>
    void forEachControl(F&& f) {
        f("Label2", Label2), f("Memo", Memo), f("Button1", Button1);
    }
};

class ResultForm : public ResultFormControls {
public:
    explicit ResultForm(App& app) : app_(app) {}

    void ClearReport() {
        Memo.lines.clear();
        Button1.enabled = false;
    }
    // A new report: its title, then the region, modem and plan of the options.
    void StartReport(const std::string& title);
    // Appends the text as a new last line; every CR LF inside it starts a further line.
    void AddReportLine(const std::string& text);
    void SetScoreText(const std::string& text) { Label2.caption = text; }
    std::string GetScoreText() const { return Label2.caption; }
    // Shows the window without disabling the main window.
    void ShowResults() { window.visible = true; }
    // Enables the main window, whether or not it was disabled.
    void FormClose();

    // Asks where to save the report, then writes it there; a failure is shown.
    void Button1Click();
    // The report as a text file: UTF-8, each line of the memo ended by LF.
    std::string reportText() const;
    // "rapport-2026-12-12-1704.txt", from the local time now.
    std::string proposedFileName() const;

private:
    App& app_;
};

}  // namespace ulz
