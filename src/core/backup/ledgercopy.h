#pragma once
#include <QSqlDatabase>
#include <QString>

// A whole ledger copied between the two engines, so that backups stay one kind
// of file (.bak, a ledger file of the embedded engine) whichever engine holds
// the shop's ledger, and a shop can move to the server and back.
namespace LedgerCopy {

// Writes the server's ledger into `file`, an empty file: the tables made as a
// new ledger file has them, then every row of every table, ids included, read
// from one snapshot of the server (what the other PCs commit meanwhile is not
// in it, and nothing of it is half in). Throws DbError; the file is then
// unfinished and for the caller to remove.
void serverToFile(const QSqlDatabase &server, const QString &file);

// Replaces everything the server's ledger holds with the rows of the ledger
// file at `file` (checked and brought up to date by the caller), in one
// transaction: the other PCs see the old ledger or the new one, never a mix.
// Throws DbError with the server's ledger as it was.
void fileToServer(const QString &file, const QSqlDatabase &server);

}
