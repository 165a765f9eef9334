#pragma once
#include <QString>
#include <QStringList>

#include <memory>

class LedgerConnection;

// Backing the ledger up and restoring it from a backup, on either engine.
//
// A backup is always one kind of file (.bak): a ledger file of the embedded
// engine, self-contained, readable on its own. Whichever engine holds the
// shop's ledger writes that file and takes it back, so backups of a file
// ledger restore onto a server and back again.
//
// A backup is written to a temporary name beside the target, made durable and
// renamed over the target: a backup that fails half way never replaces an
// older file of the same name. A restore first checks the chosen file (the
// tables and columns the program needs, the engine's own check), converts an
// earlier layout in a copy and writes the restore's trail row into it; only
// then is the ledger touched, and it ends as the old ledger or the new one,
// never a mix. What the ledger held before is kept, named with the time.
class LedgerBackup {
public:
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

    enum class RestoreResult {
        Restored,    // the ledger is the chosen file's content (a file ledger's connection is closed)
        NotABackup,  // the file is no ledger database; nothing changed, still connected
        Failed,      // the ledger is untouched, but a file ledger's connection may be closed
    };
    struct RestoreOutcome {
        RestoreResult result = RestoreResult::Failed;
        QString keptAs;       // Restored: where what the ledger held before now lies
        QStringList missing;  // NotABackup: the columns the file lacks, when that was the reason
        QString why, details; // Failed: the server's refusal in Chinese and in its own words, when it refused
    };

    // The backups of the open ledger: its file's, or its server's.
    static std::unique_ptr<LedgerBackup> of(LedgerConnection &ledger);
    virtual ~LedgerBackup() = default;

    // Writes a backup of the ledger to target, replacing it. A ledger file the
    // engine finds damaged never takes the place of a backup: it goes beside
    // target instead ("name.已损坏.bak").
    virtual BackupOutcome write(const QString &target) = 0;

    // Replaces the ledger's content with the backup at source. The file
    // ledger is replaced whole (the connection closed first, the old file kept
    // beside it as "database.恢复前-<time>.db"); the server's tables are
    // emptied and filled in one transaction, what they held first written to
    // the backup folder as "恢复前-<time>.bak".
    virtual RestoreOutcome restore(const QString &source) = 0;

    // At start-up, when the ledger file could not be opened (no connection):
    // puts the backup at source in its place, the file that failed kept beside
    // under a name with `why` in it.
    static RestoreOutcome replaceUnopenableFile(const QString &source, const QString &ledger, const QString &why);

protected:
    explicit LedgerBackup(LedgerConnection &ledger) : m_ledger(ledger) {}
    LedgerConnection &m_ledger;
};

// The ledger file's backups: pages copied through the engine's online backup
// API while the engine's check runs beside, the file moved aside on a restore.
class FileLedgerBackup final : public LedgerBackup {
public:
    explicit FileLedgerBackup(LedgerConnection &ledger) : LedgerBackup(ledger) {}
    BackupOutcome write(const QString &target) override;
    RestoreOutcome restore(const QString &source) override;
};

// The server's backups: one snapshot of the server copied into a ledger file;
// a restore empties the server's tables and streams the file's rows in.
class ServerLedgerBackup final : public LedgerBackup {
public:
    explicit ServerLedgerBackup(LedgerConnection &ledger) : LedgerBackup(ledger) {}
    BackupOutcome write(const QString &target) override;
    RestoreOutcome restore(const QString &source) override;
};
