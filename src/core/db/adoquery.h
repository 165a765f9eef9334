#pragma once
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

// The shared query of the data module (ADOall) and its pattern: run one
// statement with its values bound, read the current row's fields by name as
// text (NULL, no row and a missing field all read as ""), walk the rows.
// Every value is bound; SQL text never carries what a person typed.
class AdoQuery {
public:
    AdoQuery() = default;

    // A read of the ledger on db for a caller that walks the rows itself (a
    // model, values of any type): prepared, every value bound, run. On a server
    // whose connection broke (the server restarted), the connection is made anew
    // first, outside a transaction, and a read that fails on one found broken is
    // run once more on a new one. Throws DbError.
    static QSqlQuery read(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {},
                          bool forwardOnly = true);
    void setConnection(const QSqlDatabase &db);

    void close();
    // Runs a query and stands on its first row (eof() when there is none).
    void open(const QString &sql, const QVariantList &values = {});
    // Runs a command; returns the number of rows it changed.
    int execSql(const QString &sql, const QVariantList &values = {});

    bool eof() const { return !m_onRow; }
    void next();
    QString fieldText(const QString &name) const;
    bool fieldBool(const QString &name) const;
    QVariant value(const QString &name) const;
    int rowsAffected() const { return m_rowsAffected; }

private:
    static QSqlQuery run(const QSqlDatabase &db, const QString &sql, const QVariantList &values, bool forwardOnly);

    QSqlDatabase m_db;
    QSqlQuery m_query;
    bool m_onRow = false;
    int m_rowsAffected = 0;
};
