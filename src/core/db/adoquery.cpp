#include "core/db/adoquery.h"

#include "core/db/dberror.h"
#include "core/db/ledgerconnection.h"
#include "core/db/ledgerstatement.h"
#include "core/db/values.h"

#include <QSqlError>
#include <QSqlRecord>

void AdoQuery::setConnection(const QSqlDatabase &db)
{
    close();
    m_db = db;
    m_query = QSqlQuery(m_db);
    m_query.setForwardOnly(true);
}

void AdoQuery::close()
{
    m_query.finish();
    m_onRow = false;
}

namespace {

// Whether a connection of db that broke may be made anew now: it is the
// ledger's, and no transaction is open on it (its statements would be lost).
bool mayReconnect(const QSqlDatabase &db)
{
    return DM1 && !DM1->inTransaction() && DM1->ADOConnection1.connectionName() == db.connectionName();
}

}

QSqlQuery AdoQuery::run(const QSqlDatabase &db, const QString &sql, const QVariantList &values, bool forwardOnly)
{
    const bool server = isServerConnection(db);
    if (server && !db.isOpen()) {
        // The server's connection broke earlier and could not be made again
        // then: tried anew now, outside a transaction; else the same message.
        if (!mayReconnect(db) || !DM1->reconnectIfLost())
            throw DbError::fromServer(QStringLiteral("08006"), QStringLiteral("no connection to the server"));
    }
    QSqlQuery q(db);
    q.setForwardOnly(forwardOnly);
    // A failure on a server connection that broke is about the connection.
    const auto failed = [&](const QVariantList &bound) {
        const QSqlError e = q.lastError();
        if (serverConnectionBroken(db))
            return DbError::fromServer(QStringLiteral("08006"), e.databaseText().isEmpty() ? e.driverText() : e.databaseText());
        return DbError::fromSql(db, e, sql, bound);
    };
    if (!q.prepare(server ? serverDialect(sql) : sql))
        throw failed({});
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec())
        throw failed(values);
    return q;
}

QSqlQuery AdoQuery::read(const QSqlDatabase &db, const QString &sql, const QVariantList &values, bool forwardOnly)
{
    try {
        return run(db, sql, values, forwardOnly);
    } catch (const DbError &e) {
        // A read on a server connection that broke (the server restarted) is
        // tried once more on a connection made anew, outside a transaction.
        if (!e.connectionLost() || !mayReconnect(db) || !DM1->reconnectIfLost())
            throw;
        return run(db, sql, values, forwardOnly);
    }
}

void AdoQuery::open(const QString &sql, const QVariantList &values)
{
    // The last statement's result goes first: the server's driver reads one
    // result at a time on the connection.
    close();
    m_query = QSqlQuery();
    m_query = read(m_db, sql, values);
    m_onRow = m_query.next();
}

int AdoQuery::execSql(const QString &sql, const QVariantList &values)
{
    close();
    m_query = QSqlQuery();
    m_query = run(m_db, sql, values, true);
    m_rowsAffected = m_query.numRowsAffected();
    m_query.finish();
    return m_rowsAffected;
}

void AdoQuery::next()
{
    if (m_onRow)
        m_onRow = m_query.next();
}

QVariant AdoQuery::value(const QString &name) const
{
    if (!m_onRow)
        return {};
    const int i = m_query.record().indexOf(name);
    if (i < 0)
        return {};
    return m_query.value(i);
}

QString AdoQuery::fieldText(const QString &name) const { return Values::variantText(value(name)); }

bool AdoQuery::fieldBool(const QString &name) const
{
    const QVariant v = value(name);
    return !v.isNull() && v.toLongLong() != 0;
}
