#include "data/transaction.h"

#include "data/dberror.h"
#include "data/dm1frm.h"

#include <QSqlError>
#include <QSqlQuery>

Transaction::Transaction(QSqlDatabase db) : m_db(db)
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        throw DbError::fromSql(q.lastError(), QStringLiteral("BEGIN"));
    m_open = true;
}

Transaction::Transaction() : Transaction(DM1->ADOConnection1) {}

Transaction::~Transaction()
{
    if (m_open) {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("ROLLBACK"));
    }
}

void Transaction::commit()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("COMMIT")))
        throw DbError::fromSql(q.lastError(), QStringLiteral("COMMIT"));
    m_open = false;
}
