// The ways the program speaks to the user: a plain message box with an OK
// button, the error box that shows a failure's message, and the standard
// dialog in which the user chooses where a file goes.
#pragma once

#include <optional>
#include <string>

namespace ulz {

// What the save dialog shows: its title, the file name it proposes, and the
// kind of file offered, as a name filter ("Texte (*.txt)").
struct SaveRequest {
    std::string title;
    std::string proposedName;
    std::string filter;
};

class Messages {
public:
    virtual ~Messages() = default;
    // Texts may hold CR LF pairs, which break the line.
    virtual void showMessage(const std::string& text) = 0;
    virtual void showError(const std::string& text) = 0;
    // The full path the user chose, or nothing when the dialog was cancelled.
    virtual std::optional<std::string> askSavePath(const SaveRequest& request) = 0;
};

}  // namespace ulz
