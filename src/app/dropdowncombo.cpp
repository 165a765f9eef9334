/*
 * Provides an editable combo box that emits aboutToDropDown just before its list opens, so a
 * listener can refill the items first. setItemsKeepingText replaces the items without losing the
 * typed text or the cursor, and clearAll empties both.
 */
#include "app/dropdowncombo.h"

#include <QLineEdit>

DropDownComboBox::DropDownComboBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // With no completer and NoInsert, typed text is neither completed from the items nor added to
    // them.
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
    // Index -1 selects no item, so the saved text and cursor are put back instead of the first
    // item's text.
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
