// The real windows over fake services: a pinger whose replies come back
// through the event loop, captured message boxes, settings in a temp folder;
// and the ways the tests find and drive the windows' controls.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "core/app.h"
#include "fake_clock.h"
#include "fake_interface_table.h"
#include "fake_transfer.h"
#include "platform/linux_ini_file.h"
#include "platform/posix_file_writer.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/program_windows.h"

namespace ulz::test {

// Answers each request later, through the GUI thread's event loop, with the
// next scripted round-trip time (a time-out when the script runs out).
class ScriptedPinger : public Pinger {
public:
    void setSize(int bytes) override { size = bytes; }
    void setAddress(const std::string& host) override { address = host; }
    void setFamily(AddressFamily f) override { family = f; }
    void ping(std::function<void(const PingOutcome&)> done) override {
        std::uint32_t rtt = 950;
        if (!script.empty()) {
            rtt = script.front();
            script.pop_front();
        }
        ++sent;
        ui::ProgramWindows::post([done = std::move(done), rtt] { done(PingOutcome{rtt, {}, {}}); });
    }

    std::deque<std::uint32_t> script;
    int size = 16;
    int sent = 0;
    std::string address;
    AddressFamily family = AddressFamily::Auto;
};

// A control of a window by its object name; the test stops when it is missing.
template <class W = QWidget>
W* childOf(QObject* window, const char* name) {
    auto* w = window->findChild<W*>(QString::fromLatin1(name));
    if (!w) qFatal("no widget %s", name);
    return w;
}

// A control of the main window.
template <class W = QWidget>
W* widget(const char* name) {
    return childOf<W>(ui::Form1, name);
}

inline QString caption(const char* name) {
    return widget<QLabel>(name)->text();
}

inline void click(const char* name) {
    QTest::mouseClick(widget<QAbstractButton>(name), Qt::LeftButton);
}

inline void menu(const char* action) {
    widget<QAction>(action)->trigger();
}

// One tick of a running timer of the main window, as its timeout would deliver it.
inline void fire(const char* timer) {
    QVERIFY(widget<QTimer>(timer)->isActive());
    QMetaObject::invokeMethod(widget<QTimer>(timer), "timeout");
}

// A choice as the user makes it: arrow keys on the closed list, which move
// the selection.
inline void chooseWithKeys(QComboBox* combo, int index) {
    while (combo->currentIndex() < index) QTest::keyClick(combo, Qt::Key_Down);
    while (combo->currentIndex() > index) QTest::keyClick(combo, Qt::Key_Up);
    QCOMPARE(combo->currentIndex(), index);
}

inline void retype(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// Loopback, a wired and a wireless interface; the last one already counts octets.
inline std::vector<InterfaceRow> threeInterfaces() {
    return {{"lo (loopback)", 0, 0, 1, "lo"},
            {"eth0 (Ethernet, 52:54:00:12:34:56)", 0, 0, 2, "eth0"},
            {"wlan0 (Ethernet, 52:54:00:ab:cd:ef)", 10000, 20000, 3, "wlan0"}};
}

inline QStringList itemsOf(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
}

inline void writeFile(const QString& path, const char* text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    f.write(text);
}

struct CapturedMessage {
    ui::MessageKind kind;
    QString text;
};

class GuiProgram {
public:
    GuiProgram()
        : config(dir.filePath(QStringLiteral("config.ini")).toStdString()),
          perso(dir.filePath(QStringLiteral("perso.ini")).toStdString()) {
        ui::setMessageHook([this](ui::MessageKind kind, const QString& text) {
            messagesShown.push_back({kind, text});
        });
    }
    ~GuiProgram() {
        windows.reset();
        app.reset();
        ui::setMessageHook(nullptr);
        ui::setSavePathHook(nullptr);
    }

    void start() {
        app.emplace(
            Services{pinger, messages, config, perso, interfaces, ftp, files, clock, writer});
        windows = std::make_unique<ui::ProgramWindows>(*app);
    }

    QTemporaryDir dir;
    ScriptedPinger pinger;
    ui::QtMessages messages;
    LinuxIniFile config;
    LinuxIniFile perso;
    FakeInterfaceTable interfaces;
    FakeFtpClient ftp;
    FakeLocalFiles files;
    FakeClock clock;
    PosixFileWriter writer;
    std::optional<App> app;
    std::unique_ptr<ui::ProgramWindows> windows;
    std::vector<CapturedMessage> messagesShown;
};

}  // namespace ulz::test
