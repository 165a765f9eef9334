#include "app/datepicker.h"

#include <QKeyEvent>

DatePicker::DatePicker(QWidget *parent) : QDateEdit(parent) {}

// QDateTimeEdit takes Tab to the next section of the date, so a keyboard user
// moving through a window by Tab stopped three times in each date box. Only the
// Tab key is taken here: the box itself still goes to the next section when a
// year is typed in full or a separator is typed.
bool DatePicker::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
            QWidget::focusNextPrevChild(forward);
            return true;
        }
    }
    return QDateEdit::event(event);
}
