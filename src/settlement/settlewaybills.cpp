#include "settlement/settlewaybills.h"

#include "data/dberror.h"
#include "data/dm1frm.h"
#include "data/today.h"
#include "data/transaction.h"
#include "data/values.h"
#include "shell/login.h"
#include "widgets/errorreport.h"
#include "widgets/messages.h"

#include <sqlite3.h>
#include <memory>

namespace SettleWaybills {

namespace {

// How many of the skipped numbers a message names.
constexpr int kNamedSkips = 20;

}

QStringList settle(sqlite3 *db, const std::vector<Ticked> &waybills, const QString &date, const QString &clerk,
                   const QString &note)
{
    if (!db)
        throw DbError(QStringLiteral("没有连接到数据库。"));
    // Only a row still outstanding is settled: another window may have
    // returned or settled it after it was listed. The row is found by its id,
    // which is never reused: a waybill deleted and recorded again under the
    // same number since is not the one listed, and is skipped too; and the
    // lookup by id skips the search of the number's index.
    static const char sql[] =
        "update 单据 set 结款标志=1,结款日期=?,结款经手人=?,结款说明=? where id=? and 结款标志=0 and 退货标志=0";
    const QByteArray shared[] = {date.toUtf8(), clerk.toUtf8(), note.toUtf8()};
    sqlite3_stmt *stmt = nullptr;
    const auto failed = [db] {
        return DbError::fromEngineText(QString::fromUtf8(sqlite3_errmsg(db)));
    };
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        throw failed();
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> guard(stmt, sqlite3_finalize);
    for (int i = 0; i < 3; ++i)
        sqlite3_bind_text(stmt, i + 1, shared[i].constData(), int(shared[i].size()), SQLITE_STATIC);

    QStringList skipped;
    for (const Ticked &w : waybills) {
        sqlite3_bind_int64(stmt, 4, w.id);
        if (sqlite3_step(stmt) != SQLITE_DONE)
            throw failed();
        if (sqlite3_changes(db) == 0)
            skipped << w.number;
        sqlite3_reset(stmt);
    }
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
        skipped += settle(DM1->handle(), waybills, Values::dateText(Today::date()), loginState().LoginOperatorName,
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
