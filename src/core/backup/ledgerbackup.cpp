#include "core/backup/ledgerbackup.h"

#include "core/db/ledgerconnection.h"

std::unique_ptr<LedgerBackup> LedgerBackup::of(LedgerConnection &dm)
{
    if (dm.isServer())
        return std::make_unique<ServerLedgerBackup>(dm);
    return std::make_unique<FileLedgerBackup>(dm);
}
