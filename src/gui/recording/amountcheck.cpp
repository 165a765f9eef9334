/*
 * Checks entry-window amount boxes against the shared amount rules. Callers fill a blank box with
 * zeroIfEmpty first, then call accept, which on any verdict but Fine shows the label and
 * complaint(verdict), then refocuses the box.
 */
#include "gui/recording/amountcheck.h"

#include "gui/widgets/messages.h"

#include <QLineEdit>

namespace AmountCheck {

void zeroIfEmpty(QLineEdit *box)
{
    if (box->text().isEmpty())
        box->setText(QStringLiteral("0"));
}

bool accept(QLineEdit *box, const QString &label)
{
    const Verdict verdict = judge(box->text());
    if (verdict == Verdict::Fine)
        return true;
    Messages::error(label + complaint(verdict) + QStringLiteral("！"), QStringLiteral("提示"));
    box->setFocus(Qt::OtherFocusReason);
    return false;
}

}
