/*
 * Helpers for editable combo boxes whose typed text must stay as typed. DropDownComboBox signals
 * just before its list drops down, and can refill its items while keeping the text and cursor.
 * onItemPicked installs a PickWatcher so its callback runs only for activations that came from the
 * list or from arrow and page keys, not for Enter after typing. keepTypedText and setListItems set
 * up or fill any QComboBox.
 */
#include "gui/widgets/dropdowncombo.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>

DropDownComboBox::DropDownComboBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    lineEdit()->setMaxLength(32767);
}

void DropDownComboBox::showPopup()
{
    emit aboutToDropDown();
    QComboBox::showPopup();
}

void DropDownComboBox::setItemsKeepingText(const QStringList &items)
{
    const QString text = currentText();
    const int cursor = lineEdit() ? lineEdit()->cursorPosition() : 0;
    clear();
    addItems(items);
    // With no current item, the refilled list cannot replace the saved text; the text and the
    // cursor position are then put back.
    setCurrentIndex(-1);
    setEditText(text);
    if (lineEdit())
        lineEdit()->setCursorPosition(cursor);
}

void DropDownComboBox::clearAll()
{
    clear();
    clearEditText();
}

namespace {

// Remembers whether the box's text was last typed or last picked.
class PickWatcher : public QObject {
public:
    explicit PickWatcher(QComboBox *combo) : QObject(combo)
    {
        combo->installEventFilter(this);
        // The list's frame is shown when the list drops down.
        if (QWidget *frame = combo->view()->parentWidget())
            frame->installEventFilter(this);
        if (QLineEdit *edit = combo->lineEdit())
            connect(edit, &QLineEdit::textEdited, this, [this] { m_typed = true; });
    }
    bool typed() const { return m_typed; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Showing the list's frame, but not the combo itself, or pressing Up, Down, PageUp or
        // PageDown marks the text as picked; textEdited marks it as typed again.
        if (event->type() == QEvent::Show && watched != parent()) {
            m_typed = false;
        } else if (event->type() == QEvent::KeyPress) {
            switch (static_cast<QKeyEvent *>(event)->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                m_typed = false;
                break;
            default:
                break;
            }
        }
        return false;
    }

private:
    bool m_typed = false;
};

}

void onItemPicked(QComboBox *combo, QObject *context, const std::function<void(int)> &picked)
{
    auto *watcher = new PickWatcher(combo);
    QObject::connect(combo, qOverload<int>(&QComboBox::activated), context, [watcher, picked](int index) {
        if (!watcher->typed())
            picked(index);
    });
}

void keepTypedText(QComboBox *combo)
{
    combo->setCompleter(nullptr);
    if (combo->lineEdit())
        combo->lineEdit()->setMaxLength(32767);
    if (auto list = qobject_cast<QListView *>(combo->view()))
        list->setUniformItemSizes(true);
}

void setListItems(QComboBox *combo, const QStringList &items)
{
    // Reuses the combo's model when it is a QStringListModel and otherwise replaces it; the first
    // item becomes current, or the edit text is cleared when there are no items.
    auto *list = qobject_cast<QStringListModel *>(combo->model());
    if (!list) {
        list = new QStringListModel(combo);
        combo->setModel(list);
    }
    list->setStringList(items);
    combo->setCurrentIndex(items.isEmpty() ? -1 : 0);
    if (items.isEmpty())
        combo->clearEditText();
}
