#pragma once
#include <QSqlDatabase>
#include <QString>

// The ledger on a database server, shared by the shop's PCs. Chosen by the
// section [数据库] of myini.ini:
//
//     [数据库]
//     host=192.168.1.10      (a name, an address, or the folder of a local socket)
//     port=5432
//     database=ledger
//     user=shop
//
// The password is never kept there: it comes from the user's ~/.pgpass or is
// asked when the program starts. Without the section the program keeps its
// ledger in the file database/database.db.
namespace ServerLedger {

struct Address {
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString password;  // typed at start-up; empty to use ~/.pgpass
    // The connection's encryption, as libpq names it: "" (libpq's default,
    // prefer), disable, allow, prefer, require, verify-ca or verify-full; and
    // the root certificate the server's is checked against (verify-ca and
    // verify-full), "" for ~/.postgresql/root.crt.
    QString sslMode;
    QString sslRootCert;
    bool isSet() const { return !database.isEmpty(); }
    // How the ledger is named to the user: "host/database".
    QString displayName() const;
};

// The address in the [数据库] section of the INI file; an unset address when
// the section or its database key is missing. A relative sslrootcert is taken
// from the INI file's folder.
Address configured(const QString &iniPath);

// The address written as "host=/tmp/pg port=5432 user=postgres" (the form
// scripts/pgcluster prints, for tests and benchmarks); the database is not in it.
Address addressFromText(const QString &text);

// Whether libpq knows the sslmode ("" counts as known: libpq's default).
bool knownSslMode(const QString &mode);

// Creates on the server what the ledger lacks (tables, indexes, the trail's
// guard, the seed rows, the grants of the role ledger_pc), in one transaction,
// when the connection's user owns the ledger (or it is new); a shop's user
// that does not only finds it up to date. Returns whether the user owns it.
// Throws DbError.
bool prepare(QSqlDatabase db);
// True when the server database holds the four tables of a ledger.
bool holdsLedger(QSqlDatabase db);
// Empties every table of the ledger but the trail and sets their counters
// back, inside the caller's transaction (a restore into the server; the trail
// keeps its rows). Throws DbError.
void emptyTables(QSqlDatabase db);
// After rows were written with their own ids: the next id follows the highest.
void followIds(QSqlDatabase db);
// Drops every table of the ledger (a test's fresh start). Throws DbError.
void dropLedger(QSqlDatabase db);
// Raises the ledger's generation, inside the caller's transaction (a restore
// into the server, an initialisation). Throws DbError.
void raiseGeneration(QSqlDatabase db);
// The statement that reads the generation (one row, one column).
const char *generationQuery();

}
