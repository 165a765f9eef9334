#include "core/backup/ledgercopy.h"
#include "core/db/enginehandle.h"

#include "core/db/customerkeys.h"
#include "core/db/dberror.h"
#include "core/db/ledgerstatement.h"
#include "core/db/schema.h"
#include "core/db/serverledger.h"
#include "core/db/transaction.h"

#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace LedgerCopy {

namespace {

// The tables of a ledger, in the order they are copied.
const char *const kTables[] = {"单据", "操作员", "权限清单", "系统设置", "操作日志", "参数设置", "对账单列"};

void exec(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw DbError::fromSql(db, q.lastError(), sql);
}

// Whether the ledger at `db` has the table: a file from an older version of
// the program may lack the tables added since; the server's has them all.
bool hasTable(const QSqlDatabase &db, const char *table)
{
    if (isServerConnection(db))
        return true;
    LedgerStatement q(db, "select 1 from sqlite_master where type='table' and name=?");
    q.bind(1, table);
    return q.next();
}

// Every row of the table in `from` into the same table of `to`, as they are
// (ids, flags, texts and amounts of the same types), inside the callers'
// transactions.
// Copies the rows of `table` into the table of that name (or into `into`).
void copyTable(const QSqlDatabase &from, const QSqlDatabase &to, const char *table, const char *into = nullptr)
{
    const QByteArray name = QByteArray("\"") + table + '"';
    LedgerStatement rows(from, "select * from " + name, LedgerStatement::Rows::Streamed);
    // The columns are known once the statement is prepared; the copy names
    // them, so the two tables need not list them in the same order.
    const int columns = rows.columnCount();
    QList<QByteArray> columnNames;
    for (int c = 0; c < columns; ++c)
        columnNames << rows.columnName(c);
    if (isServerConnection(to)) {
        // Into the server in one stream: a million waybills in seconds.
        ServerRowWriter writer(to, into ? into : table, columnNames);
        while (rows.next()) {
            for (int c = 0; c < columns; ++c) {
                if (rows.isNull(c))
                    writer.addNull();
                else if (rows.isInteger(c))
                    writer.add(rows.int64(c));
                else if (rows.isNumber(c))
                    writer.add(rows.real(c));
                else
                    writer.add(rows.view(c));
            }
            writer.endRow();
        }
        writer.finish();
        return;
    }
    QByteArray names, marks;
    for (int c = 0; c < columns; ++c) {
        names += (c ? ",\"" : "\"") + columnNames.at(c) + '"';
        marks += c ? ",?" : "?";
    }
    LedgerStatement insert(to, "insert into " + name + " (" + names + ") values (" + marks + ")");
    while (rows.next()) {
        for (int c = 0; c < columns; ++c) {
            if (rows.isNull(c))
                insert.bindNull(c + 1);
            else if (rows.isInteger(c))
                insert.bind(c + 1, rows.int64(c));
            else if (rows.isNumber(c))
                insert.bind(c + 1, rows.real(c));
            else
                insert.bind(c + 1, rows.utf8(c));
        }
        insert.run();
    }
}

// A connection of its own to a ledger file, closed and removed when it goes.
class FileConnection {
public:
    explicit FileConnection(const QString &path)
        : m_name(QStringLiteral("ledger_copy_%1").arg(quintptr(this)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        if (!db.open())
            throw DbError(QStringLiteral("无法打开数据库文件“%1”。").arg(path), db.lastError().text());
        useExtendedResultCodes(db);
    }
    ~FileConnection()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    FileConnection(const FileConnection &) = delete;
    FileConnection &operator=(const FileConnection &) = delete;
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

}

void serverToFile(const QSqlDatabase &server, const QString &file)
{
    FileConnection out(file);
    const QSqlDatabase target = out.db();
    // No journal and one sync at the end: nobody sees the file before it is
    // complete, and an unfinished one is removed.
    exec(target, QStringLiteral("PRAGMA journal_mode=OFF"));
    exec(target, QStringLiteral("PRAGMA synchronous=OFF"));
    Schema::create(target);
    // One snapshot of the server for every table; it only reads.
    exec(server, QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    const auto endSnapshot = qScopeGuard([&server] { QSqlQuery(server).exec(QStringLiteral("ROLLBACK")); });
    exec(target, QStringLiteral("BEGIN"));
    try {
        // A new ledger file starts with its seed rows; the server's own replace them.
        for (const char *table : kTables)
            if (qstrcmp(table, "操作日志") != 0)
                exec(target, QStringLiteral("delete from \"%1\"").arg(QString::fromUtf8(table)));
        for (const char *table : kTables)
            copyTable(server, target, table);
        // Waybills an older program wrote on the server lack 电话号码.
        CustomerKeys::fillPhoneNumbers(target);
        exec(target, QStringLiteral("COMMIT"));
    } catch (...) {
        QSqlQuery(target).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    exec(target, QStringLiteral("PRAGMA journal_mode=DELETE"));
}

void fileToServer(const QString &file, const QSqlDatabase &server)
{
    FileConnection in(file);
    const QSqlDatabase source = in.db();
    Transaction transaction(server);
    ServerLedger::emptyTables(server);
    for (const char *table : kTables)
        if (qstrcmp(table, "操作日志") != 0 && hasTable(source, table))
            copyTable(source, server, table);
    // A backup from before 电话号码 (or written by an older program) brings
    // waybills without it.
    CustomerKeys::fillPhoneNumbers(server);
    ServerLedger::followIds(server);
    // The trail is never emptied (the shop's user may only add to it): it
    // keeps what the replaced ledger did, and gains the backup's rows it does
    // not hold yet (with the restore's own row), each under a new id.
    if (hasTable(source, "操作日志")) {
        exec(server, QStringLiteral("CREATE TEMP TABLE \"恢复的操作日志\" (LIKE \"操作日志\") ON COMMIT DROP"));
        copyTable(source, server, "操作日志", "恢复的操作日志");
        exec(server, QStringLiteral(
                         "INSERT INTO \"操作日志\"(\"时间\", \"操作员\", \"姓名\", \"操作\", \"货单号码\", \"修改前\", \"修改后\")"
                         " SELECT r.\"时间\", r.\"操作员\", r.\"姓名\", r.\"操作\", r.\"货单号码\", r.\"修改前\", r.\"修改后\""
                         " FROM \"恢复的操作日志\" r WHERE NOT EXISTS (SELECT 1 FROM \"操作日志\" o"
                         "  WHERE o.\"时间\" = r.\"时间\" AND o.\"操作\" IS NOT DISTINCT FROM r.\"操作\""
                         "  AND o.\"操作员\" IS NOT DISTINCT FROM r.\"操作员\" AND o.\"货单号码\" IS NOT DISTINCT FROM r.\"货单号码\""
                         "  AND o.\"修改前\" IS NOT DISTINCT FROM r.\"修改前\" AND o.\"修改后\" IS NOT DISTINCT FROM r.\"修改后\")"
                         " ORDER BY r.\"时间\", r.id"));
    }
    ServerLedger::raiseGeneration(server);
    transaction.commit();
}

}
