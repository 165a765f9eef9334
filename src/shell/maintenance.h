#pragma once
#include <QString>
#include <functional>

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
// the four tables; anything else is refused with the ledger untouched. The
// content is written beside the ledger (a byte copy of a self-contained file,
// otherwise a page copy that also takes a log lying beside the file), made
// durable, and renamed over the ledger once the connection is closed: an
// interrupted restore leaves either the old ledger or the new one, never a mix.
namespace Maintenance {

// Menu item N3 "数据备份". Shows the save dialog proposing proposedName; the name
// chosen there is kept in proposedName for the next use. Writes the backup to
// the chosen name followed by ".bak" and says how it went.
void backup(QString &proposedName);

// Menu item N12 "数据恢复". Asks first, then shows the open dialog proposing
// proposedName (which keeps the name chosen). A file that is not a ledger
// database is refused and the program runs on with its ledger untouched.
// Otherwise the ledger is replaced at once (closing the connection first), the
// outcome is shown, and endProgram is called, whether the restore succeeded or not.
void restore(QString &proposedName, const std::function<void()> &endProgram);

// Menu item N4 "数据初始化". Asks first, then empties the four tables and writes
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
// Writes a backup of DM1's ledger to target (replacing it). False when it failed;
// target is then as it was.
bool writeBackup(const QString &target);

enum class RestoreResult {
    Restored,    // the ledger is the chosen file's content; the connection is closed
    NotABackup,  // the file is no ledger database; nothing changed, still connected
    Failed,      // the ledger is untouched, but the connection may be closed
};
// Replaces DM1's ledger with the ledger database at source.
RestoreResult restoreLedger(const QString &source);

}
