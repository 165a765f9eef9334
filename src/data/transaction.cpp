/*
 * Scoped helpers on a connection. Transaction starts a write transaction and rolls it back when
 * destroyed unless commit() succeeded. RoomyPageCache raises SQLite's page cache for its lifetime
 * and then restores the size it read.
 */
#include "data/transaction.h"

#include "data/dberror.h"
#include "data/dm1frm.h"

#include <QSqlError>
#include <QSqlQuery>

Transaction::Transaction(QSqlDatabase db) : m_db(db)
{
    QSqlQuery q(m_db);
    // IMMEDIATE takes the write lock at once, so a database busy elsewhere fails here and not at
    // the first write.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        throw DbError::fromSql(q.lastError(), QStringLiteral("BEGIN"));
    m_open = true;
}

Transaction::Transaction() : Transaction(DM1->ADOConnection1) {}

Transaction::~Transaction()
{
    if (m_open) {
        QSqlQuery q(m_db);
        // The rollback's result is ignored, so the destructor never throws.
        q.exec(QStringLiteral("ROLLBACK"));
    }
}

void Transaction::commit()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("COMMIT")))
        throw DbError::fromSql(q.lastError(), QStringLiteral("COMMIT"));
    // m_open is cleared only after COMMIT succeeds, so after a failed commit the destructor still
    // rolls back.
    m_open = false;
}

RoomyPageCache::RoomyPageCache(QSqlDatabase db, int mebibytes) : m_db(db)
{
    QSqlQuery q(m_db);
    // If the current size cannot be read, nothing is changed and m_former stays empty.
    if (!q.exec(QStringLiteral("PRAGMA cache_size")) || !q.next())
        return;
    // The size is kept as read, whether in pages or as a negative KiB count, and restored as it
    // was.
    m_former = q.value(0).toString();
    q.finish();
    // A negative size counts KiB.
    q.exec(QStringLiteral("PRAGMA cache_size=-%1").arg(qint64(mebibytes) * 1024));
}

RoomyPageCache::~RoomyPageCache()
{
    // An empty m_former means the constructor changed nothing, so there is nothing to restore.
    if (m_former.isEmpty())
        return;
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("PRAGMA cache_size=%1").arg(m_former.toLongLong()));
}
