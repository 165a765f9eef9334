#include "core/ledger/receivablesanalysis.h"

#include "core/db/ledgerconnection.h"
#include "core/db/ledgerstatement.h"
#include "core/db/dberror.h"
#include "core/db/values.h"

#include <QHash>

#include <algorithm>
#include <memory>

namespace Receivables {

namespace {

// The carriers one by one (each found from the last through the carrier's
// index), so that the carrier's index serves each as a short range of its
// own; a ledger the engine has no statistics for is no slower. The waybills
// without a carrier are asked for apart.
const QString kEachCarrier = QStringLiteral(
    "物流公司 in (with recursive c(n) as (select min(物流公司) from 单据 union all "
    "select (select min(物流公司) from 单据 where 物流公司>n) from c where n is not null) "
    "select n from c where n is not null)");
const QString kNoCarrier = QStringLiteral("物流公司 is null");

// The last age (in days) of each bucket but the last.
constexpr int kBucketEnds[BucketCount - 1] = {7, 15, 30, 60};

std::unique_ptr<LedgerStatement> run(LedgerConnection &ledger, const QString &sql, const QVariantList &values)
{
    auto s = std::make_unique<LedgerStatement>(ledger, sql);
    s->bindAll(values);
    return s;
}

// A carrier's row: NULL and "" are both "no carrier"; texts the ledger takes for
// equal (A-Z case) are one carrier, as the enquiry's search finds them.
int rowFor(QStringList &names, QHash<QString, int> &index, const QString &name)
{
    const QString key = name.toLower();
    auto it = index.constFind(key);
    if (it != index.constEnd())
        return *it;
    names << name;
    index.insert(key, int(names.size() - 1));
    return int(names.size() - 1);
}

}

QString moneyText(qint64 cents) { return Values::unitsText(cents, 2); }

const QStringList &bucketLabels()
{
    static const QStringList labels = {QStringLiteral("0-7天"), QStringLiteral("8-15天"), QStringLiteral("16-30天"),
                                       QStringLiteral("31-60天"), QStringLiteral("60天以上")};
    return labels;
}

QDate bucketFirstDay(int bucket, const QDate &today)
{
    if (bucket < 0 || bucket >= BucketCount - 1)
        return {};
    return today.addDays(-kBucketEnds[bucket]);
}

QDate bucketLastDay(int bucket, const QDate &today)
{
    if (bucket <= 0)
        return today;
    return today.addDays(-kBucketEnds[bucket - 1] - 1);
}

Tally Ageing::rowTotal(int carrier) const
{
    Tally t;
    for (const Tally &cell : cells.at(carrier))
        t.add(cell);
    return t;
}

Tally Ageing::columnTotal(int bucket) const
{
    Tally t;
    for (const auto &row : cells)
        t.add(row[size_t(bucket)]);
    return t;
}

Tally Ageing::total() const
{
    Tally t;
    for (int b = 0; b < BucketCount; ++b)
        t.add(columnTotal(b));
    return t;
}

QDate Analysis::windowStart() const
{
    const QDate first(today.year(), today.month(), 1);
    return first.addMonths(-11);
}

QDate Analysis::windowEnd() const
{
    const QDate first(today.year(), today.month(), 1);
    return first.addMonths(1).addDays(-1);
}

WaybillFilter Analysis::ageingFilter(int carrier, int bucket) const
{
    WaybillFilter f;
    f.state = WaybillFilter::Outstanding;
    if (carrier >= 0) {
        f.attribute = QStringLiteral("物流公司");
        f.value = ageing.carriers.value(carrier);
    }
    // The outer buckets reach to the earliest and the latest ship date counted,
    // so that the range holds every waybill the figure counts, and no other.
    const QDate latest = ageing.latest.isValid() ? std::max(ageing.latest, today) : today;
    const QDate oldest = bucketLastDay(BucketCount - 1, today);
    const QDate earliest = ageing.earliest.isValid() ? std::min(ageing.earliest, oldest) : oldest;
    if (bucket < 0) {
        f.from = earliest;
        f.to = latest;
    } else {
        f.from = bucket == BucketCount - 1 ? earliest : bucketFirstDay(bucket, today);
        f.to = bucket == 0 ? latest : bucketLastDay(bucket, today);
    }
    return f;
}

WaybillFilter Analysis::monthFilter(int month, int what) const
{
    WaybillFilter f;
    f.state = what == 1 ? WaybillFilter::Returned : what == 2 ? WaybillFilter::Settled : WaybillFilter::All;
    const QDate first = months.at(month).first;
    f.from = first;
    f.to = first.addMonths(1).addDays(-1);
    return f;
}

WaybillFilter Analysis::carrierRefusalFilter(int carrier) const
{
    WaybillFilter f;
    f.state = WaybillFilter::Returned;
    f.attribute = QStringLiteral("物流公司");
    f.value = carriers.at(carrier).name;
    f.from = windowStart();
    f.to = windowEnd();
    return f;
}

WaybillFilter Analysis::goodsRefusalFilter(int goodsIndex) const
{
    WaybillFilter f;
    f.state = WaybillFilter::Returned;
    f.attribute = QStringLiteral("货物名称");
    f.value = goods.at(goodsIndex).name;
    f.from = windowStart();
    f.to = windowEnd();
    return f;
}

Analysis read(LedgerConnection &ledger, const QDate &today)
{
    Analysis a;
    a.today = today;

    // Outstanding waybills by carrier and age.
    {
        QVariantList bounds;
        for (int b = 0; b < BucketCount - 1; ++b)
            bounds << Values::dateText(bucketFirstDay(b, today));
        QHash<QString, int> index;
        for (const QString &carriers : {kEachCarrier, kNoCarrier}) {
            const auto q = run(ledger,
                              QStringLiteral("select 物流公司, case when 发货日期>=? then 0 when 发货日期>=? then 1 "
                                             "when 发货日期>=? then 2 when 发货日期>=? then 3 else 4 end, count(*), "
                                             "sum(cast(round(代收金额*100) as bigint)), min(发货日期), max(发货日期) "
                                             "from 单据 where ")
                                  + carriers
                                  + QStringLiteral(" and 退货标志=0 and 结款标志=0 and 发货日期 is not null "
                                                   "group by 1, 2"),
                              bounds);
            while (q->next()) {
                const int row = rowFor(a.ageing.carriers, index, q->text(0));
                while (a.ageing.cells.size() < a.ageing.carriers.size())
                    a.ageing.cells.append(std::array<Tally, BucketCount>{});
                Tally &cell = a.ageing.cells[row][size_t(qBound(0, int(q->int64(1)), BucketCount - 1))];
                cell.count += q->int64(2);
                cell.cents += q->int64(3);
                const QDate first = QDate::fromString(q->text(4), Qt::ISODate);
                const QDate last = QDate::fromString(q->text(5), Qt::ISODate);
                if (first.isValid() && (!a.ageing.earliest.isValid() || first < a.ageing.earliest))
                    a.ageing.earliest = first;
                if (last.isValid() && (!a.ageing.latest.isValid() || last > a.ageing.latest))
                    a.ageing.latest = last;
            }
        }
    }

    const QVariantList window = {Values::dateText(a.windowStart()), Values::dateText(a.windowEnd())};
    // "in (0, 1)" on both flags lets the state index serve a date range: four
    // short scans of an index that holds everything counted.
    static const QString kWindow =
        QStringLiteral("退货标志 in (0,1) and 结款标志 in (0,1) and 发货日期 between ? and ?");

    // The last twelve months.
    {
        for (int m = 0; m < 12; ++m)
            a.months.append(Month{a.windowStart().addMonths(m)});
        const auto q = run(ledger,
                          QStringLiteral("select substr(发货日期,1,7), count(*), sum(退货标志), "
                                         "sum(case when 结款标志=1 and 退货标志=0 then 1 else 0 end) from 单据 where ")
                              + kWindow + QStringLiteral(" group by 1"),
                          window);
        while (q->next()) {
            const QDate month = QDate::fromString(q->text(0) + QStringLiteral("-01"), Qt::ISODate);
            for (Month &m : a.months) {
                if (m.first == month) {
                    m.shipped = q->int64(1);
                    m.returned = q->int64(2);
                    m.settled = q->int64(3);
                }
            }
        }
    }

    // Refusals per carrier over the twelve months.
    {
        QStringList names;
        QHash<QString, int> index;
        for (const QString &carriers : {kEachCarrier, kNoCarrier}) {
            const auto q = run(ledger,
                              QStringLiteral("select 物流公司, count(*), sum(退货标志) from 单据 where ") + carriers
                                  + QStringLiteral(" and ") + kWindow + QStringLiteral(" group by 物流公司"),
                              window);
            while (q->next()) {
                const int row = rowFor(names, index, q->text(0));
                if (row == a.carriers.size())
                    a.carriers.append(Refusal{names.at(row)});
                a.carriers[row].shipped += q->int64(1);
                a.carriers[row].returned += q->int64(2);
            }
        }
    }

    // The ten goods returned most over the twelve months: the returns first
    // (few), then the shipments of just those ten.
    {
        const auto q = run(ledger,
                          QStringLiteral("select 货物名称, count(*) from 单据 where 退货标志=1 and 结款标志 in (0,1) "
                                         "and 发货日期 between ? and ? and coalesce(货物名称,'')<>'' "
                                         "group by 货物名称 order by 2 desc, 1 limit 10"),
                          window);
        while (q->next())
            a.goods.append(Refusal{q->text(0), 0, q->int64(1)});
        // The ten goods' shipments in one statement, each a short range of the
        // goods' index. Each name is compared there as the ledger compares it
        // (NOCASE on the file, citext on the server, which may fold more than
        // A-Z), and its count comes back with its place in the list.
        if (!a.goods.isEmpty()) {
            static const QString kCount =
                QStringLiteral("select t.i, (select count(*) from 单据 where 货物名称 = t.n and 发货日期 between ? and ?) ");
            std::unique_ptr<LedgerStatement> s;
            if (ledger.isServer()) {
                QStringList names;
                for (const Refusal &g : a.goods)
                    names << g.name;
                s = run(ledger,
                        kCount + QStringLiteral("from unnest(cast(? as citext[])) with ordinality as t(n, i)"),
                        {window.at(0), window.at(1), QString::fromUtf8(serverTextArray(names))});
            } else {
                QStringList rows;
                QVariantList values;
                for (qsizetype k = 0; k < a.goods.size(); ++k) {
                    rows << QStringLiteral("(?, %1)").arg(k + 1);
                    values << a.goods.at(k).name;
                }
                values << window.at(0) << window.at(1);
                s = run(ledger,
                        QStringLiteral("with t(n, i) as (values ") + rows.join(QLatin1Char(','))
                            + QStringLiteral(") ") + kCount + QStringLiteral("from t"),
                        values);
            }
            while (s->next())
                if (const qint64 at = s->int64(0); at >= 1 && at <= a.goods.size())
                    a.goods[at - 1].shipped = s->int64(1);
        }
    }
    return a;
}

const QStringList &Handover::titles()
{
    static const QStringList t = {QStringLiteral("货单号码"), QStringLiteral("客户名称"), QStringLiteral("客户地址"),
                                  QStringLiteral("客户电话"), QStringLiteral("货物名称"), QStringLiteral("代收金额"),
                                  QStringLiteral("运费")};
    return t;
}

Handover readHandover(LedgerConnection &ledger, const QDate &day, const QString &carrier)
{
    Handover h;
    const auto q = run(ledger,
                      QStringLiteral("select ") + Handover::titles().join(QLatin1Char(','))
                          + QStringLiteral(", cast(round(coalesce(代收金额,0)*100) as bigint), "
                                           "cast(round(coalesce(运费,0)*100) as bigint) from 单据 "
                                           "where 物流公司=? and 发货日期=? order by 货单号码"),
                      {carrier, Values::dateText(day)});
    const int n = int(Handover::titles().size());
    while (q->next()) {
        QStringList cells;
        for (int c = 0; c < n; ++c)
            cells << q->text(c);
        h.rows << cells;
        h.amountCents += q->int64(n);
        h.freightCents += q->int64(n + 1);
    }
    return h;
}

}
