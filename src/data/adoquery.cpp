#include "data/adoquery.h"

#include "data/dberror.h"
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
    m_query = QSqlQuery(m_db);
    m_query.setForwardOnly(true);
    if (!m_query.prepare(isServerConnection(m_db) ? serverDialect(sql) : sql))
        throw DbError::fromSql(m_query.lastError(), sql);
    for (int i = 0; i < values.size(); ++i)
        m_query.bindValue(i, values.at(i));
    if (!m_query.exec())
        throw DbError::fromSql(m_query.lastError(), sql, values);
}

void AdoQuery::open(const QString &sql, const QVariantList &values)
{
    run(sql, values);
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
