#pragma once
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

class LedgerConnection;

// The figures of the receivables analysis, as of a given day, from grouped
// queries on the ledger (no widgets). Money is counted in whole fen, so sums
// are exact however many waybills they cover.

// Which waybills a figure stands for, in the terms of the enquiry's search: a
// state, optionally one attribute equal to a value, optionally a range of ship
// dates (both ends included).
struct WaybillFilter {
    enum State { All, Outstanding, Settled, Returned };
    State state = All;
    QString attribute;  // empty: no attribute condition
    QString value;
    QDate from, to;     // invalid: no date condition
    bool operator==(const WaybillFilter &o) const
    {
        return state == o.state && attribute == o.attribute && value == o.value && from == o.from && to == o.to;
    }
};

namespace Receivables {

struct Tally {
    qint64 count = 0;
    qint64 cents = 0;  // 代收金额 in fen
    void add(const Tally &o)
    {
        count += o.count;
        cents += o.cents;
    }
};

// "1234.5", "-0.07", "0": fen as the shortest decimal of yuan, exactly.
QString moneyText(qint64 cents);

// Ages of outstanding waybills (neither settled nor returned), counted in days
// from 发货日期 to today. A ship date after today counts as age 0; a waybill
// without a ship date has no age and is not counted.
constexpr int BucketCount = 5;
const QStringList &bucketLabels();  // "0-7天", "8-15天", "16-30天", "31-60天", "60天以上"

struct Ageing {
    QStringList carriers;                           // 物流公司, in the ledger's order; "" for none
    QList<std::array<Tally, BucketCount>> cells;    // per carrier, per bucket
    QDate earliest, latest;                         // of the counted ship dates; invalid when none
    Tally rowTotal(int carrier) const;
    Tally columnTotal(int bucket) const;
    Tally total() const;
};

struct Month {
    QDate first;  // the month's first day
    qint64 shipped = 0, returned = 0, settled = 0;
    double refusalRate() const { return shipped ? double(returned) / double(shipped) : 0.0; }
};

struct Refusal {
    QString name;
    qint64 shipped = 0, returned = 0;
    double rate() const { return shipped ? double(returned) / double(shipped) : 0.0; }
};

struct Analysis {
    QDate today;
    Ageing ageing;
    // The last twelve months, oldest first, the current month last: the waybills
    // shipped in each month, and how many of them were returned and settled
    // (settled and not returned, as the enquiry counts them).
    QList<Month> months;
    // Over the same twelve months: per carrier, and the ten goods returned most
    // (most returns first; equal counts by name).
    QList<Refusal> carriers;
    QList<Refusal> goods;

    QDate windowStart() const;  // first day of the oldest month
    QDate windowEnd() const;    // last day of the current month

    // The waybills behind a figure. carrier -1: every carrier; bucket -1: every bucket.
    WaybillFilter ageingFilter(int carrier, int bucket) const;
    // What: 0 shipped, 1 returned, 2 settled.
    WaybillFilter monthFilter(int month, int what) const;
    WaybillFilter carrierRefusalFilter(int carrier) const;
    WaybillFilter goodsRefusalFilter(int goods) const;
};

// Reads every figure. Throws DbError when the ledger refuses a query.
Analysis read(LedgerConnection &ledger, const QDate &today);

// The waybills handed to one carrier on one day (发货交接单), by number.
struct Handover {
    static const QStringList &titles();  // 货单号码, 客户名称, 客户地址, 客户电话, 货物名称, 代收金额, 运费
    QList<QStringList> rows;             // as text, in the titles' order
    qint64 amountCents = 0, freightCents = 0;
};
Handover readHandover(LedgerConnection &ledger, const QDate &day, const QString &carrier);

// The first and last ship day of a bucket as of today (the last bucket has no
// first day: the returned date is invalid).
QDate bucketFirstDay(int bucket, const QDate &today);
QDate bucketLastDay(int bucket, const QDate &today);

}
