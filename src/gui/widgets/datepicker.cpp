#include "gui/widgets/datepicker.h"

#include <QKeyEvent>

DatePicker::DatePicker(QWidget *parent) : QDateEdit(parent) {}

// QDateTimeEdit takes Tab to the next section of the date, so a keyboard user
// moving through a window by Tab stopped three times in each date box. Only the
// Tab key is taken here.
bool DatePicker::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
            // Past QDateTimeEdit's own, which moves between the date's sections.
            QWidget::focusNextPrevChild(forward);  // NOLINT(bugprone-parent-virtual-call)
            return true;
        }
    }
    return QDateEdit::event(event);
}

// QDateTimeEdit goes on to the next part when a year of four digits (or a month
// such as "12") is typed in full, and goes on again at a separator typed after
// it: "2008-3-1" became 2008-01-31. A separator right after such a step is the
// step already taken.
void DatePicker::keyPressEvent(QKeyEvent *event)
{
    const QString typed = event->text();
    const bool separator = typed == QLatin1String("-") || typed == QLatin1String("/") || typed == QLatin1String(".");
    if (separator && m_wentOn) {
        m_wentOn = false;
        event->accept();
        return;
    }
    const Section before = currentSection();
    QDateEdit::keyPressEvent(event);
    m_wentOn = typed.size() == 1 && typed.at(0).isDigit() && currentSection() != before;
}

// Reached by Shift+Tab, Qt's date box selected its day, so a whole date typed
// there went into the day ("20080301" stored the 20th). From the keyboard the
// box always starts at the year; a click still puts the cursor where it falls.
void DatePicker::focusInEvent(QFocusEvent *event)
{
    m_wentOn = false;
    QDateEdit::focusInEvent(event);
    if (event->reason() != Qt::MouseFocusReason)
        setSelectedSection(sectionAt(0));
}
