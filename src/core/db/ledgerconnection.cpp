#include "core/db/ledgerconnection.h"
#include "core/db/enginehandle.h"

#include "core/db/dberror.h"
#include "core/db/ledgerstatement.h"
#include "core/db/schema.h"
#include "core/db/values.h"
#include "core/db/walcheckpointer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlDriver>
#include <QSqlQuery>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <vector>

namespace {
int connectionCounter = 0;

// A value in libpq's "key=value" connection text: quoted, with ' and \ escaped
// (a path may hold spaces).
QString conninfoValue(QString value)
{
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

// The limits of a server session's waits (see connectToServer).
constexpr int kLockWaitSeconds = 10;
constexpr int kStatementSeconds = 120;
constexpr int kIdleInTransactionSeconds = 60;
constexpr int kNetworkSilenceSeconds = 20;

// Why a server refuses a PC, from libpq's own calls rather than its message
// (which libpq words in the PC's language): a log-in is tried with the address
// as given, and a failure is told apart by whether the server asked for a
// password that was not there, or took one and still refused.
LedgerConnection::OpenFault serverRefusal(const ServerLedger::Address &address)
{
    const QByteArray host = address.host.toUtf8(), port = QByteArray::number(address.port),
                     database = address.database.toUtf8(), user = address.user.toUtf8(),
                     password = address.password.toUtf8();
    std::vector<const char *> keys, values;
    const auto set = [&](const char *key, const QByteArray &value) {
        if (!value.isEmpty()) {
            keys.push_back(key);
            values.push_back(value.constData());
        }
    };
    set("host", host);
    set("port", port);
    set("dbname", database);
    set("user", user);
    set("password", password);
    const QByteArray sslMode = address.sslMode.toUtf8(), sslRootCert = QFile::encodeName(address.sslRootCert);
    set("sslmode", sslMode);
    set("sslrootcert", sslRootCert);
    set("connect_timeout", QByteArrayLiteral("5"));
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn *conn = PQconnectdbParams(keys.data(), values.data(), 0);
    LedgerConnection::OpenFault fault = LedgerConnection::OpenFault::None;
    if (PQstatus(conn) != CONNECTION_OK) {
        if (PQconnectionNeedsPassword(conn))
            fault = LedgerConnection::OpenFault::PasswordNeeded;
        else if (PQconnectionUsedPassword(conn))
            fault = address.password.isEmpty() ? LedgerConnection::OpenFault::PasswordNeeded
                                               : LedgerConnection::OpenFault::ServerRefused;
        else
            fault = LedgerConnection::OpenFault::ServerUnreachable;
    }
    PQfinish(conn);
    return fault;
}

// What the engine makes of an existing file: the catalogue must be readable and
// hold the four tables, and the small tables that the login and the settings
// read must be whole. The waybills are not read here (a million rows); a page
// broken among them is found by the backup's check.
LedgerConnection::OpenFault checkFile(sqlite3 *db)
{
    const auto faultOf = [](int rc) {
        switch (rc & 0xff) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_FORMAT:
            return LedgerConnection::OpenFault::Damaged;
        default:
            return LedgerConnection::OpenFault::Unreadable;
        }
    };
    if (!db)
        return LedgerConnection::OpenFault::Unreadable;
    sqlite3_stmt *s = nullptr;
    int rc = sqlite3_prepare_v2(db,
                                "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                                "('单据', '操作员', '权限清单', '系统设置')",
                                -1, &s, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(s);
    const int tables = rc == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    if (rc != SQLITE_ROW)
        return faultOf(rc);
    if (tables != 4)
        return LedgerConnection::OpenFault::NotALedger;
    for (const char *table : {"操作员", "权限清单", "系统设置"}) {
        const QByteArray sql = QByteArray("PRAGMA quick_check('") + table + "')";
        rc = sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(s);
        const bool whole = rc == SQLITE_ROW && qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)), "ok") == 0;
        sqlite3_finalize(s);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return faultOf(rc);
        if (!whole)
            return LedgerConnection::OpenFault::Damaged;
    }
    return LedgerConnection::OpenFault::None;
}
}

LedgerConnection::LedgerConnection(QObject *parent) : QObject(parent)
{
    m_connectionName = QStringLiteral("ledger_%1").arg(++connectionCounter);
}

LedgerConnection::~LedgerConnection()
{
    disconnect();
}

bool LedgerConnection::connected() const { return m_db.isValid() && m_db.isOpen(); }

sqlite3 *LedgerConnection::handle() const
{
    return fileHandle(m_db);
}

QStringList LedgerConnection::distinctTexts(const QString &column)
{
    // Read straight from the engine: the list of a unique column holds every
    // waybill, and a QVariant per value doubled the time.
    // (A server's connection that broke is made anew by the statement.)
    if (!isServer() && !connected())
        throw DbError(QStringLiteral("数据库没有打开，无法读取。"));
    QStringList texts;
    if (isServer()) {
        // The server reads every row for a distinct list, where a column of a
        // few values (the carriers, the goods) needs only a hop through its
        // index per value: that first, given up past a thousand values.
        LedgerStatement hops(*this,
                             QStringLiteral("with recursive t(v) as (select min(%1) from 单据 union all "
                                            "select (select min(%1) from 单据 where %1 > t.v) from t where t.v is not null) "
                                            "select v from t where v is not null limit 1001")
                                 .arg(column));
        while (hops.next())
            texts << hops.text(0);
        if (texts.size() <= 1000) {
            // An empty entry stands for the waybills without a value, first as in the file's list.
            LedgerStatement empty(*this, QStringLiteral("select 1 from 单据 where %1 is null limit 1").arg(column));
            if (empty.next())
                texts.prepend(QString());
            return texts;
        }
        texts.clear();
    }
    LedgerStatement s(*this, QStringLiteral("select distinct %1 from 单据").arg(column));
    while (s.next())
        texts << s.text(0);
    return texts;
}

QString LedgerConnection::ledgerName() const
{
    return isServer() ? m_server.displayName() : QDir::toNativeSeparators(m_path);
}

bool LedgerConnection::reconnectIfLost()
{
    if (!isServer() || !m_db.isValid())
        return true;
    if (m_db.isOpen()) {
        PGconn *conn = serverHandle(m_db);
        if (conn && PQstatus(conn) == CONNECTION_OK)
            return true;
    }
    // The connection made anew with the same address (the driver gives up on
    // one that broke); the session's prepared statements are made again as used.
    m_db.close();
    ++m_sessionNumber;
    return m_db.open();
}

bool LedgerConnection::connectToServer(const ServerLedger::Address &address)
{
    disconnect();
    m_path.clear();
    m_server = address;
    m_serverError.clear();
    m_openFault = OpenFault::None;
    m_missingColumns.clear();
    const auto fail = [this](OpenFault fault) {
        m_openFault = fault;
        disconnect();
        return false;
    };
    ++m_sessionNumber;
    if (!ServerLedger::knownSslMode(address.sslMode)) {
        m_serverError = QStringLiteral("myini.ini 的[数据库]中 sslmode=%1 不是可用的值（disable、require、verify-ca 或 verify-full）。")
                            .arg(address.sslMode);
        return fail(OpenFault::ServerRefused);
    }
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connectionName);
    if (!m_db.isValid()) {
        m_serverError = QStringLiteral("本机没有安装连接 PostgreSQL 服务器的组件（libqt6sql6-psql）。");
        return fail(OpenFault::ServerUnreachable);
    }
    m_db.setHostName(address.host);
    m_db.setPort(address.port);
    m_db.setDatabaseName(address.database);
    m_db.setUserName(address.user);
    m_db.setPassword(address.password);
    // Every session, also one made anew after a break: the server's notices
    // ("already exists, skipping") are no news to a user; the server looks
    // every few seconds whether the PC is still there while a statement runs,
    // so a PC switched off mid-settlement does not hold its rows locked until
    // the statement ends; and no wait is without end. A save waits for rows
    // another PC holds at most kLockWaitSeconds, a statement runs at most
    // kStatementSeconds (the largest settlement on a slow server takes a small
    // part of it), a PC stopped inside a transaction loses its session, and
    // with it its locks, after kIdleInTransactionSeconds; and a network gone
    // silent is noticed by the keepalives and the TCP timeout within seconds.
    // Encryption as the address asks (libpq's own default, prefer, without it).
    QString encryption;
    if (!address.sslMode.isEmpty())
        encryption += QStringLiteral("sslmode=%1;").arg(address.sslMode);
    if (!address.sslRootCert.isEmpty())
        encryption += QStringLiteral("sslrootcert=%1;").arg(conninfoValue(address.sslRootCert));
    m_db.setConnectOptions(
        encryption +
        QStringLiteral("connect_timeout=5;application_name=QuorvelPelorin;"
                       "keepalives=1;keepalives_idle=10;keepalives_interval=3;keepalives_count=3;"
                       "tcp_user_timeout=%1;"
                       "options='-c client_min_messages=warning -c client_connection_check_interval=5000 "
                       "-c lock_timeout=%2s -c statement_timeout=%3s -c idle_in_transaction_session_timeout=%4s'")
            .arg(kNetworkSilenceSeconds * 1000)
            .arg(kLockWaitSeconds)
            .arg(kStatementSeconds)
            .arg(kIdleInTransactionSeconds));
    QElapsedTimer opening;
    opening.start();
    if (!m_db.open()) {
        const QSqlError e = m_db.lastError();
        m_serverError = (e.databaseText().isEmpty() ? e.driverText() : e.databaseText()).trimmed();
        if (e.nativeErrorCode().startsWith(QLatin1String("28")))  // invalid authorisation
            return fail(address.password.isEmpty() ? OpenFault::PasswordNeeded : OpenFault::ServerRefused);
        // A server that did not answer within the connect timeout is not asked again.
        const OpenFault why = opening.hasExpired(4500) ? OpenFault::None : serverRefusal(address);
        return fail(why == OpenFault::None ? OpenFault::ServerUnreachable : why);
    }
    try {
        m_ownsServerLedger = ServerLedger::prepare(m_db);
        followGeneration();
    } catch (const DbError &e) {
        m_serverError = e.message();
        return fail(OpenFault::ServerRefused);
    }
    return true;
}

void LedgerConnection::followGeneration()
{
    if (!isServer())
        return;
    QSqlQuery q(m_db);
    const QString sql = QString::fromUtf8(ServerLedger::generationQuery());
    if (!q.exec(sql))
        throw DbError::fromSql(m_db, q.lastError(), sql);
    m_generation = q.next() ? q.value(0).toLongLong() : 0;
}

void LedgerConnection::refreshStatistics()
{
    // The server keeps its own (autovacuum analyses a table that changed).
    if (!connected() || isServer())
        return;
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("PRAGMA analysis_limit=400"));
    q.exec(QStringLiteral("PRAGMA optimize"));
}

void LedgerConnection::disconnect()
{
    // A file that failed its checks is not written to at all, not even its header.
    const bool sound = m_openFault == OpenFault::None && !isServer();
    if (sound)
        refreshStatistics();
    // The log's copier goes first: the program's connection, closed last, then
    // copies what is left and removes the log.
    m_checkpointer.reset();
    if (connected() && sound) {
        // The ledger is left in the rollback-journal mode, one file standing alone:
        // copied to a CD or a share it opens there as well. Fails harmlessly while
        // another connection has the file open; the next start sets the log again.
        QSqlQuery(m_db).exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    }
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

bool LedgerConnection::connectTo(const QString &path)
{
    // The engine's count of its own memory takes a process-wide lock on every
    // allocation it makes; nothing here reads the count (no heap limit is set),
    // and a 65,535-row import spends about a sixth of its time on it. It can
    // only be turned off before the engine first starts, hence here, once.
    static const bool engineTuned = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    Q_UNUSED(engineTuned);
    disconnect();
    m_path = path;
    m_server = {};
    m_openFault = OpenFault::None;
    m_missingColumns.clear();
    m_creationError.clear();
    const auto fail = [this](OpenFault fault) {
        m_openFault = fault;
        disconnect();
        return false;
    };
    const QFileInfo file(path);
    const bool exists = file.exists();
    // Only a regular file is opened: a pipe or a device of that name would hold
    // the program up at every start.
    if (exists && (!file.isFile() || !file.isReadable()))
        return fail(OpenFault::Unreadable);
    if (!exists && !QDir().mkpath(file.absolutePath()))
        return fail(OpenFault::CannotCreate);

    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(path);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!m_db.open())
        return fail(exists ? OpenFault::Unreadable : OpenFault::CannotCreate);
    useExtendedResultCodes(m_db);
    QSqlQuery q(m_db);
    if (exists) {
        // Reading the catalogue is what tells a ledger from any other file, and a
        // damaged file from one that cannot be read.
        const OpenFault fault = checkFile(handle());
        if (fault != OpenFault::None)
            return fail(fault);
        try {
            const Schema::LayoutCheck layout = Schema::checkLayout(m_db);
            if (layout.layout == Schema::Layout::Unknown) {
                m_missingColumns = layout.missing;
                return fail(OpenFault::NotALedger);
            }
            Schema::bringUpToDate(m_db);
        } catch (const std::exception &) {
            m_missingColumns = QStringList{QStringLiteral("单据.id")};
            return fail(OpenFault::NotALedger);
        }
    }
    // A committed save is on disk: write-ahead log, synced on every commit.
    const bool wal = q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && q.next()
                     && q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    q.finish();
    q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
    q.exec(QStringLiteral("PRAGMA cache_size=-32768"));
    q.exec(QStringLiteral("PRAGMA temp_store=MEMORY"));
    try {
        if (!exists)
            Schema::create(m_db);
        else {
            Schema::ensureIndexes(m_db);
            // The tables added since: a ledger or backup from before gets them now.
            Schema::ensureAdditions(m_db);
        }
    } catch (const std::exception &e) {
        if (!exists) {
            // A ledger half made (a full disk) is not left behind: the next start
            // would take it for a file that is not a ledger. Why it could not be
            // made is kept for the message.
            const auto *db = dynamic_cast<const DbError *>(&e);
            m_creationError = db ? db->userText() : QString::fromUtf8(e.what());
            fail(OpenFault::CannotCreate);
            for (const char *suffix : {"", "-wal", "-shm", "-journal"})
                QFile::remove(path + QLatin1String(suffix));
            return false;
        }
        // An older ledger on a read-only medium still opens; its lookups are slower,
        // and what needs a later addition does without it.
    }
    if (wal)
        m_checkpointer = std::make_unique<WalCheckpointer>(handle(), QFileInfo(path).absoluteFilePath());
    return true;
}
