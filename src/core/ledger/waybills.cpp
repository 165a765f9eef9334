#include "core/ledger/waybills.h"

#include "core/ledger/audittrail.h"
#include "core/db/customerkeys.h"
#include "core/db/dberror.h"
#include "core/db/ledgerconnection.h"
#include "core/db/ledgerstatement.h"
#include "core/db/transaction.h"
#include "core/db/values.h"

#include <QLocale>
#include <algorithm>
#include <unordered_set>

namespace Waybills {

namespace {

// The conditions as a statement over 单据. The attribute goes in as a column
// name, so it must be one of `allowed`; `refusal` says so when it is not.
Search searchOf(const Conditions &c, const QStringList &allowed, const QString &refusal)
{
    QStringList conditions;
    switch (c.state) {
    case WaybillFilter::Outstanding:
        conditions << QStringLiteral("(结款标志=0) and (退货标志=0)");
        break;
    case WaybillFilter::Settled:
        conditions << QStringLiteral("(结款标志=1)and (退货标志=0)");
        break;
    case WaybillFilter::Returned:
        conditions << QStringLiteral("(退货标志=1)");
        break;
    case WaybillFilter::All:
        break;
    }
    Search s;
    if (c.byAttribute) {
        if (!allowed.contains(c.attribute))
            throw UserError(refusal.arg(c.attribute));
        conditions << QStringLiteral("(%1 = ?)").arg(c.attribute);
        s.values << c.value;
    }
    if (c.byDates) {
        conditions << QStringLiteral("(发货日期 between ? and ?)");
        s.values << Values::dateText(c.from) << Values::dateText(c.to);
    }
    s.statement = conditions.isEmpty()
                      ? QStringLiteral("select * from 单据 ")
                      : QStringLiteral("select * from 单据 where ") + conditions.join(QStringLiteral("and "));
    return s;
}

}

void recordShipment(LedgerConnection &ledger, const Shipment &s)
{
    Transaction t(ledger);
    LedgerStatement::exec(ledger, 
        QStringLiteral("insert into 单据 (邮编,货单号码,物流公司,客户名称,客户地址,客户电话,电话号码,"
                       "代收金额,运费,发货日期,发货经手人,货物名称,退货标志,结款标志) "
                       "values (?,?,?,?,?,?,?,?,?,?,?,?,0,0)"),
        {s.postcode, s.number, s.carrier, s.customer, s.address, s.phone, CustomerKeys::phoneNumber(s.phone), s.amount,
         s.freight, Values::dateText(s.shipped), s.clerk, s.goods});
    t.commit();
}

bool isRecorded(LedgerConnection &ledger, const QString &number)
{
    LedgerStatement q(ledger, QStringLiteral("select 1 from 单据 where 货单号码 =?"));
    q.bind(1, number);
    return q.next();
}

Contact customerContact(LedgerConnection &ledger, const QString &customer)
{
    LedgerStatement q(ledger, QStringLiteral("select 客户地址, 客户电话 from 单据 where 客户名称=?"));
    q.bind(1, customer);
    if (!q.next())
        return {};
    return Contact{q.text(0), q.text(1)};
}

std::optional<Waybill> byNumber(LedgerConnection &ledger, const QString &number)
{
    LedgerStatement q(ledger, QStringLiteral("select 发货日期, 物流公司, 客户名称, 客户地址, 客户电话, 代收金额, 运费, "
                                             "货物名称, 退货标志, 结款标志 from 单据 where 货单号码 =?"));
    q.bind(1, number);
    if (!q.next())
        return std::nullopt;
    const auto flag = [&q](int column) { return !q.isNull(column) && q.int64(column) != 0; };
    return Waybill{q.text(0), q.text(1), q.text(2), q.text(3), q.text(4), q.text(5), q.text(6), q.text(7),
                   flag(8), flag(9)};
}

QString changedElsewhere() { return QStringLiteral("该货单已被其他电脑修改，请重新查询后再操作。"); }

namespace {
// Why a change written only while the waybill was as read wrote nothing.
Change refusal(LedgerConnection &ledger, const QString &number)
{
    return isRecorded(ledger, number) ? Change::Changed : Change::Gone;
}
}

Change recordReturn(LedgerConnection &ledger, const Return &r)
{
    Transaction t(ledger);
    const qint64 changed = LedgerStatement::exec(ledger, 
        QStringLiteral("update 单据 set 退货原因=?,退货标志=1,退货日期=?,退货经手人=?,退货运费=?,行版本=行版本+1 "
                       "where 货单号码=? and 退货标志=0 and 结款标志=0"),
        {r.reason, Values::dateText(r.day), r.clerk, r.freight, r.number});
    if (changed == 0)
        return refusal(ledger, r.number);  // the guard rolls back
    t.commit();
    return Change::Made;
}

Change undoReturn(LedgerConnection &ledger, const QString &number, qint64 version)
{
    const int changed = AuditTrail::changeWaybill(
        ledger, QStringLiteral("撤消退货"),
        QStringLiteral("update 单据 set 退货标志=0,退货日期=null,退货经手人=null ,退货原因=null,行版本=行版本+1 "
                       "where 货单号码=? and 行版本=?"),
        number, {number, version}, {QStringLiteral("退货日期"), QStringLiteral("退货原因"), QStringLiteral("退货经手人")},
        QStringLiteral("未退货"));
    return changed > 0 ? Change::Made : refusal(ledger, number);
}

Change undoSettlement(LedgerConnection &ledger, const QString &number, qint64 version)
{
    const int changed = AuditTrail::changeWaybill(
        ledger, QStringLiteral("撤消结款"),
        QStringLiteral("update 单据 set 结款标志=0,结款日期=null,结款经手人=null ,结款说明=null,行版本=行版本+1 "
                       "where 货单号码=? and 行版本=?"),
        number, {number, version}, {QStringLiteral("结款日期"), QStringLiteral("结款说明"), QStringLiteral("结款经手人")},
        QStringLiteral("未结款"));
    return changed > 0 ? Change::Made : refusal(ledger, number);
}

Change correct(LedgerConnection &ledger, const Correction &c)
{
    static const QStringList corrected = {
        QStringLiteral("邮编"),     QStringLiteral("物流公司"), QStringLiteral("客户名称"),
        QStringLiteral("客户地址"), QStringLiteral("客户电话"), QStringLiteral("代收金额"),
        QStringLiteral("运费"),     QStringLiteral("发货日期"), QStringLiteral("货物名称")};
    Transaction t(ledger);
    // The trail keeps what the correction changed, read inside its transaction.
    const QStringList before = AuditTrail::fieldTexts(ledger, c.number, corrected);
    const int changed = int(LedgerStatement::exec(ledger, 
        QStringLiteral("update 单据 set 邮编=?,物流公司=?,客户名称=?,客户地址=?,客户电话=?,电话号码=?,代收金额=?,"
                       "运费=?,发货日期=?,货物名称=?,行版本=行版本+1 where 货单号码=? and 行版本=?"),
        {c.postcode, c.carrier, c.customer, c.address, c.phone, CustomerKeys::phoneNumber(c.phone), c.amount, c.freight,
         Values::dateText(c.shipped), c.goods, c.number, c.version}));
    if (changed == 0)
        return refusal(ledger, c.number);  // the guard rolls back
    AuditTrail::Entry entry{QStringLiteral("修改记录"), c.number, {}, {}};
    AuditTrail::changedFields(corrected, before, AuditTrail::fieldTexts(ledger, c.number, corrected), &entry.before,
                              &entry.after);
    AuditTrail::record(ledger, entry);
    t.commit();
    return Change::Made;
}

const QStringList &enquiryAttributes()
{
    static const QStringList names = {QStringLiteral("物流公司"), QStringLiteral("客户名称"),
                                      QStringLiteral("客户电话"), QStringLiteral("客户地址"),
                                      QStringLiteral("邮编"),     QStringLiteral("货单号码")};
    return names;
}

const QStringList &enquirySearchAttributes()
{
    static const QStringList names = enquiryAttributes() + QStringList{QStringLiteral("货物名称")};
    return names;
}

Search enquiry(const Conditions &c)
{
    return searchOf(c, enquirySearchAttributes(),
                    QStringLiteral("“%1”不是可以查询的条件，请从列表中选择：")
                        + enquiryAttributes().join(QStringLiteral("、")) + QStringLiteral("。"));
}

const QStringList &settlementAttributes()
{
    static const QStringList names = {QStringLiteral("物流公司"), QStringLiteral("客户名称"),
                                      QStringLiteral("客户电话"), QStringLiteral("客户地址"),
                                      QStringLiteral("邮编")};
    return names;
}

Search settlementList(const Conditions &c)
{
    Conditions outstanding = c;
    outstanding.state = WaybillFilter::Outstanding;
    return searchOf(outstanding, settlementAttributes(),
                    QStringLiteral("“%1”不是可以检索的条件，请从列表中选择物流公司、客户名称、"
                                   "客户电话、客户地址或邮编。"));
}

QStringList settle(LedgerConnection &ledger, const std::vector<Ticked> &waybills, const QString &date,
                   const QString &clerk, const QString &note)
{
    // Only a row still outstanding is settled: another window, or another PC,
    // may have returned or settled it after it was listed. The row is found by
    // its id, which is never reused: a waybill deleted and recorded again under
    // the same number since is not the one listed, and is skipped too; and the
    // lookup by id skips the search of the number's index. A waybill whose
    // amounts were corrected since is skipped as well, when the list gave them:
    // the batch then settles the sums the clerk saw.
    const bool compare = !waybills.empty()
                         && std::all_of(waybills.begin(), waybills.end(), [](const Ticked &w) { return bool(w.listed); });
    QStringList skipped;
    if (!ledger.isServer()) {
        LedgerStatement update(ledger, "update 单据 set 结款标志=1,结款日期=?,结款经手人=?,结款说明=?,行版本=行版本+1 "
                                   "where id=? and 结款标志=0 and 退货标志=0 and (?=0 or (代收金额 is ? and 运费 is ?))");
        update.bind(1, date);
        update.bind(2, clerk);
        update.bind(3, note);
        update.bind(5, compare ? 1 : 0);
        for (const Ticked &w : waybills) {
            update.bind(4, w.id);
            if (compare) {
                update.bind(6, w.listed->amount);
                update.bind(7, w.listed->freight);
            }
            if (update.run() == 0)
                skipped << w.number;
        }
        return skipped;
    }
    // On the server a round trip per row would cost more than the update: the
    // ids (and the listed amounts) go a few thousand at a time as arrays, and
    // the rows settled come back; the others are the skipped ones.
    // The rows are locked in the order of their ids, so two PCs settling
    // overlapping batches wait for each other instead of deadlocking; a row
    // another PC settled, returned or corrected meanwhile is seen as it is now,
    // and skipped.
    LedgerStatement update(ledger, "update 单据 set 结款标志=1,结款日期=?,结款经手人=?,结款说明=?,行版本=行版本+1 "
                               "where id in (select u.id from 单据 u join unnest(cast(? as bigint[]), "
                               "cast(? as double precision[]), cast(? as double precision[])) as t(id, a, f) "
                               "on u.id = t.id where u.结款标志=0 and u.退货标志=0 and (?=0 or "
                               "(u.代收金额 is not distinct from t.a and u.运费 is not distinct from t.f)) "
                               "order by u.id for update of u) "
                               "and 结款标志=0 and 退货标志=0 returning id");
    update.bind(1, date);
    update.bind(2, clerk);
    update.bind(3, note);
    update.bind(7, compare ? 1 : 0);
    // In the order of the ids across the chunks too, so no two batches ever
    // take their locks in opposite orders.
    std::vector<const Ticked *> byId;
    byId.reserve(waybills.size());
    for (const Ticked &w : waybills)
        byId.push_back(&w);
    std::sort(byId.begin(), byId.end(), [](const Ticked *a, const Ticked *b) { return a->id < b->id; });
    // The shortest text that reads back as the same double: compared exactly.
    const auto element = [](const QVariant &v) {
        return v.isNull() ? QByteArray("NULL") : QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    };
    constexpr size_t Chunk = 20000;
    std::unordered_set<qint64> settled;
    settled.reserve(byId.size());
    for (size_t from = 0; from < byId.size(); from += Chunk) {
        const size_t to = std::min(byId.size(), from + Chunk);
        QByteArray ids = "{", amounts = "{", freights = "{";
        for (size_t k = from; k < to; ++k) {
            const char *comma = k > from ? "," : "";
            ids += comma + QByteArray::number(byId[k]->id);
            if (compare) {
                amounts += comma + element(byId[k]->listed->amount);
                freights += comma + element(byId[k]->listed->freight);
            }
        }
        update.bind(4, ids + '}');
        update.bind(5, amounts + '}');
        update.bind(6, freights + '}');
        update.reset();
        while (update.next())
            settled.insert(update.int64(0));
    }
    for (const Ticked &w : waybills)
        if (!settled.count(w.id))
            skipped << w.number;
    return skipped;
}

}
