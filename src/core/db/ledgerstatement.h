#pragma once
#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <string_view>

class LedgerConnection;

// One statement prepared on the ledger's connection and run as often as needed
// with new values: the path for loops over thousands of rows (an import, a
// settlement batch, the enquiry's rows), where a QSqlQuery and a QVariant per
// value cost more than the work itself. The same code runs on the embedded file
// and on the server: the statement is written once, with ? for each value.
//
//     LedgerStatement s(db, "update 单据 set 结款标志=1 where id=?");
//     s.bind(1, id);
//     s.run();          // or: while (s.next()) s.text(0) ...
//     s.changes();
//
// Errors throw DbError with the engine's text.
class LedgerStatement {
public:
    // How the rows of a result reach the program. Whole: all at once, and other
    // statements may run while they are walked. Streamed: one by one, for a
    // scan of the whole ledger that would not fit in memory at once; no other
    // statement may run on the connection until the last row was read.
    enum class Rows { Whole, Streamed };
    // A statement on the ledger's own connection. When that connection broke
    // (the server restarted) and no transaction is open on it, it is made anew
    // first; one found broken while the statement is prepared is made anew too
    // and the statement prepared again (nothing of it has run yet).
    LedgerStatement(LedgerConnection &ledger, const QString &sql, Rows rows = Rows::Whole)
        : LedgerStatement(ledger, sql, rows, false)
    {
    }
    // A statement on any other connection (a backup's file, a copy), run as it is.
    LedgerStatement(const QSqlDatabase &db, const QByteArray &sql, Rows rows = Rows::Whole);
    LedgerStatement(const QSqlDatabase &db, const QString &sql, Rows rows = Rows::Whole)
        : LedgerStatement(db, sql.toUtf8(), rows)
    {
    }
    LedgerStatement(const QSqlDatabase &db, const char *sql, Rows rows = Rows::Whole)
        : LedgerStatement(db, QByteArray(sql), rows)
    {
    }
    ~LedgerStatement();
    LedgerStatement(const LedgerStatement &) = delete;
    LedgerStatement &operator=(const LedgerStatement &) = delete;

    // Values by position, the first ? being 1. They stay bound until bound anew.
    void bind(int index, qint64 value);
    void bind(int index, int value) { bind(index, qint64(value)); }
    void bind(int index, double value);
    void bind(int index, const QString &value);
    void bind(int index, const QByteArray &utf8);
    void bind(int index, const char *utf8) { bind(index, QByteArray(utf8)); }
    void bind(int index, const QVariant &value);  // NULL, a number or text
    void bindNull(int index);
    // Every value in order, the first to the first ?.
    void bindAll(const QVariantList &values);

    // Runs one statement with its values on the ledger and returns the rows it changed.
    static qint64 exec(LedgerConnection &ledger, const QString &sql, const QVariantList &values = {});

    // Runs the statement the first time it is called (after a reset, again) and
    // moves to the next row of its result; false when there is none left.
    bool next();
    // Runs a statement that returns no rows, and leaves it ready to run again;
    // returns the number of rows it changed.
    qint64 run();
    // Ready to run again with the values bound now.
    void reset();
    // The rows the last run inserted, changed or deleted.
    qint64 changes() const;

    // The current row's columns, from 0.
    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    // As the grids show it: NULL reads as "", a number as its shortest decimal.
    QString text(int column) const;
    QByteArray utf8(int column) const;  // the raw text, for a value only compared
    // The raw text without a copy, valid until the next row; for a text column.
    std::string_view view(int column) const;
    bool isNumber(int column) const;  // a number, not text (read it with real() or int64())
    // Where the result has a column of this name (UTF-8), from 0; -1 when not.
    int columnIndex(const char *name) const;
    // The current row's column of that name as text ("" when there is none).
    QString text(const char *name) const;
    int columnCount() const;
    QByteArray columnName(int column) const;
    bool isInteger(int column) const;  // a whole number stored as such (an id, a flag)

    struct Engine;

private:
    // `once`: for exec(), a statement run a single time (see ServerStatement).
    LedgerStatement(LedgerConnection &ledger, const QString &sql, Rows rows, bool once);
    // Before it runs: a statement of the ledger's connection whose session was
    // made anew since it was prepared is prepared again in the new one.
    void followSession();

    std::unique_ptr<Engine> m_engine;
    LedgerConnection *m_ledger = nullptr;  // the server ledger it was prepared on
    quint64 m_session = 0;                 // in which of its sessions
};

// Rows written into a table of the server's ledger in one stream (the
// server's COPY), many times faster than an insert per row: for a restore
// into the server. Values are added column by column, in the order named.
// Errors throw DbError (at finish() at the latest); a writer dropped before
// finish() abandons its rows.
class ServerRowWriter {
public:
    ServerRowWriter(const QSqlDatabase &db, const QByteArray &table, const QList<QByteArray> &columns);
    ~ServerRowWriter();
    ServerRowWriter(const ServerRowWriter &) = delete;
    ServerRowWriter &operator=(const ServerRowWriter &) = delete;

    void addNull();
    void add(qint64 value);
    void add(double value);
    void add(std::string_view utf8);
    void endRow();
    void finish();

private:
    static constexpr qsizetype Flush = 1 << 20;
    void separate();
    void flush();
    struct pg_conn *m_conn;
    QByteArray m_buffer;
    bool m_rowStarted = false;
    bool m_open = false;
};

// Which engine holds the ledger behind a connection.
bool isServerConnection(const QSqlDatabase &db);

// True when `db` is a server connection that is closed or broke (the server
// stopped or restarted); its errors then mean the connection, not the statement.
bool serverConnectionBroken(const QSqlDatabase &db);

// Texts as one array value of the server, bound as text for cast(? as
// citext[]) or text[] ({"SF001","a\"b"}): every element quoted, its quotes and
// backslashes escaped. A text ends at its first NUL, as a value bound alone does.
QByteArray serverTextArray(const QStringList &texts);

// A statement as the server reads it: identifiers in [brackets], which the
// embedded engine also takes, put in standard "double quotes". Text inside
// quotes is left alone.
QString serverDialect(const QString &sql);
