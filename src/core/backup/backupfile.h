#pragma once
#include "core/ledger/audittrail.h"
#include "core/backup/ledgerbackup.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

struct sqlite3;

// The files beneath backups and restores: backups are ledger files of the
// embedded engine whichever engine holds the shop's ledger, so both engines'
// backups are written, checked and put in place with these.
//
// Files being written get a name of their own beside their target and are
// listed in the data folder while they exist; one a killed program left is
// removed at the next start (removeLeftovers).
namespace BackupFile {

// A new, empty file with a name of its own beside target (listed as being
// written); "" when none can be made.
QString newFileBeside(const QString &target);
// Gives the written file the mode of the file it will replace and puts it on
// disk. Removes it when that fails, or when written is false.
bool finish(const QString &path, const QString &target, bool written);
// Puts the finished file in place of target in one step.
bool replaceWith(const QString &finished, const QString &target);
// Removes the file with the journal and log the engine may have left beside it.
void removeWithCompanions(const QString &path);

enum class CopyFault { None, Source, Target };
// A copy of source's main database in a new file beside target, page by page
// through the engine's online backup API (every committed row, also those still
// in the write-ahead log), turned into one self-contained file. Returns the new
// file's name, or "" with the fault.
QString pageCopyBeside(sqlite3 *source, const QString &target, CopyFault *fault);
// The file at source copied byte for byte into a new file beside target.
QString byteCopyBeside(const QString &source, const QString &target);

// The engine's quick check on an open database: every page readable, every
// index agreeing with its table.
bool passesQuickCheck(sqlite3 *db);

// Where a damaged ledger goes instead of over a good backup: "2008-03-15.bak"
// becomes "2008-03-15.已损坏.bak".
QString damagedNameFor(const QString &target);
// The name a ledger moved aside keeps, beside it: "database.恢复前-20080315-101500.db".
QString asideName(const QString &ledger, const QString &why);
// Moves the ledger (closed) aside under keepAs, with the log and journal that
// belong to it, and puts the finished file in its place. On failure the ledger
// is back where it was and the finished file is removed.
bool moveAsideAndReplace(const QString &finished, const QString &ledger, const QString &keepAs);

// A backup the program can put in the ledger's place: the chosen file checked
// and copied into a new file beside `beside`, converted from an earlier layout,
// the restore's trail row written into it, whole.
struct Prepared {
    QString finished;  // "" when refused or failed
    LedgerBackup::RestoreResult fault = LedgerBackup::RestoreResult::Failed;
    QStringList missing;
};
Prepared prepare(const QString &source, const QString &beside, const Session &who, const AuditTrail::Entry &trail);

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

}
