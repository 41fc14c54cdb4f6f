#include "ui/message_box.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace ulz::ui {
namespace {

MessageHook& hook() {
    static MessageHook h;
    return h;
}

void show(MessageKind kind, const QString& text) {
    if (hook()) {
        hook()(kind, text);
        return;
    }
    // The program's texts break lines with CR LF; a lone LF is what the box expects.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QStringLiteral("UlvekLineZelk"), shown, QMessageBox::Ok);
    box.exec();
}

SavePathHook& saveHook() {
    static SavePathHook h;
    return h;
}

// The folder of the last file saved in this run.
QString& lastSaveFolder() {
    static QString folder = QDir::homePath();
    return folder;
}

}  // namespace

QString askSavePath(const QString& title, const QString& proposedName, const QString& filter) {
    const QString proposed = QDir(lastSaveFolder()).filePath(proposedName);
    // The dialog asks before it replaces an existing file.
    const QString path = saveHook() ? saveHook()(proposed)
                                    : QFileDialog::getSaveFileName(QApplication::activeWindow(),
                                                                   title, proposed, filter);
    if (!path.isEmpty()) lastSaveFolder() = QFileInfo(path).absolutePath();
    return path;
}

void setSavePathHook(SavePathHook h) {
    saveHook() = std::move(h);
}

void showMessage(const QString& text) {
    show(MessageKind::Information, text);
}
void showError(const QString& text) {
    show(MessageKind::Error, text);
}
void setMessageHook(MessageHook h) {
    hook() = std::move(h);
}

void QtMessages::showMessage(const std::string& text) {
    ui::showMessage(QString::fromStdString(text));
}
void QtMessages::showError(const std::string& text) {
    ui::showError(QString::fromStdString(text));
}
std::optional<std::string> QtMessages::askSavePath(const SaveRequest& request) {
    const QString path = ui::askSavePath(QString::fromStdString(request.title),
                                         QString::fromStdString(request.proposedName),
                                         QString::fromStdString(request.filter));
    if (path.isEmpty()) return std::nullopt;
    // The file system's own bytes for the name, whatever the locale.
    return QFile::encodeName(path).toStdString();
}

}  // namespace ulz::ui
