#pragma once
#include <QSqlDatabase>

struct sqlite3;
struct pg_conn;

// The engine's own handle behind a Qt connection, for what Qt has no call for
// (the online backup, prepared statements of our own, COPY). Null when the
// connection is not open or belongs to the other engine.
sqlite3 *fileHandle(const QSqlDatabase &db);
pg_conn *serverHandle(const QSqlDatabase &db);

// Makes the embedded engine report its extended result codes on db (a key
// refused as SQLITE_CONSTRAINT_UNIQUE, not only SQLITE_CONSTRAINT), so that its
// errors are told apart by their codes. Nothing for a server connection.
void useExtendedResultCodes(const QSqlDatabase &db);
