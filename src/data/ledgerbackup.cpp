/*
 * Chooses the backup kind for a ledger: server backup for a server connection, file backup
 * otherwise.
 */
#include "data/ledgerbackup.h"

#include "data/dm1frm.h"

std::unique_ptr<LedgerBackup> LedgerBackup::of(TDM1 &dm)
{
    if (dm.isServer())
        return std::make_unique<ServerLedgerBackup>(dm);
    return std::make_unique<FileLedgerBackup>(dm);
}
