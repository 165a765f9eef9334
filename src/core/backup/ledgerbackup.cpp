/*
 * Picks the backup implementation for the open ledger: the server's when it is a server
 * connection, else the file's.
 */
#include "core/backup/ledgerbackup.h"

#include "core/db/ledgerconnection.h"

std::unique_ptr<LedgerBackup> LedgerBackup::of(LedgerConnection &ledger)
{
    if (ledger.isServer())
        return std::make_unique<ServerLedgerBackup>(ledger);
    return std::make_unique<FileLedgerBackup>(ledger);
}
