/*
 * Sums a customer's waybills, chosen by bare name or by phone number, into a Record: shipped,
 * refused and unsettled counts, the unsettled amount in fen, the shipments and refusals of the
 * warning's window, and the latest refusal. The warning's window length and refusal share come
 * from 参数设置 and fall back to Warning's defaults when missing or unusable. describe builds the one
 * line shown while entering a waybill: the name's record, then the phone's when it differs, and
 * whether either one reaches the share.
 */
#include "core/ledger/customerhistory.h"

#include "core/db/customerkeys.h"
#include "core/db/ledgerstatement.h"
#include "core/db/dberror.h"
#include "core/db/ledgerconnection.h"
#include "core/db/today.h"
#include "core/db/values.h"

#include <memory>

namespace CustomerHistory {

namespace {

const QString DaysKey = QStringLiteral("拒收提醒天数");
const QString PercentKey = QStringLiteral("拒收提醒比例");

// A missing row and an unreadable table both give "", which the callers' toInt rejects, leaving
// the default in place.
QString setting(LedgerConnection &ledger, const QString &name)
{
    try {
        LedgerStatement q(ledger, QStringLiteral("select 值 from 参数设置 where 名称 = ?"));
        q.bind(1, name);
        return q.next() ? q.text(0) : QString();
    } catch (const DbError &) {
        return {};  // the warning's own defaults
    }
}

std::unique_ptr<LedgerStatement> run(LedgerConnection &ledger, const QString &sql, const QVariantList &values)
{
    auto s = std::make_unique<LedgerStatement>(ledger, sql);
    s->bindAll(values);
    return s;
}

// The record of the waybills that `where` picks (its values bound after the date).
std::optional<Record> recordOf(LedgerConnection &ledger, const QString &where, const QVariantList &keys, const Warning &w)
{
    // The window start is bound twice, once for each dated sum in the select, and the keys follow
    // for the placeholders of `where`.
    const QString since = Values::dateText(Today::date().addDays(-w.days));
    QVariantList values{since, since};
    values += keys;
    // Sums both engines write alike: a count of the rows a condition holds for.
    // The warning's window counts the shipments of its days and, of those, the
    // refused ones, whenever they came back: a refusal of this week of a parcel
    // sent before the window is no part of the window's share.
    const auto q = run(ledger, QStringLiteral("select count(*), sum(case when 退货标志 = 1 then 1 else 0 end),"
                                     " sum(case when 退货标志 = 0 and 结款标志 = 0 then 1 else 0 end),"
                                     " coalesce(sum(case when 退货标志 = 0 and 结款标志 = 0 then round(代收金额 * 100) end), 0),"
                                     " sum(case when 发货日期 >= ? then 1 else 0 end),"
                                     " sum(case when 发货日期 >= ? and 退货标志 = 1 then 1 else 0 end)"
                                     " from 单据 where ")
                          + where,
                      values);
    // No waybills at all means no record, rather than a line of zeros.
    if (!q->next() || q->int64(0) == 0)
        return std::nullopt;
    Record r;
    r.shipped = int(q->int64(0));
    // The sums are read as reals and cast, since count(*) is above zero here and every sum
    // therefore has a value; the fen sum is wrapped in coalesce because it is NULL when nothing is
    // unsettled.
    r.refused = int(q->real(1));
    r.outstanding = int(q->real(2));
    r.outstandingCents = qint64(q->real(3));
    r.recentShipped = int(q->real(4));
    r.recentRefused = int(q->real(5));
    if (r.refused > 0) {
        // `where` is bracketed so that an "or" inside it cannot escape the refusal condition; only
        // the keys are bound because this query has no date placeholders.
        const auto last = run(ledger, QStringLiteral("select 退货日期, 退货原因 from 单据 where 退货标志 = 1 and (")
                                 + where + QStringLiteral(") order by 退货日期 desc, id desc limit 1"),
                             keys);
        if (last->next()) {
            r.lastRefusalDate = last->text(0);
            r.lastRefusalReason = last->text(1);
        }
    }
    return r;
}

QString partText(const Record &r)
{
    // For instance "发货 5 次，拒收 2 次（最近 <date>：<reason>），未结 1 笔 12.5 元", where 1250 fen over 100
    // gives 12.5.
    QString text = QStringLiteral("发货 %1 次，拒收 %2 次").arg(r.shipped).arg(r.refused);
    if (r.refused > 0 && !r.lastRefusalDate.isEmpty()) {
        text += QStringLiteral("（最近 %1").arg(r.lastRefusalDate);
        if (!r.lastRefusalReason.isEmpty())
            text += QStringLiteral("：") + r.lastRefusalReason;
        text += QStringLiteral("）");
    }
    text += QStringLiteral("，未结 %1 笔 %2 元").arg(r.outstanding).arg(Values::sumText(double(r.outstandingCents) / 100.0));
    return text;
}

// Compares the four overall counts only; when the name and the phone pick the same waybills the
// phone's part would repeat the name's.
bool sameRecord(const Record &a, const Record &b)
{
    return a.shipped == b.shipped && a.refused == b.refused && a.outstanding == b.outstanding
           && a.outstandingCents == b.outstandingCents;
}

}

bool Record::warns(const Warning &w) const
{
    // Compared in integers without division: 3 refusals of 10 shipments against 30 percent gives
    // 300 >= 300, so it warns. No refusal in the window never warns, even at 0 percent.
    return recentRefused > 0 && qint64(recentRefused) * 100 >= qint64(w.percent) * recentShipped;
}

Warning warning(LedgerConnection &ledger)
{
    Warning w;
    bool ok = false;
    const int days = setting(ledger, DaysKey).toInt(&ok);
    // Only a positive day count and a percent from 0 to 100 replace the defaults.
    if (ok && days > 0)
        w.days = days;
    const int percent = setting(ledger, PercentKey).toInt(&ok);
    if (ok && percent >= 0 && percent <= 100)
        w.percent = percent;
    return w;
}

void saveWarning(LedgerConnection &ledger, const Warning &w)
{
    // Each setting is inserted or, when its name is already there, has its value replaced.
    for (const auto &[key, value] : {std::pair{DaysKey, w.days}, std::pair{PercentKey, w.percent}})
        LedgerStatement::exec(ledger, QStringLiteral("insert into 参数设置(名称, 值) values(?, ?) on conflict(名称) do update set 值 = excluded.值"),
            {key, QString::number(value)});
}

std::optional<Record> byName(LedgerConnection &ledger, const QString &name, const Warning &w)
{
    const QString bare = CustomerKeys::bareName(name);
    // A name with nothing left after bareName picks no waybills, so no query is run.
    if (bare.isEmpty())
        return std::nullopt;
    // The expression of the bare names' index, so that the index serves it.
    const QString where = ledger.isServer() ? QStringLiteral(LEDGER_SERVER_BARE_NAME " = lower(cast(? as text) collate \"C\")")
                                            : QStringLiteral(LEDGER_FILE_BARE_NAME " = ? collate nocase");
    return recordOf(ledger, where, {bare}, w);
}

std::optional<Record> byPhone(LedgerConnection &ledger, const QString &phone, const Warning &w)
{
    const QString number = CustomerKeys::phoneNumber(phone);
    if (number.isEmpty())
        return std::nullopt;
    return recordOf(ledger, QStringLiteral("电话号码 = ?"), {number}, w);
}

Line describe(LedgerConnection &ledger, const QString &name, const QString &phone)
{
    const Warning w = warning(ledger);
    const std::optional<Record> named = byName(ledger, name, w);
    const std::optional<Record> called = byPhone(ledger, phone, w);
    Line line;
    if (named)
        line.text = QStringLiteral("该客户：") + partText(*named);
    if (called && !(named && sameRecord(*named, *called))) {
        if (!line.text.isEmpty())
            line.text += QStringLiteral("；");
        line.text += QStringLiteral("该电话：") + partText(*called);
    }
    line.warn = (named && named->warns(w)) || (called && called->warns(w));
    return line;
}

}
