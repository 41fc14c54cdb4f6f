#include "ui/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <utility>

namespace ulz::ui {

DesktopNotifier::DesktopNotifier(Messages& fallback, QString busAddress, int replyTimeoutMs)
    : fallback_(fallback), busAddress_(std::move(busAddress)), replyTimeoutMs_(replyTimeoutMs) {}

void DesktopNotifier::notify(const std::string& title, const std::string& body) {
    const QDBusConnection bus =
        busAddress_.isEmpty()
            ? QDBusConnection::sessionBus()
            : QDBusConnection::connectToBus(busAddress_, QStringLiteral("ulz ") + busAddress_);
    if (!bus.isConnected()) {
        fallBack(title, body);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopEntry));
    // Name, no notification to replace, icon, summary, body, no actions,
    // hints, the server's own display time.
    call << QString::fromLatin1(kAppName) << quint32{0} << QString::fromLatin1(kDesktopEntry)
         << QString::fromStdString(title) << QString::fromStdString(body) << QStringList() << hints
         << qint32{-1};
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, replyTimeoutMs_), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, title, body](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (w->isError()) fallBack(title, body);
            });
}

void DesktopNotifier::fallBack(const std::string& title, const std::string& body) {
    // Shown from the event loop, not inside the handler that gave the
    // warning: that one may be the end of a transfer.
    QTimer::singleShot(0, this,
                       [this, title, body] { fallback_.showMessage(title + "\r\n" + body); });
}

}  // namespace ulz::ui
