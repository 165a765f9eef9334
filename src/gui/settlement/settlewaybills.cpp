#include "gui/settlement/settlewaybills.h"

#include "core/db/dberror.h"
#include "gui/widgets/errorreport.h"
#include "gui/widgets/messages.h"


namespace SettleWaybills {

namespace {

// How many of the skipped numbers a message names.
constexpr int kNamedSkips = 20;

}

Outcome confirmAndSettle(LedgerConnection &ledger, const Request &request, QStringList *skippedOut)
{
    if (!Messages::question(QStringLiteral("检查无误了吗？"), QStringLiteral("提示")))
        return Outcome::NotAsked;

    const int ticked = int(request.waybills.size());
    QStringList skipped;
    try {
        skipped = Settlement::settle(ledger, request);
        if (skippedOut)
            *skippedOut = skipped;
    } catch (const std::exception &e) {
        // Rolled back: nothing of the batch is settled, and the caller keeps its
        // list, its ticks and the note for another try.
        reportFailedSave(e);
        return Outcome::Failed;
    }

    QString text = QStringLiteral("结款操作成功！");
    if (!skipped.isEmpty()) {
        QString list = skipped.mid(0, kNamedSkips).join(QStringLiteral("、"));
        if (skipped.size() > kNamedSkips)
            list += QStringLiteral(" 等");
        if (skipped.size() == ticked) {
            // Nothing was written: a refusal.
            Messages::error(QStringLiteral("没有单据结款：勾选的%1笔单据在列出之后都已经%2：%3")
                                .arg(skipped.size())
                                .arg(request.changedSince, list),
                            QStringLiteral("提示"));
            return Outcome::NothingSettled;
        }
        text += QStringLiteral("\n有%1笔单据在列出之后已经%2，没有再结款：%3")
                    .arg(skipped.size())
                    .arg(request.changedSince, list);
    }
    Messages::information(text, QStringLiteral("提示"));
    return Outcome::Settled;
}

}
