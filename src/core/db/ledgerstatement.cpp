/*
 * Gives the program one statement interface over two engines. LedgerStatement holds an Engine: a
 * FileStatement wrapping the embedded engine's prepared statement, or a ServerStatement wrapping a
 * libpq named prepared statement or a single parameterised exchange, chosen by the connection's
 * driver. Statements are written with ? placeholders and bracketed names; serverDialect and
 * numberedPlaceholders turn them into $n placeholders and double-quoted names for the server. A
 * server statement remembers the LedgerConnection session it was prepared in: once the session
 * number moves on after a reconnect, next() and run() prepare it again, while reset() and the
 * destructor drop the old connection's result without sending anything. Streamed scans read
 * through a cursor in batches, and ServerRowWriter feeds rows to the server's COPY in its text
 * format.
 */
#include "core/db/ledgerstatement.h"
#include "core/db/enginehandle.h"

#include "core/db/dberror.h"
#include "core/db/ledgerconnection.h"
#include "core/db/values.h"

#include <QSqlDriver>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

// Only the QPSQL driver is taken for the server; every other connection gets a FileStatement.
bool isServerConnection(const QSqlDatabase &db) { return db.driverName() == QLatin1String("QPSQL"); }

// Bind indexes count from 1, as the embedded engine's do, and column indexes count from 0, for
// both engines.
struct LedgerStatement::Engine {
    virtual ~Engine() = default;
    virtual void bindText(int index, const QByteArray &utf8) = 0;
    virtual void bindInt64(int index, qint64 value) = 0;
    virtual void bindDouble(int index, double value) = 0;
    virtual void bindNull(int index) = 0;
    virtual bool next() = 0;
    virtual void reset() = 0;
    virtual qint64 changes() const = 0;
    virtual bool isNull(int column) const = 0;
    virtual qint64 int64(int column) const = 0;
    virtual double real(int column) const = 0;
    virtual QString text(int column) const = 0;
    virtual QByteArray utf8(int column) const = 0;
    virtual std::string_view view(int column) const = 0;
    virtual bool isNumber(int column) const = 0;
    virtual int columnIndex(const char *name) const = 0;
    virtual int columnCount() const = 0;
    virtual QByteArray columnName(int column) const = 0;
    virtual bool isInteger(int column) const = 0;
    // The server's: prepares the statement again on a new connection, its
    // values kept; false (nothing done) while a result is being read.
    virtual bool prepareOn(pg_conn *) { return true; }
    // The server's: the connection it was prepared on is gone; nothing is sent on it.
    virtual void forgetConnection() {}
};

namespace {

// The embedded file: the engine's own prepared statement.
class FileStatement final : public LedgerStatement::Engine {
public:
    FileStatement(sqlite3 *db, const QByteArray &sql) : m_db(db)
    {
        if (!db)
            throw DbError(QStringLiteral("没有连接到数据库。"));
        // A statement that does not compile throws through fail(), with the engine's extended
        // code.
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
            fail();
    }
    ~FileStatement() override { sqlite3_finalize(m_stmt); }

    int columnIndex(const char *name) const override
    {
        for (int i = 0, n = sqlite3_column_count(m_stmt); i < n; ++i)
            if (qstrcmp(sqlite3_column_name(m_stmt, i), name) == 0)
                return i;
        return -1;
    }
    int columnCount() const override { return sqlite3_column_count(m_stmt); }
    QByteArray columnName(int column) const override { return sqlite3_column_name(m_stmt, column); }
    bool isInteger(int column) const override { return sqlite3_column_type(m_stmt, column) == SQLITE_INTEGER; }

    void bindText(int index, const QByteArray &utf8) override
    {
        sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bindInt64(int index, qint64 value) override { sqlite3_bind_int64(m_stmt, index, value); }
    void bindDouble(int index, double value) override { sqlite3_bind_double(m_stmt, index, value); }
    void bindNull(int index) override { sqlite3_bind_null(m_stmt, index); }
    bool next() override
    {
        // m_done keeps a finished statement from being stepped again, which would start it over;
        // only reset() clears it.
        if (m_done)
            return false;
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        m_done = true;
        if (rc != SQLITE_DONE)
            fail();
        // The count of changed rows is read once, at the end, so changes() reports the last
        // completed run and is 0 before any.
        m_changes = sqlite3_changes64(m_db);
        return false;
    }
    void reset() override
    {
        // The engine's reset keeps the bound values, so a statement can run again with only its
        // changed values bound anew.
        sqlite3_reset(m_stmt);
        m_done = false;
    }
    qint64 changes() const override { return m_changes; }
    bool isNull(int column) const override { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    qint64 int64(int column) const override { return sqlite3_column_int64(m_stmt, column); }
    double real(int column) const override { return sqlite3_column_double(m_stmt, column); }
    QString text(int column) const override { return Values::columnText(m_stmt, column); }
    QByteArray utf8(int column) const override
    {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return QByteArray(p, sqlite3_column_bytes(m_stmt, column));
    }
    std::string_view view(int column) const override
    {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        // A NULL column has no text pointer and gives an empty view.
        return p ? std::string_view(p, size_t(sqlite3_column_bytes(m_stmt, column))) : std::string_view();
    }
    bool isNumber(int column) const override
    {
        const int type = sqlite3_column_type(m_stmt, column);
        return type == SQLITE_FLOAT || type == SQLITE_INTEGER;
    }

private:
    [[noreturn]] void fail()
    {
        // The code and message are read before the statement is reset, and the reset lets the same
        // statement run again after the throw.
        const int code = sqlite3_extended_errcode(m_db);
        const QString text = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_reset(m_stmt);
        m_done = false;
        throw DbError::fromFile(code, text);
    }

    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    bool m_done = false;
    qint64 m_changes = 0;
};

// Throws the server's error (and frees the result) unless it is `expected`.
void checkServerResult(PGconn *conn, PGresult *r, ExecStatusType expected)
{
    // A null result counts as a failure, and its message then comes from the connection itself.
    if (r && PQresultStatus(r) == expected)
        return;
    const auto field = [r](int code) {
        const char *f = r ? PQresultErrorField(r, code) : nullptr;
        return f ? QString::fromUtf8(f) : QString();
    };
    const QString state = field(PG_DIAG_SQLSTATE);
    QString message = r ? QString::fromUtf8(PQresultErrorMessage(r)) : QString();
    if (message.isEmpty())
        message = QString::fromUtf8(PQerrorMessage(conn));
    const QString constraint = field(PG_DIAG_CONSTRAINT_NAME);
    const QString table = field(PG_DIAG_TABLE_NAME);
    const QString column = field(PG_DIAG_COLUMN_NAME);
    PQclear(r);
    // When the connection is no longer OK, the error is reported as 08006 whatever the server's
    // SQLSTATE said, so a broken connection reads as one.
    throw DbError::fromServer(PQstatus(conn) == CONNECTION_OK ? state : QStringLiteral("08006"), message.trimmed(),
                              constraint, table, column);
}

// The server: a named prepared statement of the connection, its values sent as
// text and typed by the server from where they stand in the statement.
class ServerStatement final : public LedgerStatement::Engine {
public:
    // `once`: run a single time, so not prepared apart: the statement goes to
    // the server with its values in one exchange when it runs (a round trip
    // instead of four over a shop's network).
    ServerStatement(PGconn *conn, const QByteArray &sql, bool streamed, bool once = false)
        : m_conn(conn), m_streamed(streamed), m_once(once)
    {
        if (!conn)
            throw DbError::fromServer(QStringLiteral("08006"), QStringLiteral("no connection to the server"));
        // A single run sends nothing now: the placeholders counted in the text give the value
        // slots, each NULL until bound.
        if (m_once) {
            int placeholders = 0;
            m_text = numberedPlaceholders(sql, &placeholders);
            m_values.resize(size_t(placeholders));
            m_null.assign(size_t(placeholders), 1);
            return;
        }
        // The atomic counter gives every statement of the process its own name, and that name is
        // kept when the statement is prepared again, so EXECUTE and DEALLOCATE still find it.
        static std::atomic<unsigned> counter{0};
        m_name = "ledger_statement_" + QByteArray::number(++counter);
        m_text = numberedPlaceholders(sql);
        const QByteArray &text = m_text;
        PGresult *r = PQprepare(conn, m_name.constData(), text.constData(), 0, nullptr);
        check(r, PGRES_COMMAND_OK);
        PQclear(r);
        // The description gives the parameter count and the column names. Binary reading is chosen
        // only when there is a column and every one is int2, int4, int8, float4 or float8: "select
        // id, amount" reads binary, and adding a text column makes the whole scan text. If the
        // description fails, the statement has no value slots and no columns.
        PGresult *d = PQdescribePrepared(conn, m_name.constData());
        if (PQresultStatus(d) == PGRES_COMMAND_OK) {
            const int n = PQnparams(d);
            m_values.resize(size_t(n));
            m_null.assign(size_t(n), 1);
            m_binary = PQnfields(d) > 0;
            for (int i = 0; i < PQnfields(d); ++i) {
                m_columns.emplace_back(PQfname(d, i));
                m_binary = m_binary && isBinaryNumber(PQftype(d, i));
            }
        }
        PQclear(d);
        m_prepared = true;
    }
    bool prepareOn(PGconn *conn) override
    {
        // A statement with a result still held or a cursor open stays as it is; LedgerStatement
        // keeps its old session number and tries again at the next next().
        if (m_result || m_streaming)
            return false;
        if (!conn)
            throw DbError::fromServer(QStringLiteral("08006"), QStringLiteral("no connection to the server"));
        m_conn = conn;
        if (m_once)
            return true;  // nothing prepared to make again
        // Cleared while preparing, so a prepare that throws leaves nothing for the destructor to
        // DEALLOCATE.
        m_prepared = false;
        PGresult *r = PQprepare(conn, m_name.constData(), m_text.constData(), 0, nullptr);
        check(r, PGRES_COMMAND_OK);
        PQclear(r);
        m_prepared = true;
        return true;
    }
    void forgetConnection() override
    {
        // Nothing is sent: the result is freed here, and the cursor and the prepared statement are
        // taken as gone with the old session.
        PQclear(m_result);
        m_result = nullptr;
        m_streaming = false;
        m_prepared = false;
        m_conn = nullptr;
    }
    ~ServerStatement() override
    {
        // The reset closes an open cursor and rolls back the scan's own transaction before the
        // name is deallocated.
        reset();
        // A statement left in a failed transaction is dropped with the session.
        if (m_prepared && m_conn && PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) != PQTRANS_INERROR)
            PQclear(PQexec(m_conn, ("DEALLOCATE " + m_name).constData()));
    }

    void bindText(int index, const QByteArray &utf8) override
    {
        if (slot(index)) {
            // A null QByteArray would become a null pointer and go to the server as NULL; binding
            // "" keeps it an empty text.
            m_values[size_t(index - 1)] = utf8.isNull() ? QByteArray("") : utf8;
            m_null[size_t(index - 1)] = 0;
        }
    }
    // Numbers travel as text, like every value, and the server types them by where they stand in
    // the statement.
    void bindInt64(int index, qint64 value) override { bindText(index, QByteArray::number(value)); }
    // Seventeen significant digits read back as the same double.
    void bindDouble(int index, double value) override { bindText(index, QByteArray::number(value, 'g', 17)); }
    void bindNull(int index) override
    {
        // An index outside the statement's slots is ignored, for values and NULLs alike.
        if (slot(index))
            m_null[size_t(index - 1)] = 1;
    }
    bool next() override
    {
        if (m_streamed)
            return nextStreamed();
        // Unstreamed, the first next() runs the statement and receives every row in one result;
        // later calls only move m_row over it.
        if (!m_result) {
            execute();
            m_row = -1;
        }
        if (m_row + 1 >= PQntuples(m_result)) {
            // m_row is parked past the last row, so onRow() is false, and the result is kept until
            // reset(), so further calls return false without running the statement again.
            m_row = PQntuples(m_result);
            return false;
        }
        ++m_row;
        return true;
    }
    void reset() override
    {
        PQclear(m_result);
        m_result = nullptr;
        m_row = -1;
        // A scan left before its end is not committed: its own read-only transaction is rolled
        // back.
        endScan(false);  // left before its end
        m_streamDone = false;
    }
    qint64 changes() const override { return m_changes; }
    // Outside a row, before the first next() or after the last, every column reads as NULL.
    bool isNull(int column) const override { return !onRow() || PQgetisnull(m_result, m_row, column); }
    qint64 int64(int column) const override
    {
        if (isNull(column))
            return 0;
        if (PQfformat(m_result, column) == 1) {
            const double v = binaryNumber(column);
            // A binary float is truncated toward zero: 2.9 gives 2.
            return PQftype(m_result, column) == 701 || PQftype(m_result, column) == 700 ? qint64(v) : binaryInteger(column);
        }
        // Text is parsed in base 10 and stops at the first other character: numeric "12.50" gives
        // 12.
        return std::strtoll(PQgetvalue(m_result, m_row, column), nullptr, 10);
    }
    double real(int column) const override
    {
        if (isNull(column))
            return 0;
        if (PQfformat(m_result, column) == 1)
            return binaryNumber(column);
        return std::strtod(PQgetvalue(m_result, m_row, column), nullptr);
    }
    QString text(int column) const override
    {
        if (isNull(column))
            return {};
        if (PQfformat(m_result, column) == 1)
            return QString::fromUtf8(utf8(column));
        // Floating and numeric values go through a double first, so numeric "12.50" is formatted
        // from 12.5.
        switch (PQftype(m_result, column)) {
        case 700:   // float4
        case 701:   // float8
        case 1700:  // numeric
            return Values::numberText(real(column));
        default:
            return QString::fromUtf8(PQgetvalue(m_result, m_row, column), PQgetlength(m_result, m_row, column));
        }
    }
    QByteArray utf8(int column) const override
    {
        if (isNull(column))
            return {};
        if (PQfformat(m_result, column) == 1) {
            const Oid type = PQftype(m_result, column);
            // Binary floats are formatted as the text path formats them, and binary integers in
            // decimal.
            return type == 701 || type == 700 ? Values::numberText(binaryNumber(column)).toUtf8()
                                              : QByteArray::number(binaryInteger(column));
        }
        return QByteArray(PQgetvalue(m_result, m_row, column), PQgetlength(m_result, m_row, column));
    }

    std::string_view view(int column) const override
    {
        if (isNull(column))
            return {};
        if (PQfformat(m_result, column) == 1) {
            // A binary value is formatted into m_viewBuffer, so its view is valid only until the
            // next view() of a binary column.
            m_viewBuffer = utf8(column);
            return std::string_view(m_viewBuffer.constData(), size_t(m_viewBuffer.size()));
        }
        return std::string_view(PQgetvalue(m_result, m_row, column), size_t(PQgetlength(m_result, m_row, column)));
    }
    bool isNumber(int column) const override
    {
        switch (m_result ? PQftype(m_result, column) : 0) {
        // 20, 21 and 23 are int8, int2 and int4; 700, 701 and 1700 are float4, float8 and numeric.
        // A NULL is no number.
        case 20: case 21: case 23: case 700: case 701: case 1700:
            return !isNull(column);
        default:
            return false;
        }
    }

private:
    bool onRow() const { return m_result && m_row >= 0 && m_row < PQntuples(m_result); }

    // Whole numbers and doubles travel in the server's binary form when they
    // are all a scan reads (the enquiry's ids and amounts): no printing on the
    // server and no parsing here, for a million rows.
    static bool isBinaryNumber(Oid type) { return type == 20 || type == 21 || type == 23 || type == 700 || type == 701; }
    qint64 binaryInteger(int column) const
    {
        // The bytes arrive in network order, most significant first.
        const auto *p = reinterpret_cast<const unsigned char *>(PQgetvalue(m_result, m_row, column));
        const int n = PQgetlength(m_result, m_row, column);
        quint64 v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | p[i];
        // Sign-extend a 2- or 4-byte value.
        const int bits = n * 8;
        // Example: two bytes FF FE give 0xFFFE; bit 15 is set, so the upper bits are filled,
        // giving -2. An 8-byte value needs no extension.
        if (bits < 64 && (v >> (bits - 1)) & 1)
            v |= ~quint64(0) << bits;
        return qint64(v);
    }
    double binaryNumber(int column) const
    {
        const Oid type = PQftype(m_result, column);
        // float8 and float4 arrive as the bit patterns of the value, copied here into a double or
        // a float.
        if (type == 701) {
            const quint64 bits = quint64(binaryInteger(column));
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        if (type == 700) {
            const quint32 bits = quint32(binaryInteger(column));
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        return double(binaryInteger(column));
    }

    std::vector<const char *> valuePointers() const
    {
        std::vector<const char *> values(m_values.size());
        // A NULL slot passes a null pointer, which libpq sends as SQL NULL.
        for (size_t i = 0; i < m_values.size(); ++i)
            values[i] = m_null[i] ? nullptr : m_values[i].constData();
        return values;
    }

    // A scan of many rows comes through a cursor, some thousands of rows a
    // round trip: row by row (the protocol's single-row mode) the client's
    // work per row costs more than the server's. The cursor needs a
    // transaction: outside the caller's, the scan has its own, read only.
    bool nextStreamed()
    {
        if (m_streamDone)
            return false;
        if (!m_streaming) {
            // A transaction of its own only when none is open; inside the caller's, the cursor
            // lives in that transaction and is only closed at the end.
            m_ownTransaction = PQtransactionStatus(m_conn) == PQTRANS_IDLE;
            if (m_ownTransaction) {
                PGresult *begun = PQexec(m_conn, "BEGIN READ ONLY");
                check(begun, PGRES_COMMAND_OK, true);
                PQclear(begun);
            }
            m_streaming = true;
            const std::vector<const char *> values = valuePointers();
            const QByteArray declare =
                "DECLARE " + m_name + (m_binary ? "_rows BINARY NO SCROLL CURSOR FOR " : "_rows NO SCROLL CURSOR FOR ") + m_text;
            PGresult *declared = PQexecParams(m_conn, declare.constData(), int(values.size()), nullptr,
                                              values.data(), nullptr, nullptr, 0);
            check(declared, PGRES_COMMAND_OK, true);
            PQclear(declared);
        }
        // Rows are served from the current batch; only when it is used up does another FETCH go to
        // the server. Example: 45,000 rows come as 20,000, 20,000 and 5,000, then an empty batch
        // ends the scan.
        if (m_result && m_row + 1 < PQntuples(m_result)) {
            ++m_row;
            return true;
        }
        PQclear(m_result);
        m_result = nullptr;
        PGresult *batch = PQexec(m_conn, ("FETCH FORWARD 20000 FROM " + m_name + "_rows").constData());
        check(batch, PGRES_TUPLES_OK, true);
        if (PQntuples(batch) > 0) {
            m_result = batch;
            m_row = 0;
            return true;
        }
        PQclear(batch);
        // A scan read to its end commits its own transaction and closes the cursor.
        endScan(true);
        m_streamDone = true;
        return false;
    }
    // Closes the cursor (and ends the scan's own transaction).
    void endScan(bool whole)
    {
        if (!m_streaming)
            return;
        m_streaming = false;
        // On a broken connection nothing is sent: the server dropped the cursor and the
        // transaction with the session.
        if (!m_conn || PQstatus(m_conn) != CONNECTION_OK)
            return;
        // In a failed transaction CLOSE would only fail again; the rollback alone ends it.
        if (PQtransactionStatus(m_conn) != PQTRANS_INERROR)
            PQclear(PQexec(m_conn, ("CLOSE " + m_name + "_rows").constData()));
        if (m_ownTransaction)
            PQclear(PQexec(m_conn, whole ? "COMMIT" : "ROLLBACK"));
    }
    bool slot(int index) const { return index >= 1 && size_t(index) <= m_values.size(); }

    void execute()
    {
        const std::vector<const char *> values = valuePointers();
        PQclear(m_result);
        // A single run sends the statement and its values in one exchange; a prepared one is
        // executed by its name.
        m_result = m_once ? PQexecParams(m_conn, m_text.constData(), int(values.size()), nullptr, values.data(), nullptr,
                                         nullptr, 0)
                          : PQexecPrepared(m_conn, m_name.constData(), int(values.size()), values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(m_result);
        // Both row-giving and row-less statements are accepted. A failed result is taken out of
        // m_result first, so it is freed once, by checkServerResult, and no stale result is left.
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            PGresult *failed = m_result;
            m_result = nullptr;
            check(failed, PGRES_TUPLES_OK);
        }
        // PQcmdTuples gives "" for a command that counts no rows, which reads as 0.
        m_changes = std::atoll(PQcmdTuples(m_result));
        // A single run learns its column names from its first result, since it was never
        // described.
        if (m_once && m_columns.empty())
            for (int i = 0; i < PQnfields(m_result); ++i)
                m_columns.emplace_back(PQfname(m_result, i));
    }

    // `scanning`: a failure ends the scan first (its cursor, its transaction).
    void check(PGresult *r, ExecStatusType expected, bool scanning = false)
    {
        // A failed scan first rolls back its own transaction, so the connection is not left in a
        // failed one, and clears m_streaming so endScan sends nothing later; then it throws.
        if (scanning && !(r && PQresultStatus(r) == expected)) {
            PGresult *failed = r;
            if (m_ownTransaction && PQstatus(m_conn) == CONNECTION_OK)
                PQclear(PQexec(m_conn, "ROLLBACK"));
            m_streaming = false;
            checkServerResult(m_conn, failed, expected);
        }
        // Returns only when r has the expected status; otherwise the server's error is thrown.
        checkServerResult(m_conn, r, expected);
    }

    // "... where a=? and b='?'" -> "... where a=$1 and b='?'", the
    // identifiers in brackets already in double quotes.
    static QByteArray numberedPlaceholders(const QByteArray &sql, int *count = nullptr)
    {
        // Brackets are turned into quotes first; then only a ? outside quotes is numbered.
        // Example: "select [a b] from t where x=? and y='?'" becomes select "a b" from t where
        // x=$1 and y='?'.
        const QByteArray standard = serverDialect(QString::fromUtf8(sql)).toUtf8();
        QByteArray out;
        out.reserve(standard.size() + 16);
        int n = 0;
        char quote = 0;
        for (char c : standard) {
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == '?') {
                out += '$' + QByteArray::number(++n);
                continue;
            }
            out += c;
        }
        if (count)
            *count = n;
        return out;
    }

    int columnIndex(const char *name) const override
    {
        // Names are compared exactly; the first match wins.
        for (size_t i = 0; i < m_columns.size(); ++i)
            if (m_columns[i] == name)
                return int(i);
        return -1;
    }
    int columnCount() const override { return int(m_columns.size()); }
    QByteArray columnName(int column) const override { return m_columns.at(size_t(column)); }
    bool isInteger(int column) const override
    {
        switch (m_result ? PQftype(m_result, column) : 0) {
        case 20: case 21: case 23:  // bigint, smallint, integer
            return !isNull(column);
        default:
            return false;
        }
    }

    PGconn *m_conn;
    QByteArray m_text;
    bool m_binary = false;  // a scan of numbers only: read in binary
    mutable QByteArray m_viewBuffer;
    bool m_ownTransaction = false;
    std::vector<QByteArray> m_columns;
    bool m_streamed;
    bool m_once = false;
    bool m_streaming = false;   // rows are coming in
    bool m_streamDone = false;  // the last row came
    QByteArray m_name;
    bool m_prepared = false;
    std::vector<QByteArray> m_values;
    std::vector<char> m_null;
    PGresult *m_result = nullptr;
    int m_row = -1;
    qint64 m_changes = 0;
};


}

bool serverConnectionBroken(const QSqlDatabase &db)
{
    // A file connection is never reported broken; a server connection that is closed, or has no
    // handle, is.
    if (!isServerConnection(db))
        return false;
    if (!db.isOpen())
        return true;
    PGconn *conn = serverHandle(db);
    return !conn || PQstatus(conn) != CONNECTION_OK;
}

QByteArray serverTextArray(const QStringList &texts)
{
    QByteArray out = "{";
    for (const QString &text : texts) {
        QByteArray utf8 = text.toUtf8();
        if (const qsizetype nul = utf8.indexOf('\0'); nul >= 0)
            utf8.truncate(nul);
        if (out.size() > 1)
            out += ',';
        out += '"';
        for (const char c : utf8) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + '}';
}

QString serverDialect(const QString &sql)
{
    QString out;
    out.reserve(sql.size());
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (!quote.isNull()) {
            // A bracketed name is closed with a double quote; within '...' or "..." a bracket is
            // left as it stands.
            if (c == quote || (quote == QLatin1Char(']') && c == QLatin1Char(']'))) {
                out += quote == QLatin1Char(']') ? QLatin1Char('"') : c;
                quote = QChar();
                continue;
            }
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('[') && (i + 1 >= sql.size() || sql.at(i + 1) != QLatin1Char(']'))) {
            // "[]" is no name: the server's array types ("bigint[]").
            quote = QLatin1Char(']');
            out += QLatin1Char('"');
            continue;
        }
        out += c;
    }
    return out;
}

LedgerStatement::LedgerStatement(const QSqlDatabase &db, const QByteArray &sql, Rows rows)
{
    // Made from a bare QSqlDatabase, the statement has no ledger to follow: it is never made anew
    // after a reconnect and never runs as a single exchange.
    if (isServerConnection(db))
        m_engine = std::make_unique<ServerStatement>(serverHandle(db), sql, rows == Rows::Streamed);
    else
        m_engine = std::make_unique<FileStatement>(fileHandle(db), sql);
}

LedgerStatement::LedgerStatement(LedgerConnection &ledger, const QString &sql, Rows rows, bool once)
{
    const QByteArray utf8 = sql.toUtf8();
    if (!ledger.isServer()) {
        m_engine = std::make_unique<FileStatement>(fileHandle(ledger.database()), utf8);
        return;
    }
    const auto prepare = [&] {
        m_engine = std::make_unique<ServerStatement>(serverHandle(ledger.database()), utf8, rows == Rows::Streamed, once);
        m_ledger = &ledger;
        // The session it was prepared in, compared with the ledger's in followSession(), reset()
        // and the destructor.
        m_session = ledger.sessionNumber();
    };
    // Reconnecting happens only outside a transaction: first when the connection is already known
    // broken, then once more if preparing fails because the connection was lost. Inside a
    // transaction the loss is thrown to the caller.
    const bool mayReconnect = !ledger.inTransaction();
    if (mayReconnect)
        ledger.reconnectIfLost();
    try {
        prepare();
    } catch (const DbError &e) {
        if (!mayReconnect || !e.connectionLost() || !ledger.reconnectIfLost())
            throw;
        prepare();
    }
}

void LedgerStatement::bindAll(const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i)
        bind(i + 1, values.at(i));
}

qint64 LedgerStatement::exec(LedgerConnection &ledger, const QString &sql, const QVariantList &values)
{
    try {
        // Inside a transaction (which began on a connection known to be whole)
        // the statement goes with its values in one exchange. Outside one it is
        // prepared first: a connection found broken then is made anew and the
        // statement prepared again, before anything of it ran.
        LedgerStatement s(ledger, sql, Rows::Whole, ledger.inTransaction());
        s.bindAll(values);
        // run() returns the count of rows the statement changed.
        return s.run();
    } catch (const DbError &e) {
        throw e.naming(sql, values);
    }
}

QString LedgerStatement::text(const char *name) const
{
    const int column = columnIndex(name);
    return column < 0 ? QString() : text(column);
}

LedgerStatement::~LedgerStatement()
{
    // The engine's connection may be gone with its session; forgetting it keeps ServerStatement's
    // destructor from sending DEALLOCATE on it.
    if (m_ledger && m_ledger->sessionNumber() != m_session)
        m_engine->forgetConnection();  // gone with the session it was prepared in
}

void LedgerStatement::followSession()
{
    if (m_ledger && m_ledger->sessionNumber() != m_session) {
        // When prepareOn declines (a result or cursor still open), the old session number stays,
        // so the next call tries again.
        if (m_engine->prepareOn(serverHandle(m_ledger->database())))
            m_session = m_ledger->sessionNumber();
    }
}

void LedgerStatement::bind(int index, qint64 value) { m_engine->bindInt64(index, value); }
void LedgerStatement::bind(int index, double value) { m_engine->bindDouble(index, value); }
void LedgerStatement::bind(int index, const QString &value) { m_engine->bindText(index, value.toUtf8()); }
void LedgerStatement::bind(int index, const QByteArray &utf8) { m_engine->bindText(index, utf8); }
void LedgerStatement::bindNull(int index) { m_engine->bindNull(index); }

void LedgerStatement::bind(int index, const QVariant &value)
{
    if (value.isNull()) {
        bindNull(index);
        return;
    }
    // Int, UInt and Bool go as integers (true as 1), Double and Float as doubles, and every other
    // type as its text.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Bool:
        bind(index, value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        bind(index, value.toDouble());
        break;
    default:
        bind(index, value.toString());
    }
}

bool LedgerStatement::next()
{
    followSession();
    return m_engine->next();
}

qint64 LedgerStatement::run()
{
    // A statement that was read before starts again from its beginning; every row is stepped past,
    // the count of changes taken, and the statement reset, so it is ready to run again with any
    // cursor closed.
    reset();
    followSession();
    while (m_engine->next()) {
    }
    const qint64 n = m_engine->changes();
    m_engine->reset();
    return n;
}

void LedgerStatement::reset()
{
    // After a reconnect, the result and cursor of the old session are dropped before resetting, so
    // nothing is sent for them on the new connection.
    if (m_ledger && m_ledger->sessionNumber() != m_session)
        m_engine->forgetConnection();  // its result and cursor went with the old session
    m_engine->reset();
}

qint64 LedgerStatement::changes() const { return m_engine->changes(); }
bool LedgerStatement::isNull(int column) const { return m_engine->isNull(column); }
qint64 LedgerStatement::int64(int column) const { return m_engine->int64(column); }
double LedgerStatement::real(int column) const { return m_engine->real(column); }
QString LedgerStatement::text(int column) const { return m_engine->text(column); }
QByteArray LedgerStatement::utf8(int column) const { return m_engine->utf8(column); }
std::string_view LedgerStatement::view(int column) const { return m_engine->view(column); }
bool LedgerStatement::isNumber(int column) const { return m_engine->isNumber(column); }
int LedgerStatement::columnIndex(const char *name) const { return m_engine->columnIndex(name); }
int LedgerStatement::columnCount() const { return m_engine->columnCount(); }
QByteArray LedgerStatement::columnName(int column) const { return m_engine->columnName(column); }
bool LedgerStatement::isInteger(int column) const { return m_engine->isInteger(column); }

ServerRowWriter::ServerRowWriter(const QSqlDatabase &db, const QByteArray &table, const QList<QByteArray> &columns)
    : m_conn(serverHandle(db))
{
    if (!m_conn)
        throw DbError::fromServer(QStringLiteral("08006"), QStringLiteral("no connection to the server"));
    // Table and column names are quoted as given; the connection stays in copy mode until finish()
    // or the destructor, and nothing else may be sent on it meanwhile.
    QByteArray sql = "COPY \"" + table + "\" (";
    for (qsizetype i = 0; i < columns.size(); ++i)
        sql += (i ? ",\"" : "\"") + columns.at(i) + '"';
    sql += ") FROM STDIN";
    PGresult *started = PQexec(m_conn, sql.constData());
    checkServerResult(m_conn, started, PGRES_COPY_IN);
    PQclear(started);
    m_open = true;
    m_buffer.reserve(Flush + 4096);
}

ServerRowWriter::~ServerRowWriter()
{
    if (!m_open)
        return;
    // Abandoned: the server ends the copy with an error, and the transaction
    // it was in writes nothing.
    PQputCopyEnd(m_conn, "abandoned");
    // Every result is read off, so the connection leaves copy mode.
    while (PGresult *r = PQgetResult(m_conn))
        PQclear(r);
}

void ServerRowWriter::separate()
{
    // Each field of a row but the first is preceded by a tab.
    if (!m_rowStarted)
        m_rowStarted = true;
    else
        m_buffer += '\t';
}

void ServerRowWriter::addNull()
{
    separate();
    // \N is NULL in the copy's text format.
    m_buffer += "\\N";
}

void ServerRowWriter::add(qint64 value)
{
    separate();
    m_buffer += QByteArray::number(value);
}

void ServerRowWriter::add(double value)
{
    separate();
    // Seventeen digits read back as the same double.
    m_buffer += QByteArray::number(value, 'g', 17);
}

void ServerRowWriter::add(std::string_view utf8)
{
    separate();
    // Backslash, tab, newline and carriage return are escaped as the text format asks; all other
    // bytes, non-ASCII UTF-8 among them, go as they are. Example: a tab between a and b is sent as
    // a, backslash, t, b.
    for (const char c : utf8) {
        switch (c) {
        case '\\': m_buffer += "\\\\"; break;
        case '\t': m_buffer += "\\t"; break;
        case '\n': m_buffer += "\\n"; break;
        case '\r': m_buffer += "\\r"; break;
        default: m_buffer += c;
        }
    }
}

void ServerRowWriter::endRow()
{
    m_buffer += '\n';
    m_rowStarted = false;
    // The buffer is sent only at a row's end, once it holds at least Flush bytes, so a row is
    // never split between two sends.
    if (m_buffer.size() >= Flush)
        flush();
}

void ServerRowWriter::flush()
{
    if (m_buffer.isEmpty())
        return;
    // When libpq cannot queue the data, the writer is closed and the server's error is thrown.
    if (PQputCopyData(m_conn, m_buffer.constData(), int(m_buffer.size())) != 1) {
        m_open = false;
        checkServerResult(m_conn, PQgetResult(m_conn), PGRES_COMMAND_OK);
    }
    m_buffer.clear();
}

void ServerRowWriter::finish()
{
    flush();
    m_open = false;
    // Ending the copy fails only when the connection does, whose message is thrown then. The first
    // result is the copy's own outcome; the rest are drained before it is checked.
    if (PQputCopyEnd(m_conn, nullptr) != 1)
        checkServerResult(m_conn, nullptr, PGRES_COMMAND_OK);
    PGresult *r = PQgetResult(m_conn);
    PGresult *next;
    while ((next = PQgetResult(m_conn)))
        PQclear(next);
    checkServerResult(m_conn, r, PGRES_COMMAND_OK);
    PQclear(r);
}
