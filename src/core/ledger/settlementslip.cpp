/*
 * Keeps the count and sums of ticked waybill rows, and builds the slips and trail rows of a
 * settlement. TickedTotals turns each row's amount and freight into whole ten-thousandths of a
 * yuan once, in reset, and then moves 128-bit running sums by one row per toggle. If any amount
 * cannot be turned into units, every change re-adds the ticked rows in double precision instead.
 * The slip builders number only the rows really settled, leaving out skipped numbers, and total
 * them in fixed units under a 合计 footer. The trail builders record the ticked and settled counts,
 * the sums and the skipped numbers.
 */
#include "core/ledger/settlementslip.h"

#include "core/db/values.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// Ten-thousandths of a yuan: 1.2345 yuan is 12345 units.
constexpr double kUnitsPerYuan = 10000.0;

}

const QStringList &SettlementList::columnTitles()
{
    static const QStringList titles = {
        QStringLiteral("货单号码"), QStringLiteral("发货日期"), QStringLiteral("物流公司"),
        QStringLiteral("客户名称"), QStringLiteral("客户地址"), QStringLiteral("客户电话"),
        QStringLiteral("代收金额"), QStringLiteral("运费"),     QStringLiteral("发货经手人")};
    return titles;
}

// ---- the ticked rows' totals ----

bool TickedTotals::toUnits(double v, long long *units)
{
    // Up to 1e14 yuan per row keeps a row's units within 64 bits; the running
    // sums are 128 bits wide and cannot overflow.
    if (!std::isfinite(v) || std::fabs(v) >= 1e14)
        return false;
    // Rounding and dividing back catches extra decimals. 12.34 gives 123400 and returns exactly
    // 12.34, so it is accepted. 0.12345 gives 1234, and 0.1234 differs from the input, so it is
    // refused.
    const double u = std::nearbyint(v * kUnitsPerYuan);
    if (u / kUnitsPerYuan != v)
        return false;
    *units = static_cast<long long>(u);
    return true;
}

void TickedTotals::reset(std::vector<double> amounts, std::vector<double> freights)
{
    m_amounts = std::move(amounts);
    m_freights = std::move(freights);
    // Pairs rows up to the shorter of the two lists and drops the surplus, so every per-row vector
    // has the same length n.
    const size_t n = std::min(m_amounts.size(), m_freights.size());
    m_amounts.resize(n);
    m_freights.resize(n);
    m_amountUnits.assign(n, 0);
    m_freightUnits.assign(n, 0);
    m_ticked.assign(n, 1);
    m_allExact = true;
    for (size_t i = 0; i < n; ++i) {
        // One amount that cannot be turned into units puts the whole list in double mode. The unit
        // sums are then never used, so mixing the two ways cannot happen.
        if (!toUnits(m_amounts[i], &m_amountUnits[i]) || !toUnits(m_freights[i], &m_freightUnits[i]))
            m_allExact = false;
    }
    // Builds the count and both totals from scratch for the freshly ticked list.
    setAll(true);
}

// Adds in list order from the first row each time, so the double result does not depend on the
// order ticks came and went. This costs a full pass per change.
void TickedTotals::recountInexact()
{
    double a = 0, f = 0;
    for (size_t i = 0; i < m_ticked.size(); ++i) {
        if (m_ticked[i]) {
            a += m_amounts[i];
            f += m_freights[i];
        }
    }
    m_amountDouble = a;
    m_freightDouble = f;
}

bool TickedTotals::setTicked(int row, bool ticked)
{
    // An out-of-range row or an unchanged tick leaves the count and sums alone. Without this,
    // m_count would drift on repeated calls.
    if (row < 0 || row >= rowCount() || isTicked(row) == ticked)
        return false;
    const size_t i = size_t(row);
    m_ticked[i] = ticked ? 1 : 0;
    const int sign = ticked ? 1 : -1;
    m_count += sign;
    if (m_allExact) {
        // The int sign is widened with the units, so unticking subtracts in 128 bits with no
        // overflow.
        m_amountTotal += sign * static_cast<Wide>(m_amountUnits[i]);
        m_freightTotal += sign * static_cast<Wide>(m_freightUnits[i]);
    } else {
        recountInexact();
    }
    return true;
}

void TickedTotals::setAll(bool ticked)
{
    std::fill(m_ticked.begin(), m_ticked.end(), ticked ? 1 : 0);
    m_count = ticked ? rowCount() : 0;
    // Zeroed in both modes. After untick-all, zero is the right exact total; in double mode these
    // fields are not read.
    m_amountTotal = m_freightTotal = 0;
    if (ticked && m_allExact) {
        for (size_t i = 0; i < m_ticked.size(); ++i) {
            m_amountTotal += m_amountUnits[i];
            m_freightTotal += m_freightUnits[i];
        }
    }
    if (!m_allExact)
        recountInexact();
}

double TickedTotals::amount() const
{
    // Converts units back only at the end: 12345 units reads as 1.2345.
    return m_allExact ? double(m_amountTotal) / kUnitsPerYuan : m_amountDouble;
}

double TickedTotals::freight() const
{
    return m_allExact ? double(m_freightTotal) / kUnitsPerYuan : m_freightDouble;
}

// ---- the slips ----

namespace SettlementSlip {

// Builds 结款单 from the cells of the ticked rows. Skipped rows are left out and are neither numbered
// nor summed.
PrintTable forList(const QList<QStringList> &ticked, const QStringList &skipped, const QDate &day,
                   const QString &clerk, const QString &note)
{
    PrintTable t;
    t.title = QStringLiteral("结款单");
    t.conditions << QStringLiteral("结款日期：%1；结款经手人：%2；结款说明：%3").arg(Values::dateText(day), clerk, note);
    // A numbered column first, then the list's own.
    const QStringList &titles = SettlementList::columnTitles();
    // The ordinal column moves every list column right by one, which is why the footer indexes
    // below add 1.
    t.columns.append({QStringLiteral("序号"), true, false});
    for (int c = 0; c < SettlementList::ColumnCount; ++c) {
        const bool wraps =
            c == SettlementList::Customer || c == SettlementList::Address || c == SettlementList::Clerk;
        t.columns.append({titles.at(c), SettlementList::isAmountColumn(c), wraps});
    }
    // Sums in whole ten-thousandths, as the settlement counts them.
    const QSet<QString> left(skipped.begin(), skipped.end());
    QList<QStringList> rows;
    qint64 amount = 0, freight = 0;
    for (const QStringList &cells : ticked) {
        if (left.contains(cells.value(SettlementList::Number)))
            continue;
        // The ordinal follows the rows kept, so skipped rows leave no gap: ticked A, B, C with B
        // skipped print as 1 and 2.
        rows << (QStringList{QString::number(rows.size() + 1)} + cells);
        // Each cell's text is rounded to whole ten-thousandths before adding, so "12.5" adds
        // 125000. Text that does not parse adds 0.
        amount += qRound64(cells.value(SettlementList::Amount).toDouble() * 10000);
        freight += qRound64(cells.value(SettlementList::Freight).toDouble() * 10000);
    }
    // One empty cell per printed column, ordinal included, before the 合计 and sum cells are filled
    // in.
    t.footer = QStringList(t.columns.size(), QString());
    t.footer[1 + SettlementList::Number] = QStringLiteral("合计");
    t.footer[1 + SettlementList::Amount] = Values::unitsText(amount, 4);
    t.footer[1 + SettlementList::Freight] = Values::unitsText(freight, 4);
    t.summary << QStringLiteral("本次结款 %1 笔；代收金额合计 %2 元，运费合计 %3 元。")
                     .arg(rows.size())
                     .arg(Values::unitsText(amount, 4), Values::unitsText(freight, 4));
    t.signatures << QStringLiteral("结款经手人签字") << QStringLiteral("物流公司签字");
    t.setRows(std::move(rows));
    return t;
}

// Builds 对账结款单 from only the statement lines marked done with the detail 本次已结款.
PrintTable forStatement(const Statement::Result &result, const QDate &day, const QString &note)
{
    // Local column indexes. With no shifted list columns here, the footer indexes need no offset.
    enum Column { Ordinal, Number, Customer, ShipDate, LedgerAmount, StatementAmount, ColumnCount };
    PrintTable t;
    t.title = QStringLiteral("对账结款单");
    t.conditions << QStringLiteral("物流公司：%1；结款日期：%2；结款说明：%3")
                        .arg(result.carrier, Values::dateText(day), note);
    t.columns = {{QStringLiteral("序号"), true, false},        {QStringLiteral("货单号码"), false, false},
                 {QStringLiteral("客户名称"), false, true},    {QStringLiteral("发货日期"), false, false},
                 {QStringLiteral("账上代收金额"), true, false}, {QStringLiteral("对账单金额"), true, false}};
    // In cents, as the statement is matched.
    QList<QStringList> rows;
    // Both sums are in cents, so they print with two decimals.
    qint64 ledger = 0, statement = 0;
    for (const Statement::Line &l : result.lines) {
        if (!l.done || l.detail != QStringLiteral("本次已结款"))
            continue;
        rows << QStringList{QString::number(rows.size() + 1), l.ledgerNumber, l.customer, l.shipDate,
                            Values::unitsText(l.ledgerCents, 2), l.amountText};
        ledger += l.ledgerCents;
        // A statement amount that did not parse as money still prints its raw text, but it adds
        // nothing to the statement sum.
        if (l.amount.state == Statement::Money::Cents)
            statement += l.amount.cents;
    }
    t.footer = QStringList(ColumnCount, QString());
    t.footer[Number] = QStringLiteral("合计");
    t.footer[LedgerAmount] = Values::unitsText(ledger, 2);
    t.footer[StatementAmount] = Values::unitsText(statement, 2);
    t.summary << QStringLiteral("本次结款 %1 笔；账上代收金额合计 %2 元，对账单金额合计 %3 元。")
                     .arg(rows.size())
                     .arg(Values::unitsText(ledger, 2), Values::unitsText(statement, 2));
    t.signatures << QStringLiteral("结款经手人签字") << QStringLiteral("物流公司签字");
    t.setRows(std::move(rows));
    return t;
}

namespace {

// The ticked less the skipped, in the order ticked.
QStringList settledOf(const QStringList &ticked, const QStringList &skipped)
{
    // Keeps the ticked order. A ticked number listed twice appears twice in the result.
    const QSet<QString> left(skipped.cbegin(), skipped.cend());
    QStringList settled;
    for (const QString &n : ticked)
        if (!left.contains(n))
            settled << n;
    return settled;
}

}

AuditTrail::Entry listTrailEntry(const QStringList &ticked, double amount, double freight,
                                 const QStringList &skipped, const QString &note)
{
    const QStringList settled = settledOf(ticked, skipped);
    // The sums given are those of the ticked rows, not of the settled ones, and are labelled that
    // way in the text.
    QString after = QStringLiteral("结款 %1 笔（勾选 %2 笔，代收金额合计 %3 元，运费合计 %4 元）；结款说明：%5")
                        .arg(settled.size())
                        .arg(ticked.size())
                        .arg(Values::sumText(amount), Values::sumText(freight), note);
    // The skipped part appears only when something was skipped. The settled numbers always follow,
    // even when the list is empty.
    if (!skipped.isEmpty())
        after += QStringLiteral("；列出之后已经退货、结款或删除，没有结款：") + skipped.join(QStringLiteral("、"));
    after += QStringLiteral("；结款的货单：") + settled.join(QStringLiteral("、"));
    return AuditTrail::Entry{QStringLiteral("结款"), QString(), QString(), after};
}

AuditTrail::Entry statementTrailEntry(const QString &carrier, const QStringList &ticked, qint64 tickedCents,
                                      const QStringList &skipped, const QString &note)
{
    const QStringList settled = settledOf(ticked, skipped);
    QString after = QStringLiteral("物流公司：%1；结款 %2 笔（勾选 %3 笔，账上代收金额合计 %4 元）；结款说明：%5")
                        .arg(carrier)
                        .arg(settled.size())
                        .arg(ticked.size())
                        .arg(Values::sumText(double(tickedCents) / 100.0), note);
    if (!skipped.isEmpty())
        after += QStringLiteral("；列出之后已变动，没有结款：") + skipped.join(QStringLiteral("、"));
    after += QStringLiteral("；结款的货单：") + settled.join(QStringLiteral("、"));
    return AuditTrail::Entry{QStringLiteral("对账单结款"), {}, {}, after};
}

}
