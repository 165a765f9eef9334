#pragma once
#include "core/ledger/amountrules.h"

#include <QString>

class QLineEdit;

// The amount boxes of the entry windows, checked by the rules of amounts.
namespace AmountCheck {

// An empty amount box reads "0" from now on.
void zeroIfEmpty(QLineEdit *box);
// True when the box holds an amount a waybill can carry. Otherwise says what is
// wrong, naming the box ("<label>不是有效的数字！", stop icon, caption "提示"),
// puts the focus in the box and returns false; the box keeps what was typed.
bool accept(QLineEdit *box, const QString &label);
}
