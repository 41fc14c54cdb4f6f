// Every message box and every save dialog of the program goes through these
// functions, so that tests can capture or answer them.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "core/messages.h"

namespace ulz::ui {

enum class MessageKind { Information, Error };

void showMessage(const QString& text);
void showError(const QString& text);

// While a hook is set, it receives the messages instead of a box being shown.
using MessageHook = std::function<void(MessageKind, const QString&)>;
void setMessageHook(MessageHook hook);

// The standard save dialog, opened in the folder last chosen (the home folder
// at first) with the proposed name; an empty text when the user cancels.
QString askSavePath(const QString& title, const QString& proposedName, const QString& filter);
// While a hook is set, it answers instead of the dialog, given the path the
// dialog would have proposed.
using SavePathHook = std::function<QString(const QString& proposedPath)>;
void setSavePathHook(SavePathHook hook);

// The core's view of the message boxes.
class QtMessages : public Messages {
public:
    void showMessage(const std::string& text) override;
    void showError(const std::string& text) override;
    std::optional<std::string> askSavePath(const SaveRequest& request) override;
};

}  // namespace ulz::ui
