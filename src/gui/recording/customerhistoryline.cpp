/*
 * Shows what CustomerHistory::describe says of a name and telephone in a label, red and bold when
 * the line warns and black otherwise.
 */
#include "gui/recording/customerhistoryline.h"

#include "core/ledger/customerhistory.h"

#include <QLabel>

void prepareCustomerHistoryLine(QLabel *label)
{
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);  // names and reasons are shown as typed
    label->clear();
}

void showCustomerHistory(LedgerConnection &ledger, QLabel *label, const QString &name, const QString &phone)
{
    CustomerHistory::Line line;
    try {
        line = CustomerHistory::describe(ledger, name, phone);
    } catch (const std::exception &) {
        // A default Line leaves the label empty and black, so a failed lookup never interrupts
        // typing.
        line = {};
    }
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, line.warn ? QColor(200, 0, 0) : QColor(Qt::black));
    label->setPalette(p);
    QFont f = label->font();
    f.setBold(line.warn);
    label->setFont(f);
    label->setText(line.text);
    // Records whether the label is warning, alongside the colour and weight.
    label->setProperty("warns", line.warn);
}
