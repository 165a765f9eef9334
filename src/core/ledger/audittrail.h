#pragma once
#include "formats/exporttable.h"

#include <memory>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

class QSqlDatabase;
class LedgerConnection;
class LedgerRowsModel;
struct Session;

// The trail of every change that rewrites the ledger: corrections, undoing a
// return or a settlement, deletions, settlement batches, imports, operators
// and their grants, password changes, restores and initialisations. One row
// of 操作日志 per change, written on the change's own connection inside its
// transaction, so that a change and its row exist together or not at all.
// The program never updates or deletes a row of the trail (the table refuses
// it); saving a shipment and recording a return, the everyday path, are not kept.
namespace AuditTrail {

struct Entry {
    QString action;   // "修改记录", "撤消退货", "删除记录", "结款", ...
    QString waybill;  // the waybill number, when the change is about one waybill
    QString before;   // readable Chinese text; "" when nothing was there
    QString after;
};

// Writes the entry on the ledger, stamped with the operator of its session,
// today's date from the date seam and the clock's time. Throws DbError.
void record(LedgerConnection &ledger, const Entry &entry);
// The same into another ledger (a backup's copy), stamped with `who`.
void record(const QSqlDatabase &db, const Session &who, const Entry &entry);

// Runs one statement that changes the waybill of that number (bound with
// `values`) and writes its trail row, in one transaction: "before" holds the
// given fields as they were, "after" the given text. No row is written when
// the statement changed nothing (the waybill deleted or changed meanwhile).
// Returns the rows changed; throws DbError with nothing changed.
int changeWaybill(LedgerConnection &ledger, const QString &action, const QString &statement, const QString &number,
                  const QVariantList &values, const QStringList &keptFields, const QString &afterText);

// An operator as readable text: "操作员：0002；姓名：张三；权限：发货、结款" (never the
// password); "" when there is no such operator.
QString operatorText(LedgerConnection &ledger, const QString &number);

// A waybill as readable text, one "名称：值" per field that holds something,
// joined with "；"; "" when the number is not in the ledger.
QString waybillText(LedgerConnection &ledger, const QString &number);
QString waybillTextById(LedgerConnection &ledger, qint64 id, QString *number = nullptr);
// The texts of the given fields of a waybill (empty list when it is not there).
QStringList fieldTexts(LedgerConnection &ledger, const QString &number, const QStringList &fields);
// Only what changed between two such texts' fields: "代收金额：12.5 → 15；…".
// The values are given as the waybill's field names with their texts.
QString changedFields(const QStringList &fields, const QStringList &before, const QStringList &after,
                      QString *beforeText, QString *afterText);

// What the log window asks for: the entries of the days from `from` to `to`,
// of one operator (his number or his name) and one action when given, about
// one waybill when its number is given; "" gives all.
struct Filter {
    QDate from;
    QDate to;
    QString who;
    QString action;
    QString waybill;
};

// Shows in `into` the entries that pass the filter, newest first; the list
// reads its rows as they are shown. Throws DbError.
void entries(LedgerConnection &ledger, const Filter &filter, LedgerRowsModel &into);

// The columns of the entries as listed and exported: 时间, 操作员, 姓名, 操作,
// 货单号码, 修改前, 修改后.
const QStringList &listTitles();
// The export of the entries that `listed` holds (rows it has not read yet are
// left out), each cell as text. `listed` must outlive the source.
std::unique_ptr<ExportRowSource> exportSource(LedgerRowsModel &listed);

// The operators named in the trail, each once, in order; none when the trail
// cannot be read (the list is only a help for the filter).
QStringList operatorsInTrail(LedgerConnection &ledger);

}
