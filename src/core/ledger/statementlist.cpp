/*
 * Turns statement lines into the cell texts of the statement list and into an export of every line
 * that did not match the ledger. The same text and number tests drive both the list and the
 * export.
 */
#include "core/ledger/statementlist.h"

const QStringList &StatementList::columnTitles()
{
    static const QStringList titles = {
        QStringLiteral("对账单行"), QStringLiteral("货单号码"), QStringLiteral("对账单金额"), QStringLiteral("手续费"),
        QStringLiteral("账上金额"), QStringLiteral("物流公司"), QStringLiteral("发货日期"), QStringLiteral("客户名称"),
        QStringLiteral("对账单日期"), QStringLiteral("说明")};
    return titles;
}

QString StatementList::text(const Statement::Line &l, int column)
{
    // Money that parsed shows as formatted cents; otherwise the text is shown exactly as it was on
    // the statement.
    const auto money = [](const Statement::Money &m, const QString &raw) {
        return m.state == Statement::Money::Cents ? Statement::centsText(m.cents) : raw;
    };
    switch (column) {
    case SheetRow:
        // A line with no sheet row (0) shows an empty cell.
        return l.sheetRow ? QString::number(l.sheetRow) : QString();
    case Number:
        return l.number;
    case Amount:
        return money(l.amount, l.amountText);
    case Fee:
        return money(l.fee, l.feeText);
    case LedgerAmount:
        return l.ledgerAmountKnown ? Statement::centsText(l.ledgerCents) : QString();
    case Carrier:
        return l.carrier;
    case ShipDate:
        return l.shipDate;
    case Customer:
        return l.customer;
    case Date:
        return l.date;
    case Detail:
        return l.detail;
    default:
        return {};
    }
}

// Marks which cells hold figures. Amount and fee count only when they parsed, so raw text stays
// text.
bool StatementList::isNumber(const Statement::Line &l, int column)
{
    switch (column) {
    case SheetRow:
    case LedgerAmount:
        return true;
    case Amount:
        return l.amount.state == Statement::Money::Cents;
    case Fee:
        return l.fee.state == Statement::Money::Cents;
    default:
        return false;
    }
}

namespace Statement {

// Exports in group order, and within each group in the group's own order of line indexes. Matched
// lines are skipped entirely.
ExportTable exceptionsTable(const Result &result)
{
    ExportTable out;
    out.caption = QStringLiteral("对账单异常");
    out.titles = QStringList{QStringLiteral("问题")} + StatementList::columnTitles();
    for (int g = 0; g < GroupCount; ++g) {
        if (Group(g) == Group::Matched)
            continue;
        for (const int index : result.groups[size_t(g)]) {
            const Line &line = result.lines[size_t(index)];
            ExportRow row;
            row.reserve(StatementList::ColumnCount + 1);
            // Each row starts with its group's name, under the added 问题 title.
            row.append({groupName(line.group), false});
            for (int c = 0; c < StatementList::ColumnCount; ++c) {
                const QString text = StatementList::text(line, c);
                // An empty cell is exported as text even in a numeric column, so an unknown ledger
                // amount is not written as a number.
                row.append({text, StatementList::isNumber(line, c) && !text.isEmpty()});
            }
            out.rows.append(row);
        }
    }
    return out;
}

}
