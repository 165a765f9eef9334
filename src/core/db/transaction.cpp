#include "core/db/transaction.h"

#include "core/db/dberror.h"
#include "core/db/ledgerconnection.h"
#include "core/db/ledgerstatement.h"

#include <QSqlError>
#include <QSqlQuery>

Transaction::Transaction(QSqlDatabase db) : m_db(db)
{
    const bool server = isServerConnection(m_db);
    // A save after the server was restarted goes through on a connection made
    // anew; while the server is still away, it fails here with nothing written.
    if (server && DM1 && DM1->ADOConnection1.connectionName() == m_db.connectionName())
        DM1->reconnectIfLost();
    QSqlQuery q(m_db);
    // The file is locked for writing at once, so two writers never meet halfway;
    // the server locks row by row.
    if (!q.exec(server ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")))
        throw DbError::fromSql(m_db, q.lastError(), QStringLiteral("BEGIN"));
    m_open = true;
    m_ledgers = DM1 && DM1->ADOConnection1.connectionName() == m_db.connectionName();
    if (m_ledgers)
        DM1->transactionBegun();
}

Transaction::Transaction() : Transaction(DM1->ADOConnection1) {}

Transaction::~Transaction()
{
    if (m_open) {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("ROLLBACK"));
    }
    if (m_ledgers && DM1)
        DM1->transactionEnded();
}

void Transaction::commit()
{
    // The server ends a transaction in which a statement failed with a rollback
    // even when told to commit, and says nothing: that is a failed save.
    if (isServerConnection(m_db)) {
        QSqlQuery state(m_db);
        if (!state.exec(QStringLiteral("SELECT 1")))
            throw DbError::fromSql(m_db, state.lastError(), QStringLiteral("COMMIT"));
    }
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("COMMIT")))
        throw DbError::fromSql(m_db, q.lastError(), QStringLiteral("COMMIT"));
    m_open = false;
}

RoomyPageCache::RoomyPageCache(QSqlDatabase db, int mebibytes) : m_db(db)
{
    if (isServerConnection(m_db))
        return;
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("PRAGMA cache_size")) || !q.next())
        return;
    m_former = q.value(0).toString();
    q.finish();
    // A negative size counts KiB.
    q.exec(QStringLiteral("PRAGMA cache_size=-%1").arg(qint64(mebibytes) * 1024));
}

RoomyPageCache::~RoomyPageCache()
{
    if (m_former.isEmpty())
        return;
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("PRAGMA cache_size=%1").arg(m_former.toLongLong()));
}
