#include "core/db/transaction.h"

#include "core/db/dberror.h"
#include "core/db/ledgerconnection.h"
#include "core/db/enginehandle.h"
#include "core/db/ledgerstatement.h"
#include "core/db/serverledger.h"

#include <QSqlError>
#include <QSqlQuery>
#include <cstdlib>
#include <libpq-fe.h>

Transaction::Transaction(QSqlDatabase db) : m_db(db) { begin(); }

Transaction::Transaction(LedgerConnection &ledger) : m_db(ledger.database()), m_ledger(&ledger)
{
    // A save after the server was restarted goes through on a connection made
    // anew; while the server is still away, it fails here with nothing written.
    // A connection that looks whole but broke unseen (the server restarted
    // since the last statement) fails at BEGIN, before anything is written:
    // the transaction begins again on a connection made anew, and statements
    // prepared in the old session are prepared again as they are used.
    if (ledger.isServer() && !ledger.inTransaction()) {
        ledger.reconnectIfLost();
        m_db = ledger.database();
        try {
            beginOnLedger(ledger);
        } catch (const DbError &e) {
            if (!e.connectionLost() || !ledger.reconnectIfLost())
                throw;
            m_db = ledger.database();
            beginOnLedger(ledger);
        }
    } else {
        begin();
    }
    ledger.transactionBegun();
}

void Transaction::beginOnLedger(LedgerConnection &ledger)
{
    // BEGIN and the ledger's generation in one round trip: a ledger another
    // PC restored or initialised since this one opened it takes nothing more.
    PGconn *conn = serverHandle(m_db);
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        throw DbError::fromServer(QStringLiteral("08006"), QStringLiteral("no connection to the server"));
    const QByteArray sql = QByteArrayLiteral("BEGIN; ") + ServerLedger::generationQuery();
    PGresult *r = PQexec(conn, sql.constData());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        const QString state = PQstatus(conn) == CONNECTION_OK
                                  ? QString::fromUtf8(PQresultErrorField(r, PG_DIAG_SQLSTATE))
                                  : QStringLiteral("08006");
        const QString message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        PQclear(r);
        if (PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) != PQTRANS_IDLE)
            PQclear(PQexec(conn, "ROLLBACK"));
        throw DbError::fromServer(state, message);
    }
    const qint64 generation = PQntuples(r) > 0 ? std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10) : 0;
    PQclear(r);
    if (generation != ledger.generation()) {
        PQclear(PQexec(conn, "ROLLBACK"));
        throw DbError::ledgerReplaced();
    }
    m_open = true;
}

void Transaction::begin()
{
    QSqlQuery q(m_db);
    // The file is locked for writing at once, so two writers never meet halfway;
    // the server locks row by row.
    if (!q.exec(isServerConnection(m_db) ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")))
        throw DbError::fromSql(m_db, q.lastError(), QStringLiteral("BEGIN"));
    m_open = true;
}

Transaction::~Transaction()
{
    if (m_open) {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("ROLLBACK"));
    }
    if (m_ledger)
        m_ledger->transactionEnded();
}

void Transaction::commit()
{
    // The server ends a transaction in which a statement failed with a rollback
    // even when told to commit, and answers "ROLLBACK": that is a failed save.
    if (PGconn *conn = isServerConnection(m_db) ? serverHandle(m_db) : nullptr) {
        PGresult *r = PQexec(conn, "COMMIT");
        const bool committed = PQresultStatus(r) == PGRES_COMMAND_OK && qstrcmp(PQcmdStatus(r), "COMMIT") == 0;
        const bool answered = PQresultStatus(r) == PGRES_COMMAND_OK;
        const QString state = PQstatus(conn) == CONNECTION_OK ? QString::fromUtf8(PQresultErrorField(r, PG_DIAG_SQLSTATE))
                                                             : QStringLiteral("08006");
        const QString message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        PQclear(r);
        if (committed) {
            m_open = false;
            return;
        }
        if (answered) {
            m_open = false;  // rolled back by the server itself
            throw DbError::fromServer(QStringLiteral("25P02"),
                                      QStringLiteral("the transaction was aborted; COMMIT rolled it back"));
        }
        throw DbError::fromServer(state, message);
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
