#include "settlement/settlewaybills.h"

#include "data/dberror.h"
#include "data/dm1frm.h"
#include "data/ledgerstatement.h"
#include "data/today.h"
#include "data/transaction.h"
#include "data/values.h"
#include "shell/login.h"
#include "widgets/errorreport.h"
#include "widgets/messages.h"

#include <algorithm>
#include <unordered_set>

namespace SettleWaybills {

namespace {

// How many of the skipped numbers a message names.
constexpr int kNamedSkips = 20;

}

QStringList settle(const QSqlDatabase &db, const std::vector<Ticked> &waybills, const QString &date,
                   const QString &clerk, const QString &note)
{
    // Only a row still outstanding is settled: another window, or another PC,
    // may have returned or settled it after it was listed. The row is found by
    // its id, which is never reused: a waybill deleted and recorded again under
    // the same number since is not the one listed, and is skipped too; and the
    // lookup by id skips the search of the number's index.
    QStringList skipped;
    if (!isServerConnection(db)) {
        LedgerStatement update(db, "update 单据 set 结款标志=1,结款日期=?,结款经手人=?,结款说明=? "
                                   "where id=? and 结款标志=0 and 退货标志=0");
        update.bind(1, date);
        update.bind(2, clerk);
        update.bind(3, note);
        for (const Ticked &w : waybills) {
            update.bind(4, w.id);
            if (update.run() == 0)
                skipped << w.number;
        }
        return skipped;
    }
    // On the server a round trip per row would cost more than the update: the
    // ids go a few thousand at a time as one array, and the rows settled come
    // back; the others are the skipped ones.
    // The rows are locked in the order of their ids, so two PCs settling
    // overlapping batches wait for each other instead of deadlocking; a row
    // another PC settled or returned meanwhile is seen as it is now, and skipped.
    LedgerStatement update(db, "update 单据 set 结款标志=1,结款日期=?,结款经手人=?,结款说明=? "
                               "where id in (select id from 单据 where id = any(cast(? as bigint[])) "
                               "and 结款标志=0 and 退货标志=0 order by id for update) "
                               "and 结款标志=0 and 退货标志=0 returning id");
    update.bind(1, date);
    update.bind(2, clerk);
    update.bind(3, note);
    // In the order of the ids across the chunks too, so no two batches ever
    // take their locks in opposite orders.
    std::vector<qint64> ids;
    ids.reserve(waybills.size());
    for (const Ticked &w : waybills)
        ids.push_back(w.id);
    std::sort(ids.begin(), ids.end());
    constexpr size_t Chunk = 20000;
    std::unordered_set<qint64> settled;
    settled.reserve(ids.size());
    for (size_t from = 0; from < ids.size(); from += Chunk) {
        const size_t to = std::min(ids.size(), from + Chunk);
        QByteArray list = "{";
        for (size_t k = from; k < to; ++k) {
            if (k > from)
                list += ',';
            list += QByteArray::number(ids[k]);
        }
        list += '}';
        update.bind(4, list);
        update.reset();
        while (update.next())
            settled.insert(update.int64(0));
    }
    for (const Ticked &w : waybills)
        if (!settled.count(w.id))
            skipped << w.number;
    return skipped;
}

Outcome confirmAndSettle(const Request &request, QStringList *skippedOut)
{
    if (!Messages::question(QStringLiteral("检查无误了吗？"), QStringLiteral("提示")))
        return Outcome::NotAsked;

    const int ticked = int(request.waybills.size());
    QStringList skipped;
    try {
        Transaction t;
        DM1->ADOall.close();
        std::vector<Ticked> waybills = request.waybills;
        if (request.recheck)
            skipped = request.recheck(waybills);
        skipped += settle(DM1->ADOConnection1, waybills, Values::dateText(Today::date()), loginState().LoginOperatorName,
                          request.note);
        if (skipped.size() < ticked && request.alongside)
            request.alongside(skipped);
        t.commit();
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
