#pragma once
#include "core/db/serverledger.h"

#include <QObject>
#include <QSqlDatabase>
#include <QStringList>

#include <memory>

class WalCheckpointer;
struct sqlite3;

// Who works on the ledger: set by the login, read by every window that writes
// a clerk's name, and stamped on the trail's rows.
struct Session {
    QString operatorNumber;
    QString operatorName;
    QString password;  // exactly as typed at login (the screen lock asks it again)
};

// The one connection of a run to its ledger (the file or the server), with the
// session of the operator working on it. Made first by the start-up and handed
// to every window and every operation of the ledger that needs it.
class LedgerConnection : public QObject {
    Q_OBJECT
public:
    explicit LedgerConnection(QObject *parent = nullptr);
    ~LedgerConnection() override;

    // Why a ledger could not be opened.
    enum class OpenFault {
        None,
        CannotCreate,  // missing, and no new ledger can be made there
        Unreadable,    // the file is there but may not be read or written
        Damaged,       // not a database, or the engine finds its pages broken
        NotALedger,    // a sound database without the tables or columns the program needs
        ServerUnreachable,  // the database server did not answer, or has no such database
        PasswordNeeded,     // the server asks for a password that ~/.pgpass does not hold
        ServerRefused       // the server refused the user, or to make the ledger's tables
    };

    // Opens the ledger at path. A missing file is created (with its folder),
    // holding the four tables and the seed rows; a ledger of an earlier layout
    // is brought up to date. Returns false when the file exists but is not a
    // ledger database, or cannot be opened; openFault() then says why.
    bool connectTo(const QString &path);
    OpenFault openFault() const { return m_openFault; }
    // The ledger's columns that openFault() NotALedger found missing.
    QStringList missingColumns() const { return m_missingColumns; }
    // Why a new ledger file could not be made (openFault() CannotCreate): the
    // engine's refusal as a sentence for the user (a full disk); "" when the
    // folder itself could not be made or written.
    QString creationError() const { return m_creationError; }
    // Opens the ledger on a database server, making its tables in an empty
    // database. Returns false when it cannot; openFault() and serverError() say why.
    bool connectToServer(const ServerLedger::Address &address);
    // The server's or the driver's own words for the last failed connection.
    QString serverError() const { return m_serverError; }
    void disconnect();
    // Keeps the planner's statistics current, so the distinct lists and lookups
    // stay index-driven on a ledger the program filled itself. Bounded work.
    void refreshStatistics();
    bool connected() const;
    // The ledger's file; "" for a ledger on a server.
    QString path() const { return m_path; }
    bool isServer() const { return m_server.isSet(); }
    const ServerLedger::Address &server() const { return m_server; }
    // How the open ledger is named to the user: its file, or "server/database".
    QString ledgerName() const;
    // Opens again a server connection that broke (the server restarted); true
    // when the connection is sound now. Does nothing for the embedded file.
    bool reconnectIfLost();
    // Whether a transaction is open on the ledger's connection: a connection
    // lost inside one is never opened again behind its back (what came after
    // would be written outside it).
    bool inTransaction() const { return m_transactions > 0; }
    // Counts the sessions this connection has had: a statement prepared in an
    // earlier one (before the server restarted) is prepared again in the new.
    quint64 sessionNumber() const { return m_sessionNumber; }
    // The server ledger's generation when this PC opened it (see
    // ServerLedger::raiseGeneration); a transaction that finds another is
    // refused. followGeneration() takes the ledger's own again, after this PC
    // raised it (an initialisation). Throws DbError.
    qint64 generation() const { return m_generation; }
    void followGeneration();
    // True when this PC logs in to the server as the owner of the ledger's
    // tables (who could rewrite the trail), not as a shop's user.
    bool ownsServerLedger() const { return m_ownsServerLedger; }
    void transactionBegun() { ++m_transactions; }
    void transactionEnded() { --m_transactions; }

    // The Qt connection, for what runs on it (a LedgerStatement, a Transaction).
    QSqlDatabase database() const { return m_db; }
    sqlite3 *handle() const;  // the embedded engine's handle; null on a server
    Session &session() { return m_session; }
    const Session &session() const { return m_session; }
    // The texts recorded in a column of 单据, each once ("select distinct column
    // from 单据"), in the engine's order; NULL reads as "". The column is a
    // name from a window's fixed list, never typed text. Throws DbError.
    QStringList distinctTexts(const QString &column);
    // Copies the write-ahead log into the file off the commit's path; null
    // when the ledger is not in WAL mode (a read-only medium).
    WalCheckpointer *checkpointer() const { return m_checkpointer.get(); }

private:
    QSqlDatabase m_db;
    Session m_session;
    QString m_connectionName;
    QString m_path;
    ServerLedger::Address m_server;
    QString m_serverError;
    OpenFault m_openFault = OpenFault::None;
    QStringList m_missingColumns;
    QString m_creationError;
    int m_transactions = 0;
    quint64 m_sessionNumber = 0;
    qint64 m_generation = -1;
    bool m_ownsServerLedger = false;
    std::unique_ptr<WalCheckpointer> m_checkpointer;
};
