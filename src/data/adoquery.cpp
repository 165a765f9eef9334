#include "data/adoquery.h"

#include "data/dberror.h"
#include "data/dm1frm.h"
#include "data/ledgerstatement.h"
#include "data/values.h"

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

void AdoQuery::run(const QString &sql, const QVariantList &values)
{
    close();
    if (!m_db.isOpen() && isServerConnection(m_db)) {
        // The server's connection broke earlier and could not be made again
        // then: tried anew now, outside a transaction; else the same message.
        if (!DM1 || DM1->inTransaction() || DM1->ADOConnection1.connectionName() != m_db.connectionName()
            || !DM1->reconnectIfLost())
            throw DbError::fromServer(QStringLiteral("08006"), QStringLiteral("no connection to the server"));
    }
    m_query = QSqlQuery(m_db);
    m_query.setForwardOnly(true);
    // A failure on a server connection that broke is about the connection.
    const auto failed = [&](const QVariantList &bound) {
        const QSqlError e = m_query.lastError();
        if (serverConnectionBroken(m_db))
            return DbError::fromServer(QStringLiteral("08006"), e.databaseText().isEmpty() ? e.driverText() : e.databaseText());
        return DbError::fromSql(e, sql, bound);
    };
    if (!m_query.prepare(isServerConnection(m_db) ? serverDialect(sql) : sql))
        throw failed({});
    for (int i = 0; i < values.size(); ++i)
        m_query.bindValue(i, values.at(i));
    if (!m_query.exec())
        throw failed(values);
}

void AdoQuery::open(const QString &sql, const QVariantList &values)
{
    try {
        run(sql, values);
    } catch (const DbError &e) {
        // A read on a server connection that broke (the server restarted) is
        // tried once more on a connection made anew, outside a transaction.
        if (!e.connectionLost() || !DM1 || DM1->inTransaction()
            || DM1->ADOConnection1.connectionName() != m_db.connectionName() || !DM1->reconnectIfLost())
            throw;
        run(sql, values);
    }
    m_onRow = m_query.next();
}

int AdoQuery::execSql(const QString &sql, const QVariantList &values)
{
    run(sql, values);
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
