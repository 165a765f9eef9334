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
// Creates any index, and any table added since (the trail 操作日志, the settings
// 参数设置), that an older ledger file lacks (catalogue only, no table scan when
// they exist).
void ensureIndexes(QSqlDatabase db);
// The tables added since the four, in order; the ledger's user_version counts
// how many of them it holds. A ledger or backup from before has fewer and is
// brought up to date when opened; the older program ignores what it does not know.
int additionCount();
// Creates the additions a ledger lacks, each with its version in one
// transaction. Reads only the file's header when there are none to make.
void ensureAdditions(QSqlDatabase db);
// What the tables of a ledger database hold, column by column.
enum class Layout {
    Current,      // every column the program needs
    Convertible,  // an earlier layout of this program: 单据 without its id
    Unknown       // columns the program needs are missing; nothing to convert from
};
struct LayoutCheck {
    Layout layout = Layout::Unknown;
    QStringList missing;  // "单据.货单号码", ... for an unknown layout
};
// Reads the columns of the four tables (catalogue only).
LayoutCheck checkLayout(QSqlDatabase db);
// Brings a convertible layout to the current one in one transaction, keeping
// every row in its order (a flag left empty reads as not set); does nothing to
// a current one. Throws DbError; the database is then as it was.
void bringUpToDate(QSqlDatabase db);
// Empties the waybills, operators, grants and settings and writes the seed
// rows again, inside the caller's transaction; the trail is kept. Throws DbError.
void emptyAndSeed(QSqlDatabase db);
// The seed statements, in their order: the administrator and the settings row.
const QStringList &seedStatements();
}
