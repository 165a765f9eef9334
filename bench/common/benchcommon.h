#pragma once
#include <QString>
#include <QStringList>

struct sqlite3;

// Shared by the benchmarks: the waybill generator and where its ledgers live.
namespace Bench {
// Writes a fresh ledger of n waybills to path (replacing it): 8 carriers, 50,000
// customers, three years of dates, about 80% settled, 5% returned, 15% outstanding.
// The same n gives the same ledger. Returns the seconds taken.
double generateLedger(int n, const QString &path);
// A ledger of n waybills made once and kept beside the benchmarks
// (bench-data/ledger-<n>.db). Returns its path.
QString ledgerWith(int n);
// A fresh program folder holding a copy of the ledger of n waybills (n = 0: an
// empty ledger), for benchmarks that change it. The caller removes it.
QString programFolderWith(int n);
// Writes a carrier's statement of 20,000 lines as an .xls at path, from the
// ledger db: 18,000 of 顺丰速运's outstanding waybills at their amounts, 1,000
// it settled before, 500 of another carrier, 500 numbers the ledger does not
// hold; shuffled, a title line above the header, some numbers in lower case,
// some amounts with a currency mark and thousands separators. Returns the
// numbers of its lines, in order.
QStringList writeCarrierStatement(sqlite3 *db, const QString &path);
}
