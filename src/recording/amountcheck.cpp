/*
 * Checks amount boxes: zeroIfEmpty fills a blank box with 0, and accept tests the text with
 * Values::isEngineNumber, reporting and refocusing when it fails.
 */
#include "recording/amountcheck.h"

#include "app/messages.h"
#include "data/values.h"

#include <QLineEdit>

namespace AmountCheck {

void zeroIfEmpty(QLineEdit *box)
{
    if (box->text().isEmpty())
        box->setText(QStringLiteral("0"));
}

bool accept(QLineEdit *box, const QString &label)
{
    if (Values::isEngineNumber(box->text()))
        return true;
    Messages::error(label + QStringLiteral("不是有效的数字！"), QStringLiteral("提示"));
    box->setFocus(Qt::OtherFocusReason);
    return false;
}

}
