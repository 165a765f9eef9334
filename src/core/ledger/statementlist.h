#pragma once
#include "core/ledger/statementmatch.h"
#include "formats/exporttable.h"

#include <QString>
#include <QStringList>

// The columns that a matched statement's lines are listed and exported in (a
// model of a group's list takes them by deriving from this).
struct StatementList {
    enum Column { SheetRow, Number, Amount, Fee, LedgerAmount, Carrier, ShipDate, Customer, Date, Detail, ColumnCount };
    static const QStringList &columnTitles();
    // The line's cell, as shown and exported.
    static QString text(const Statement::Line &line, int column);
    // Whether the cell is exported as a number: the row, the ledger's amount and
    // the statement's sums that read as money (the others as the statement wrote them).
    static bool isNumber(const Statement::Line &line, int column);
};

namespace Statement {

// The lines that need a look (every group but the matched), group by group:
// a first column 问题 names the group, the list's columns follow.
ExportTable exceptionsTable(const Result &result);

}
