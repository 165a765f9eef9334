#pragma once
#include <QSqlDatabase>
#include <QStringList>

// The four tables of the ledger, their indexes and seed rows.
namespace Schema {
// The waybill table's fields in their order.
const QStringList &waybillFields();
// Creates the tables and indexes and writes the seed rows (one transaction).
void create(QSqlDatabase db);
// True when the database holds the four tables (reads only the catalogue).
bool isLedger(QSqlDatabase db);
// Creates any index that an older ledger file lacks (catalogue only, no table scan
// when they exist).
void ensureIndexes(QSqlDatabase db);
// The seed statements, in their order: the administrator and the settings row.
const QStringList &seedStatements();
}
