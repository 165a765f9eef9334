#pragma once
#include "core/ledger/audittrail.h"
#include "core/ledger/printtable.h"
#include "core/ledger/statementmatch.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

// The settlement list's columns, in list order (a model of the list takes them
// by deriving from this).
struct SettlementList {
    enum Column { Number, ShipDate, Carrier, Customer, Address, Phone, Amount, Freight, Clerk, ColumnCount };
    static const QStringList &columnTitles();
    static bool isAmountColumn(int column) { return column == Amount || column == Freight; }
};

// The count and the sums of the ticked rows of a list of waybills, kept as the
// ticks change, so a toggle costs the same with ten rows or two hundred
// thousand. Amounts with at most four decimals (every amount a person types)
// are added as whole ten-thousandths, so the totals are exact whatever order
// the ticks come and go in. Should the list hold any other amount, the sums are
// added again in double precision in list order after each change.
class TickedTotals {
public:
    // The rows' amounts and freights (a NULL as 0), one of each per row; every row starts ticked.
    void reset(std::vector<double> amounts, std::vector<double> freights);

    int rowCount() const { return int(m_ticked.size()); }
    bool isTicked(int row) const { return m_ticked[size_t(row)] != 0; }
    // False when the row already was as asked (or is not in the list).
    bool setTicked(int row, bool ticked);
    void setAll(bool ticked);

    int count() const { return m_count; }
    double amount() const;
    double freight() const;

private:
    // An amount in whole ten-thousandths, or false when it has more decimals
    // (or is too large to count that way).
    static bool toUnits(double v, long long *units);
    void recountInexact();

    std::vector<double> m_amounts, m_freights;
    std::vector<long long> m_amountUnits, m_freightUnits;
    std::vector<unsigned char> m_ticked;
    int m_count = 0;
    // Running sums of the ticked rows in ten-thousandths (used when every amount is exact).
    // __extension__: a GCC and Clang type, which -Wpedantic would otherwise name.
    __extension__ using Wide = __int128;
    Wide m_amountTotal = 0, m_freightTotal = 0;
    // Used instead when the list holds an amount with more than four decimals.
    bool m_allExact = true;
    double m_amountDouble = 0, m_freightDouble = 0;
};

// The slips printed after a settlement: the waybills settled, numbered, with
// the sums of their amounts (exact, in whole units) and places to sign. The
// shop and the date printed are the caller's.
namespace SettlementSlip {

// 结款单 of the settlement list: ticked holds the cells of the ticked rows (in
// SettlementList's column order, in list order); those whose number is among
// skipped were not settled and are left out. The heading names the day, the
// clerk and the note.
PrintTable forList(const QList<QStringList> &ticked, const QStringList &skipped, const QDate &day,
                   const QString &clerk, const QString &note);

// 对账结款单 of a carrier's statement: the lines this window settled just now.
PrintTable forStatement(const Statement::Result &result, const QDate &day, const QString &note);

// The trail row of a batch settled from the settlement list: how many were
// ticked (their numbers in list order) and the sums of the ticked, the note,
// the numbers settled and those skipped.
AuditTrail::Entry listTrailEntry(const QStringList &ticked, double amount, double freight,
                                 const QStringList &skipped, const QString &note);

// The trail row of a batch settled from a carrier's statement, alike; the sum is
// the ledger's 代收金额 of the ticked lines, in cents.
AuditTrail::Entry statementTrailEntry(const QString &carrier, const QStringList &ticked, qint64 tickedCents,
                                      const QStringList &skipped, const QString &note);

}
