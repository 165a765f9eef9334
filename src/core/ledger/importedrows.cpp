#include "core/ledger/importedrows.h"
#include "core/db/customerkeys.h"
#include "core/db/enginehandle.h"

#include "core/db/ledgerstatement.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <sqlite3.h>

#include <array>
#include <vector>

namespace {

// The statement of the shipment entry, with the sheet's ship date and shipper;
// the telephone's digits (电话号码) go last, after the sheet's eleven values.
const QString InsertSql = QStringLiteral(
    "insert into 单据 (邮编,货单号码,物流公司,客户名称,客户地址,客户电话,代收金额,运费,"
    "发货日期,发货经手人,货物名称,电话号码,退货标志,结款标志) values (?,?,?,?,?,?,?,?,?,?,?,?,0,0)");
// The sheet's telephone column, and the value written from it.
constexpr int PhoneColumn = 5;
constexpr int PhoneNumberValue = ImportedRows::Columns;

}

struct ImportedRows::State {
    explicit State(const QSqlDatabase &db) : m_db(db), m_server(isServerConnection(db))
    {
        if (!db.isOpen())
            throw DbError(QStringLiteral("数据库没有打开，无法写入。"));
        if (m_server) {
            m_statement.emplace(db, InsertSql);
            return;
        }
        m_file = fileHandle(db);
        if (!m_file)
            throw DbError(QStringLiteral("数据库没有打开，无法写入。"));
        const QByteArray sql = InsertSql.toUtf8();
        if (sqlite3_prepare_v2(m_file, sql.constData(), int(sql.size()), &m_fileStatement, nullptr) != SQLITE_OK)
            throw DbError::fromFile(sqlite3_extended_errcode(m_file), QString::fromUtf8(sqlite3_errmsg(m_file)));
    }
    ~State()
    {
        if (m_fileStatement)
            sqlite3_finalize(m_fileStatement);
    }

    // Texts are bound as text, never as NULL: an empty cell is stored as "", as
    // an empty box of the shipment entry is. The text must stay alive until run().
    void bindText(int column, const QString &text)
    {
        bindTextValue(column, text);
        if (column == PhoneColumn) {
            m_phoneNumber = CustomerKeys::phoneNumber(text);
            bindTextValue(PhoneNumberValue, m_phoneNumber);
        }
    }
    void bindTextValue(int value, const QString &text)
    {
        if (m_server) {
            m_row[size_t(value)] = text.isNull() ? QString(QLatin1String("")) : text;
            return;
        }
        static const char16_t empty[] = u"";
        sqlite3_bind_text16(m_fileStatement, value + 1,
                            text.isEmpty() ? empty : static_cast<const void *>(text.utf16()), int(text.size() * 2),
                            SQLITE_STATIC);
    }
    void bindNumber(int column, double value)
    {
        if (m_server)
            m_row[size_t(column)] = value;
        else
            sqlite3_bind_double(m_fileStatement, column + 1, value);
    }

    // Inserts the bound row. Nothing when stored, else the engine's error for a
    // row it refuses (a key, a check, a type). A ledger that cannot be written
    // at all (read-only, busy, a full disk, the server gone) throws: that is no
    // fault of the row.
    std::optional<DbError> run()
    {
        if (m_server)
            return runOnServer();
        const int rc = sqlite3_step(m_fileStatement);
        const int code = rc == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(m_file);
        const QString refusal = rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(m_file));
        sqlite3_reset(m_fileStatement);
        if (rc == SQLITE_DONE)
            return std::nullopt;
        if ((code & 0xff) != SQLITE_CONSTRAINT && (code & 0xff) != SQLITE_MISMATCH && (code & 0xff) != SQLITE_TOOBIG)
            throw DbError::fromFile(code, refusal);
        return DbError::fromFile(code, refusal);
    }

    using Row = std::array<QVariant, ImportedRows::Columns + 1>;  // the sheet's values, then 电话号码

    void command(const char *sql)
    {
        QSqlQuery q(m_db);
        if (!q.exec(QString::fromLatin1(sql)))
            throw DbError::fromSql(m_db, q.lastError(), QString::fromLatin1(sql));
    }
    void insert(const Row &row)
    {
        for (int c = 0; c < int(row.size()); ++c)
            m_statement->bind(c + 1, row[size_t(c)]);
        m_statement->run();
    }
    std::optional<DbError> runOnServer()
    {
        if (m_sinceSavepoint.empty())
            command("SAVEPOINT import_rows");
        try {
            insert(m_row);
        } catch (const DbError &e) {
            if (!e.rowRefused())
                throw;
            command("ROLLBACK TO SAVEPOINT import_rows");
            for (const Row &row : m_sinceSavepoint)
                insert(row);
            return e;
        }
        m_sinceSavepoint.push_back(m_row);
        if (m_sinceSavepoint.size() >= 1000) {
            command("RELEASE SAVEPOINT import_rows");
            m_sinceSavepoint.clear();
        }
        return std::nullopt;
    }

    QSqlDatabase m_db;
    bool m_server;
    sqlite3 *m_file = nullptr;
    sqlite3_stmt *m_fileStatement = nullptr;
    std::optional<LedgerStatement> m_statement;
    Row m_row;
    std::vector<Row> m_sinceSavepoint;
    QString m_phoneNumber;  // bound by reference on the file, alive until the row is run
};

ImportedRows::ImportedRows(const QSqlDatabase &db) : d(std::make_unique<State>(db)) {}
ImportedRows::~ImportedRows() = default;
void ImportedRows::bindText(int column, const QString &text) { d->bindText(column, text); }
void ImportedRows::bindNumber(int column, double value) { d->bindNumber(column, value); }
std::optional<DbError> ImportedRows::run() { return d->run(); }
