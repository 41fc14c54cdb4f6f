// The warnings of the measurements as desktop notifications, through the
// freedesktop notification service on the session's D-Bus. The call never
// waits for the service: where none answers, the warning comes in a
// message box instead, once the call has failed.
#pragma once

#include <QObject>
#include <QString>

#include "core/messages.h"
#include "core/notifier.h"

namespace ulz::ui {

class DesktopNotifier final : public QObject, public Notifier {
    Q_OBJECT
public:
    // The application's name and icon the notifications carry.
    static constexpr const char* kAppName = "UlvekLineZelk";
    static constexpr const char* kDesktopEntry = "net.ulvek.UlvekLineZelk";

    // `fallback` shows a warning that the service could not; `busAddress`:
    // the bus to call, the session's when empty (reached at the first
    // warning, not before); `replyTimeoutMs`: how long the service has.
    explicit DesktopNotifier(Messages& fallback, QString busAddress = {},
                             int replyTimeoutMs = 10000);

    void notify(const std::string& title, const std::string& body) override;

private:
    void fallBack(const std::string& title, const std::string& body);

    Messages& fallback_;
    QString busAddress_;
    int replyTimeoutMs_;
};

}  // namespace ulz::ui
