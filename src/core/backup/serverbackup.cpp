#include "core/backup/backupfile.h"
#include "core/db/dberror.h"
#include "core/db/ledgerconnection.h"
#include "core/backup/ledgerbackup.h"
#include "core/backup/ledgercopy.h"
#include "core/db/ledgerstatement.h"
#include "core/db/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

using namespace BackupFile;

LedgerBackup::BackupOutcome ServerLedgerBackup::write(const QString &target)
{
    // The server's ledger goes into a ledger file of the same kind, from one
    // snapshot; the server checks its own pages.
    BackupOutcome outcome;
    if (target.isEmpty() || QFileInfo(target).isDir() || m_ledger.inTransaction())
        return outcome;
    for (int attempt = 0;; ++attempt) {
        // A connection that broke while the program stood (the server was
        // restarted overnight, before the backup at exit) is made anew first,
        // or when the copy finds it broken, once, into a new file.
        m_ledger.reconnectIfLost();
        const QString path = newFileBeside(target);
        if (path.isEmpty())
            return outcome;
        bool copied = true;
        try {
            LedgerCopy::serverToFile(m_ledger.database(), path);
        } catch (const std::exception &) {
            copied = false;
        }
        if (!copied && attempt == 0 && serverConnectionBroken(m_ledger.database())) {
            removeWithCompanions(path);
            continue;
        }
        if (!finish(path, target, copied))
            return outcome;
        if (!replaceWith(path, target)) {
            removeWithCompanions(path);
            return outcome;
        }
        outcome.result = BackupResult::Written;
        return outcome;
    }
}

// The backup is checked and brought up to date in a copy (as for the file),
// and its rows replace the server's in one transaction. What the server held
// before goes into a backup of its own first, in the backup folder, so that a
// wrong restore can be undone.
LedgerBackup::RestoreOutcome ServerLedgerBackup::restore(const QString &source)
{
    RestoreOutcome outcome;
    if (m_ledger.inTransaction())
        return outcome;
    const QString folder = AppPaths::backupDir();
    QDir().mkpath(folder);
    const QString keepAs = folder + QStringLiteral("/恢复前-")
                           + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))
                           + QStringLiteral(".bak");
    const Prepared r = prepare(
        source, folder + QStringLiteral("/restore.db"), m_ledger.session(),
        AuditTrail::Entry{QStringLiteral("数据恢复"), {},
                          QStringLiteral("恢复前的数据库另存为“%1”").arg(QDir::toNativeSeparators(keepAs)),
                          QStringLiteral("用“%1”恢复数据").arg(QDir::toNativeSeparators(source))});
    outcome.result = r.fault;
    outcome.missing = r.missing;
    if (r.finished.isEmpty())
        return outcome;
    // The backup is sound: only now is the server's content kept aside.
    if (!write(keepAs).ok()) {
        removeWithCompanions(r.finished);
        outcome.result = RestoreResult::Failed;
        return outcome;
    }
    try {
        LedgerCopy::fileToServer(r.finished, m_ledger.database());
        outcome.result = RestoreResult::Restored;
        outcome.keptAs = keepAs;
    } catch (const DbError &e) {
        // The server's tables are as they were (one transaction).
        outcome.result = RestoreResult::Failed;
        outcome.why = e.userText();
        outcome.details = e.engineText();
    } catch (const std::exception &) {
        outcome.result = RestoreResult::Failed;
    }
    removeWithCompanions(r.finished);
    return outcome;
}
