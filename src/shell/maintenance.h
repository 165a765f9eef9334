#pragma once
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "data/serverledger.h"

class TDM1;

// Data maintenance: backup, restore and initialisation of the ledger, and the
// dated backup written at every exit.
//
// A backup is a consistent copy of the ledger taken through SQLite's online
// backup API from the live connection, so it holds every committed row even
// while statements are open and while recent commits still sit in the
// write-ahead log. It is written to a temporary name beside the target, made
// durable, and renamed over the target: a backup that fails half way never
// replaces an older file of the same name. The file is a self-contained
// database (rollback-journal mode), readable on its own and from read-only media.
//
// A restore first opens the chosen file as a database and checks that it holds
// the four tables with the columns the program needs; anything else is refused
// with the ledger untouched. The
// content is written beside the ledger (a byte copy of a self-contained file,
// otherwise a page copy that also takes a log lying beside the file), made
// durable, and renamed over the ledger once the connection is closed: an
// interrupted restore leaves either the old ledger or the new one, never a mix.
namespace Maintenance {

// Menu item N3 "数据备份". Shows the save dialog proposing proposedName; the name
// chosen there is kept in proposedName for the next use. Writes the backup to
// the chosen name followed by ".bak" and says how it went.
void backup(QString &proposedName);

// Menu item N12 "数据恢复". Asks first (取消 is the default button), then shows the open dialog proposing
// proposedName (which keeps the name chosen). A file that is not a ledger
// database is refused and the program runs on with its ledger untouched.
// Otherwise the ledger is replaced at once (closing the connection first), the
// outcome is shown, and endProgram is called, whether the restore succeeded or not.
void restore(QString &proposedName, const std::function<void()> &endProgram);

// Menu item N4 "数据初始化". Asks first (取消 is the default button), then empties the four tables and writes
// the seed rows, all in one transaction. A database error is thrown (to the
// application-wide error report) with the ledger as it was.
void initialise();

// The automatic backup of the main window's closing, run after the user has
// confirmed the exit. Writes backup/<today>.bak beside the program (the folder
// is not created); on success asks whether to make a manual copy as well and on
// OK calls runN3 (which triggers N3: a disabled item does nothing). On failure
// shows the error. Returns either way; the caller then ends the program.
void autoBackupOnExit(const std::function<void()> &runN3);

// <program>/backup/<today, yyyy-MM-dd>.bak
QString autoBackupPath();

// The file operations beneath the commands; they show nothing.
enum class BackupResult {
    Written,        // target holds a new backup
    LedgerDamaged,  // the ledger failed the engine's check: target is as it was
    Failed          // target is as it was
};
struct BackupOutcome {
    BackupResult result = BackupResult::Failed;
    QString damagedCopy;  // LedgerDamaged: where the damaged ledger was saved ("" when it could not be)
    bool ok() const { return result == BackupResult::Written; }
};
// Writes a backup of DM1's ledger to target (replacing it), once the engine's
// quick check finds the ledger whole. A damaged ledger goes beside target
// instead ("name.已损坏.bak"), never over it.
BackupOutcome writeBackup(const QString &target);

enum class RestoreResult {
    Restored,    // the ledger is the chosen file's content; the connection is closed
    NotABackup,  // the file is no ledger database; nothing changed, still connected
    Failed,      // the ledger is untouched, but the connection may be closed
};
struct RestoreOutcome {
    RestoreResult result = RestoreResult::Failed;
    QString keptAs;       // Restored: where the replaced ledger now lies
    QStringList missing;  // NotABackup: the columns the file lacks, when that was the reason
};
// Replaces DM1's ledger with the ledger database at source. The file must hold
// the tables and columns the program needs (an earlier layout of this program
// is converted in the copy) and pass the engine's check. The replaced ledger
// is kept beside, named with the time ("database.恢复前-20080315-101500.db").
RestoreOutcome restoreLedger(const QString &source);

// Removes the temporaries a killed backup or restore left: those listed while
// being written, and any in the backup and database folders. Run at start-up,
// while this program holds the ledger.
void removeLeftovers();

struct GoodBackup {
    QString path;
    QDate day;  // from its name (yyyy-MM-dd.bak), else the day it was written
};
// The newest file of the backup folder that is a ledger and passes the check.
std::optional<GoodBackup> newestGoodBackup();

// At start-up, when dm could not open its ledger: says why in Chinese and
// offers the newest good backup, or one the user picks, in its place. The file
// that could not be opened is kept beside, renamed, never deleted. True when
// dm is connected again; false when the user chose to end the program.
bool recoverAtStart(TDM1 &dm);

// At start-up, when myini.ini names a database server: opens the ledger there,
// asking for the password when ~/.pgpass holds none (three tries). A server
// that cannot be reached, or refuses, is named in a Chinese message. False
// when the program has to end, as for a ledger file it cannot open.
bool openServerAtStart(TDM1 &dm, ServerLedger::Address address);

}
