#pragma once
#include <QString>
#include <functional>

class LedgerConnection;

// How a batch import ended.
struct ImportOutcome {
    bool ok = false;  // every waybill row of the sheet stored
    int stored = 0;   // rows committed to the ledger
    QString message;  // why it stopped, for the user; empty when ok
    QString details;  // the database engine's own text, when it refused
};

// The batch import of shipments: reads the named worksheet (found
// ignoring the case of A-Z) of the workbook (.xlsx, .xls) or text file (.csv,
// whose one sheet any name finds) at path and stores one waybill
// per row that carries a 货单号码, all in one transaction. The first row names
// the columns. Refusals of the file, the sheet or its columns write nothing; a
// row the ledger refuses stops the import there, and the rows before it are
// committed. progress, when given, is told (rows done, rows in all) as the rows
// go in, and (all, all) just before the commit.
ImportOutcome importWaybills(LedgerConnection &ledger, const QString &path, const QString &sheetName,
                             const std::function<void(int done, int total)> &progress = {});
