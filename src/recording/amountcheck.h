#pragma once
#include <QString>

class QLineEdit;

// The amount boxes of the entry windows (代收金额, 运费, 退货运费).
namespace AmountCheck {
// An empty amount box reads "0" from now on.
void zeroIfEmpty(QLineEdit *box);
// True when the box holds a number the ledger can store. Otherwise says
// "<label>不是有效的数字！" (stop icon, caption "提示"), puts the focus in the box
// and returns false; the box keeps what was typed.
bool accept(QLineEdit *box, const QString &label);
}
