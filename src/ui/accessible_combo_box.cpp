#include "ui/accessible_combo_box.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLineEdit>

namespace ulz::ui {
namespace {

// Qt's interface of a list, with the name it was given: its children (the
// pop-up list, and the edit of a list one can type in), states and actions
// are Qt's. Its name is no longer its entry, so the entry is its value and
// its read-only text (AT-SPI reads a list's entry from its text), and the
// pop-up's line of that entry is selected.
class ComboBoxAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // The current entry is also the selected line of the list's pop-up, as
    // when the pop-up opens, so a screen reader that looks for the selected
    // child finds it while the pop-up is closed.
    explicit ComboBoxAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
        selectCurrentLine(box);
        QObject::connect(box, &QComboBox::currentIndexChanged, box->view(),
                         [box] { selectCurrentLine(box); });
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessibleInterface* child(int index) const override {
        if (index == 0) return QAccessible::queryAccessibleInterface(box()->view());
        if (index == 1 && box()->isEditable()) {
            return QAccessible::queryAccessibleInterface(box()->lineEdit());
        }
        return nullptr;
    }
    int childCount() const override { return box()->isEditable() ? 2 : 1; }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (box()->isEditable() && box()->lineEdit()->rect().contains(x, y)) return child(1);
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child->object() == box()->view()) return 0;
        if (box()->isEditable() && child->object() == box()->lineEdit()) return 1;
        return -1;
    }
    // The list is the focus proxy of its edit, which the focus never reaches;
    // the edit is what is being typed in.
    QAccessibleInterface* focusChild() const override {
        return box()->isEditable() ? child(1) : nullptr;
    }

    QString text(QAccessible::Text t) const override {
        QString text;
        switch (t) {
            case QAccessible::Name:
                text = box()->accessibleName();
                if (!text.isEmpty()) break;
                // Without a name of its own, a list is named by its line, as Qt does.
                [[fallthrough]];
            case QAccessible::Value:
                text = entry();
                break;
            case QAccessible::Accelerator:
                text = QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText);
                break;
            default:
                break;
        }
        return text.isEmpty() ? QAccessibleWidget::text(t) : text;
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = isValid() && box()->view()->isVisible();
        s.editable = box()->isEditable();
        return s;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    QString localizedActionDescription(const QString& action) const override {
        if (action == showMenuAction() || action == pressAction()) {
            return QComboBox::tr("Open the combo box selection popup");
        }
        return {};
    }
    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction()) return;
        if (box()->view()->isVisible()) {
            box()->hidePopup();
        } else {
            box()->showPopup();
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // The text interface: the entry, read only, without a caret or a selection.
    QString text(int startOffset, int endOffset) const override {
        return entry().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(entry().size()); }
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
    QString entry() const {
        return box()->isEditable() ? box()->lineEdit()->text() : box()->currentText();
    }
};

QAccessibleInterface* comboBoxFactory(const QString&, QObject* object) {
    auto* box = qobject_cast<QComboBox*>(object);
    return box ? new ComboBoxAccessible(box) : nullptr;
}

}  // namespace

void selectCurrentLine(QComboBox* box) {
    // Only the selection moves, not the pop-up's current line, so the list
    // raises no event of its own.
    QItemSelectionModel* selection = box->view()->selectionModel();
    if (!selection) return;
    const QModelIndex line =
        box->model()->index(box->currentIndex(), box->modelColumn(), box->rootModelIndex());
    if (!line.isValid()) {
        if (selection->hasSelection()) selection->clearSelection();
    } else if (!selection->isSelected(line) || selection->selectedIndexes().size() != 1) {
        selection->select(line, QItemSelectionModel::ClearAndSelect);
    }
}

void installComboBoxAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(&comboBoxFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace ulz::ui
