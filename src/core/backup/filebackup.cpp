#include "core/backup/backupfile.h"
#include "core/db/enginehandle.h"
#include "core/db/ledgerconnection.h"
#include "core/backup/ledgerbackup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <future>
#include <sqlite3.h>

using namespace BackupFile;

namespace {

enum class Check { Whole, Damaged, NotRun };

QString nativePath(const QString &path) { return QDir::toNativeSeparators(path); }

}

LedgerBackup::BackupOutcome FileLedgerBackup::write(const QString &target)
{
    BackupOutcome outcome;
    sqlite3 *db = fileHandle(m_ledger.database());
    if (!db || target.isEmpty() || QFileInfo(target).isDir())
        return outcome;
    // A damaged ledger never takes the place of a backup, which may be the last
    // good copy there is: it goes beside it, under a name that says so. The
    // engine's check runs on a connection of its own on a second thread while
    // the copy is written, so the backup takes about as long as the copy alone;
    // the copy takes its name only once the check has spoken.
    const QByteArray ledger = QFile::encodeName(m_ledger.path());
    std::future<Check> checked = std::async(std::launch::async, [ledger] {
        sqlite3 *own = nullptr;
        Check result = Check::NotRun;
        if (sqlite3_open_v2(ledger.constData(), &own, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
            result = passesQuickCheck(own) ? Check::Whole : Check::Damaged;
        sqlite3_close(own);
        return result;
    });
    CopyFault fault;
    QString finished = pageCopyBeside(db, target, &fault);
    Check check = checked.get();
    if (check == Check::NotRun)
        check = passesQuickCheck(db) ? Check::Whole : Check::Damaged;
    const bool damaged = check == Check::Damaged;
    const QString written = damaged ? damagedNameFor(target) : target;
    if (finished.isEmpty() && damaged)
        finished = byteCopyBeside(m_ledger.path(), written);
    if (!finished.isEmpty() && !replaceWith(finished, written)) {
        removeWithCompanions(finished);
        finished.clear();
    }
    if (damaged) {
        outcome.result = BackupResult::LedgerDamaged;
        if (!finished.isEmpty())
            outcome.damagedCopy = written;
    } else if (!finished.isEmpty()) {
        outcome.result = BackupResult::Written;
    }
    return outcome;
}

LedgerBackup::RestoreOutcome FileLedgerBackup::restore(const QString &source)
{
    RestoreOutcome outcome;
    if (!m_ledger.connected())
        return outcome;
    const QString ledger = m_ledger.path();
    const QString keepAs = asideName(ledger, QStringLiteral("恢复前"));
    const Prepared r = prepare(
        source, ledger, m_ledger.session(),
        AuditTrail::Entry{QStringLiteral("数据恢复"), {},
                          QStringLiteral("恢复前的数据库另存为“%1”").arg(nativePath(keepAs)),
                          QStringLiteral("用“%1”恢复数据").arg(nativePath(source))});
    outcome.result = r.fault;
    outcome.missing = r.missing;
    if (r.finished.isEmpty())
        return outcome;
    // Closing the last connection folds the log into the old ledger. The old
    // ledger then goes aside, named with the time, so that a wrong restore can
    // be undone by hand.
    m_ledger.disconnect();
    if (!moveAsideAndReplace(r.finished, ledger, keepAs)) {
        outcome.result = RestoreResult::Failed;
        return outcome;
    }
    outcome.result = RestoreResult::Restored;
    outcome.keptAs = keepAs;
    return outcome;
}

LedgerBackup::RestoreOutcome LedgerBackup::replaceUnopenableFile(const QString &source, const QString &ledger,
                                                                 const QString &why)
{
    RestoreOutcome outcome;
    const QString keepAs = asideName(ledger, why);
    const Prepared r = prepare(
        source, ledger, Session{},  // at start-up, before anyone logged in
        AuditTrail::Entry{QStringLiteral("数据恢复"), {},
                          QStringLiteral("数据库无法打开（%1），已改名为“%2”").arg(why, nativePath(keepAs)),
                          QStringLiteral("启动时用“%1”恢复数据").arg(nativePath(source))});
    outcome.result = r.fault;
    outcome.missing = r.missing;
    if (r.finished.isEmpty())
        return outcome;
    if (!moveAsideAndReplace(r.finished, ledger, keepAs)) {
        outcome.result = RestoreResult::Failed;
        return outcome;
    }
    outcome.keptAs = keepAs;
    return outcome;
}
