#pragma once
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/backup/ledgerbackup.h"
#include "core/db/serverledger.h"

class LedgerConnection;

// Data maintenance: backup, restore and initialisation of the ledger, and the
// dated backup written at every exit. The commands ask and tell; the work on
// the ledger's files or server is LedgerBackup's (src/core/backup).
namespace Maintenance {

// Menu item "数据备份" (backupAction). Shows the save dialog proposing
// proposedName; the name chosen there is kept in proposedName for the next use.
// Writes the backup to the chosen name followed by ".bak" and says how it went.
void backup(LedgerConnection &ledger, QString &proposedName);

// Menu item "数据恢复" (restoreAction). Asks first (取消 is the default button),
// then shows the open dialog proposing proposedName (which keeps the name
// chosen). A file that is not a ledger database is refused and the program runs
// on with its ledger untouched. Otherwise the ledger is replaced at once
// (closing the connection first), the outcome is shown, and endProgram is
// called, whether the restore succeeded or not.
void restore(LedgerConnection &ledger, QString &proposedName, const std::function<void()> &endProgram);

// Menu item "数据初始化" (initialiseAction). Asks first (取消 is the default
// button), then empties the four tables and writes the seed rows, all in one
// transaction (initialiseLedger). A database error is thrown (to the
// application-wide error report) with the ledger as it was.
void initialise(LedgerConnection &ledger);

// The automatic backup of the main window's closing, run after the user has
// confirmed the exit. Writes backup/<today>.bak beside the program (the folder
// is not created); on success asks whether to make a manual copy as well and on
// OK calls manualBackup (which triggers backupAction: a disabled item does
// nothing). On failure shows the error. Returns either way; the caller then
// ends the program.
void autoBackupOnExit(LedgerConnection &ledger, const std::function<void()> &manualBackup);

// <program>/backup/<today, yyyy-MM-dd>.bak
QString autoBackupPath();

// The operations beneath the commands; they show nothing.
using BackupResult = LedgerBackup::BackupResult;
using BackupOutcome = LedgerBackup::BackupOutcome;
using RestoreResult = LedgerBackup::RestoreResult;
using RestoreOutcome = LedgerBackup::RestoreOutcome;
// A backup of the ledger written to target, replacing it (LedgerBackup::write).
BackupOutcome writeBackup(LedgerConnection &ledger, const QString &target);
// The ledger's content replaced by the backup at source (LedgerBackup::restore).
RestoreOutcome restoreLedger(LedgerConnection &ledger, const QString &source);

// At start-up, when the ledger could not be opened: says why in Chinese and
// offers the newest good backup, or one the user picks, in its place. The file
// that could not be opened is kept beside, renamed, never deleted. True when
// the ledger is connected again; false when the user chose to end the program.
bool recoverAtStart(LedgerConnection &ledger);

// At start-up, when myini.ini names a database server: opens the ledger there,
// asking for the password when ~/.pgpass holds none (three tries). A server
// that cannot be reached, or refuses, is named in a Chinese message. False
// when the program has to end, as for a ledger file it cannot open.
bool openServerAtStart(LedgerConnection &ledger, ServerLedger::Address address);

}
