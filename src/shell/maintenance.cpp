#include "shell/maintenance.h"

#include "widgets/messages.h"
#include "data/paths.h"
#include "data/today.h"
#include "data/audittrail.h"
#include "data/dm1frm.h"
#include "data/ledgercopy.h"
#include "data/schema.h"
#include "data/transaction.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QTemporaryFile>
#include <QUrl>
#include <QVariant>

#include <cerrno>
#include <future>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Maintenance {

namespace {

const QString BackupFilter = QStringLiteral("BAK文件|*.BAK|所有文件|*.*");

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

sqlite3 *handleOf(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.isOpen() || !db.driver())
        return nullptr;
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

bool exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

sqlite3_int64 pragmaNumber(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_int64 value = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

// Reads the source through a memory map while it is copied: page reads then cost
// no system call, which takes about a third off the copy of a large ledger.
// The connection's own setting comes back afterwards.
class MappedReads {
public:
    explicit MappedReads(sqlite3 *db) : m_db(db), m_old(pragmaNumber(db, "PRAGMA main.mmap_size"))
    {
        exec(m_db, "PRAGMA main.mmap_size=2147418112");
    }
    ~MappedReads()
    {
        const QByteArray sql = "PRAGMA main.mmap_size=" + QByteArray::number(m_old);
        exec(m_db, sql.constData());
    }
    MappedReads(const MappedReads &) = delete;
    MappedReads &operator=(const MappedReads &) = delete;

private:
    sqlite3 *m_db;
    sqlite3_int64 m_old;
};

void untrackUnfinished(const QString &path);

void removeWithCompanions(const QString &path)
{
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    untrackUnfinished(path);
}

bool syncPath(const QString &path, bool directory)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The mode a file that replaces path gets: that of path when it exists, else
// the usual mode of a new file.
mode_t modeFor(const QString &path)
{
    struct stat st;
    if (::stat(encoded(path).constData(), &st) == 0)
        return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

enum class CopyFault { None, Source, Target };

// The temporaries being written, listed in a file of the data folder while they
// exist: one left by a killed program (a backup of a ledger's size beside a
// chosen file) is removed at the next start.
QString unfinishedList() { return AppPaths::dataDir() + QStringLiteral("/.unfinished-files"); }

QStringList unfinishedFiles()
{
    QFile f(unfinishedList());
    if (!QFileInfo(f).isFile() || !f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void writeUnfinished(const QStringList &files)
{
    if (files.isEmpty()) {
        QFile::remove(unfinishedList());
        return;
    }
    QFile f(unfinishedList());
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write((files.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

void trackUnfinished(const QString &path) { writeUnfinished(unfinishedFiles() << path); }

void untrackUnfinished(const QString &path)
{
    QStringList files = unfinishedFiles();
    if (files.removeAll(path) > 0)
        writeUnfinished(files);
}

// A new, empty file with a name of its own beside target; "" when none can be made.
QString newFileBeside(const QString &target)
{
    QTemporaryFile temp(QFileInfo(target).absoluteFilePath() + QStringLiteral(".XXXXXX"));
    temp.setAutoRemove(false);
    if (!temp.open())
        return {};
    trackUnfinished(temp.fileName());
    return temp.fileName();
}

// Gives the written file the mode of the file it will replace and puts it on disk.
// Removes it when that fails, or when written is false.
bool finishFile(const QString &path, const QString &target, bool written)
{
    const bool ok = written && ::chmod(encoded(path).constData(), modeFor(target)) == 0 && syncPath(path, false);
    if (!ok)
        removeWithCompanions(path);
    return ok;
}

// Writes a copy of source's main database into a new file beside target, page by
// page through the online backup API. Returns the new file's name, or "" with the fault.
QString pageCopyBeside(sqlite3 *source, const QString &target, CopyFault *fault)
{
    *fault = CopyFault::Target;
    const QString path = newFileBeside(target);
    if (path.isEmpty())
        return {};

    sqlite3 *dest = nullptr;
    bool ok = sqlite3_open_v2(encoded(path).constData(), &dest, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
              // Nobody sees the file before it is complete and a broken one is deleted:
              // no journal, no shared locks, one sync at the end.
              && exec(dest, "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF");
    if (ok) {
        MappedReads mapped(source);
        sqlite3_backup *backup = sqlite3_backup_init(dest, "main", source, "main");
        ok = backup != nullptr;
        if (backup) {
            const int step = sqlite3_backup_step(backup, -1);
            const int finish = sqlite3_backup_finish(backup);
            ok = step == SQLITE_DONE && finish == SQLITE_OK;
            if (step == SQLITE_CORRUPT || step == SQLITE_NOTADB)
                *fault = CopyFault::Source;
        }
    }
    // The pages carry the ledger's write-ahead-log mark. Turning the copy back to a
    // rollback journal makes it one self-contained file that needs no -wal beside
    // it and opens from read-only media as well.
    ok = ok && exec(dest, "PRAGMA journal_mode=DELETE");
    if (sqlite3_close(dest) != SQLITE_OK)
        ok = false;
    if (!finishFile(path, target, ok))
        return {};
    *fault = CopyFault::None;
    return path;
}

bool copyBytes(int in, int out)
{
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0)
            return true;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return false;
        break;  // the kernel cannot copy between these two files: read and write
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.constData() + done, size_t(n - done));
            if (w < 0 && errno != EINTR)
                return false;
            if (w > 0)
                done += w;
        }
    }
}

// Copies the file at source byte for byte into a new file beside target.
QString byteCopyBeside(const QString &source, const QString &target)
{
    const QString path = newFileBeside(target);
    if (path.isEmpty())
        return {};
    const int in = ::open(encoded(source).constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(encoded(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool written = in >= 0 && out >= 0 && copyBytes(in, out);
    if (in >= 0)
        ::close(in);
    if (out >= 0 && ::close(out) != 0)
        written = false;
    return finishFile(path, target, written) ? path : QString();
}

bool passesQuickCheck(sqlite3 *db);

// True when the engine finds the file whole: every page readable, every index
// agreeing with its table. A backup damaged on its medium has its tables but
// not its contents; it must not take the ledger's place.
bool isIntact(const QString &path)
{
    sqlite3 *db = nullptr;
    const bool ok = sqlite3_open_v2(encoded(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
                    && passesQuickCheck(db);
    sqlite3_close(db);
    return ok;
}

// Puts the finished file in place of target in one step.
bool replaceWith(const QString &finished, const QString &target)
{
    if (::rename(encoded(finished).constData(), encoded(target).constData()) != 0)
        return false;
    untrackUnfinished(finished);
    syncPath(QFileInfo(target).absolutePath(), true);
    return true;
}

// Runs the engine's quick check on an open database: every page readable, every
// index agreeing with its table. Read through a mapping, several times faster
// than page by page.
bool passesQuickCheck(sqlite3 *db)
{
    MappedReads mapped(db);
    sqlite3_stmt *stmt = nullptr;
    const bool ok = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr) == SQLITE_OK
                    && sqlite3_step(stmt) == SQLITE_ROW
                    && qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), "ok") == 0;
    sqlite3_finalize(stmt);
    return ok;
}

enum class Check { Whole, Damaged, NotRun };

// Where a damaged ledger goes instead of over a good backup: "2008-03-15.bak"
// becomes "2008-03-15.已损坏.bak".
QString damagedNameFor(const QString &target)
{
    if (target.endsWith(QLatin1String(".bak"), Qt::CaseInsensitive))
        return target.left(target.size() - 4) + QStringLiteral(".已损坏") + target.right(4);
    return target + QStringLiteral(".已损坏");
}

// The name a ledger moved aside keeps, beside it: "database.恢复前-20080315-101500.db".
QString asideName(const QString &ledger, const QString &why)
{
    const QFileInfo info(ledger);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.') + why
           + QLatin1Char('-') + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))
           + QStringLiteral(".db");
}

bool renameIfThere(const QString &from, const QString &to)
{
    return !QFileInfo::exists(from) || ::rename(encoded(from).constData(), encoded(to).constData()) == 0;
}

// Moves the ledger (closed) aside under keepAs, with the log and journal that
// belong to it, and puts the finished file in its place. On failure the ledger
// is back where it was and the finished file is removed.
bool moveAsideAndReplace(const QString &finished, const QString &ledger, const QString &keepAs)
{
    QFile::remove(ledger + QStringLiteral("-shm"));  // rebuilt from the log whenever needed
    bool moved = true;
    for (const char *suffix : {"-wal", "-journal", ""})
        moved = moved && renameIfThere(ledger + QLatin1String(suffix), keepAs + QLatin1String(suffix));
    if (moved && replaceWith(finished, ledger))
        return true;
    for (const char *suffix : {"", "-wal", "-journal"})
        renameIfThere(keepAs + QLatin1String(suffix), ledger + QLatin1String(suffix));
    removeWithCompanions(finished);
    return false;
}

// The file chosen for a restore, opened as a database of its own. It is opened
// for writing when possible, so that the engine tidies up after itself, but
// never created.
class ChosenFile {
public:
    explicit ChosenFile(const QString &path)
        : m_name(QStringLiteral("maintenance_chosen_%1").arg(quintptr(this)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(QString::fromLatin1(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded())
                           + QStringLiteral("?mode=rw"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
        m_ledger = QFileInfo(path).isFile() && db.open() && Schema::isLedger(db);
        m_handle = m_ledger ? handleOf(db) : nullptr;
        m_ledger = m_handle != nullptr;
    }
    ~ChosenFile()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    ChosenFile(const ChosenFile &) = delete;
    ChosenFile &operator=(const ChosenFile &) = delete;

    bool isLedger() const { return m_ledger; }
    sqlite3 *handle() const { return m_handle; }
    QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }
    Schema::LayoutCheck layout() const
    {
        try {
            return m_ledger ? Schema::checkLayout(database()) : Schema::LayoutCheck{};
        } catch (const std::exception &) {
            return {};
        }
    }

    // True when the whole database is in the file itself: a rollback journal and
    // no log beside it. The read transaction that asked holds the file still (no
    // one can commit to it) until the connection closes, so a byte copy taken
    // meanwhile is exact.
    bool isOneFileHeldStill(const QString &path) const
    {
        if (!m_handle || QFileInfo::exists(path + QStringLiteral("-wal")))
            return false;
        if (!exec(m_handle, "BEGIN; SELECT count(*) FROM sqlite_master;"))
            return false;
        sqlite3_stmt *stmt = nullptr;
        QByteArray mode;
        if (sqlite3_prepare_v2(m_handle, "PRAGMA main.journal_mode", -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            mode = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        return !mode.isEmpty() && mode != "wal";
    }

private:
    QString m_name;
    bool m_ledger = false;
    sqlite3 *m_handle = nullptr;
};

}

namespace {

// A backup the program can put in the ledger's place: the chosen file checked
// and copied beside the ledger, brought up to date, whole.
struct Replacement {
    QString finished;  // "" when refused or failed
    RestoreResult fault = RestoreResult::Failed;
    QStringList missing;
};

Replacement prepareReplacement(const QString &source, const QString &ledger, const AuditTrail::Entry &trail)
{
    Replacement r;
    Schema::Layout layout;
    {
        ChosenFile chosen(source);
        if (!chosen.isLedger()) {
            r.fault = RestoreResult::NotABackup;
            return r;
        }
        const Schema::LayoutCheck check = chosen.layout();
        layout = check.layout;
        if (layout == Schema::Layout::Unknown) {
            r.fault = RestoreResult::NotABackup;
            r.missing = check.missing;
            return r;
        }
        if (chosen.isOneFileHeldStill(source)) {
            // A backup of ours: copying its bytes is exact and several times cheaper.
            r.finished = byteCopyBeside(source, ledger);
            if (r.finished.isEmpty())
                return r;
        } else {
            CopyFault fault;
            r.finished = pageCopyBeside(chosen.handle(), ledger, &fault);
            if (r.finished.isEmpty()) {
                if (fault == CopyFault::Source)
                    r.fault = RestoreResult::NotABackup;
                return r;
            }
        }
    }
    // An earlier layout of this program is converted in the copy; the chosen file
    // stays as it is.
    if (layout == Schema::Layout::Convertible) {
        bool converted = false;
        {
            ChosenFile copy(r.finished);
            try {
                if (copy.isLedger()) {
                    Schema::bringUpToDate(copy.database());
                    converted = true;
                }
            } catch (const std::exception &) {
                // a row the current layout refuses (a day that does not exist): no backup of ours
            }
        }
        if (!converted) {
            removeWithCompanions(r.finished);
            r.finished.clear();
            r.fault = RestoreResult::NotABackup;
            r.missing = QStringList{QStringLiteral("单据.id")};
            return r;
        }
    }
    // The restore's own trail row goes into the ledger as it will be, so that it
    // survives the restore (a backup from before the trail gets its table here).
    bool trailed = false;
    {
        ChosenFile copy(r.finished);
        try {
            if (copy.isLedger()) {
                Schema::ensureIndexes(copy.database());
                AuditTrail::record(copy.database(), trail);
                trailed = true;
            }
        } catch (const std::exception &) {
        }
    }
    if (!trailed || !isIntact(r.finished)) {
        removeWithCompanions(r.finished);
        r.finished.clear();
        r.fault = trailed ? RestoreResult::NotABackup : RestoreResult::Failed;
        return r;
    }
    r.fault = RestoreResult::Restored;
    return r;
}

QString refusalText(const QStringList &missing)
{
    if (missing.isEmpty())
        return QStringLiteral("所选文件不是有效的备份文件，数据未恢复！");
    return QStringLiteral("所选文件不是有效的备份文件，数据未恢复！\n它的表缺少本软件需要的列：%1。")
        .arg(missing.join(QStringLiteral("、")));
}

QString nativePath(const QString &path) { return QDir::toNativeSeparators(path); }

}

QString autoBackupPath()
{
    return AppPaths::backupDir() + QLatin1Char('/') + Today::date().toString(QStringLiteral("yyyy-MM-dd"))
           + QStringLiteral(".bak");
}

BackupOutcome writeBackup(const QString &target)
{
    BackupOutcome outcome;
    if (DM1 && DM1->isServer()) {
        // The server's ledger goes into a ledger file of the same kind, from one
        // snapshot; the server checks its own pages.
        if (target.isEmpty() || QFileInfo(target).isDir())
            return outcome;
        const QString path = newFileBeside(target);
        if (path.isEmpty())
            return outcome;
        bool copied = true;
        try {
            LedgerCopy::serverToFile(DM1->ADOConnection1, path);
        } catch (const std::exception &) {
            copied = false;
        }
        if (!finishFile(path, target, copied))
            return outcome;
        if (!replaceWith(path, target)) {
            removeWithCompanions(path);
            return outcome;
        }
        outcome.result = BackupResult::Written;
        return outcome;
    }
    sqlite3 *db = DM1 ? handleOf(DM1->ADOConnection1) : nullptr;
    if (!db || target.isEmpty() || QFileInfo(target).isDir())
        return outcome;
    // A damaged ledger never takes the place of a backup, which may be the last
    // good copy there is: it goes beside it, under a name that says so. The
    // engine's check runs on a connection of its own on a second thread while
    // the copy is written, so the backup takes about as long as the copy alone;
    // the copy takes its name only once the check has spoken.
    const QByteArray ledger = encoded(DM1->path());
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
        finished = byteCopyBeside(DM1->path(), written);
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

namespace {
// What the user reads when the ledger was found damaged at a backup.
QString damagedLedgerText(const BackupOutcome &outcome, const QString &target)
{
    QString text = QStringLiteral("数据库文件已经损坏，这次没有备份！\n\n");
    if (!outcome.damagedCopy.isEmpty())
        text += QStringLiteral("为了不覆盖完好的备份，损坏的数据已另存为“%1”").arg(nativePath(outcome.damagedCopy));
    else
        text += QStringLiteral("损坏的数据也没能另存");
    if (QFileInfo::exists(target))
        text += QStringLiteral("；原有的备份“%1”没有改动").arg(nativePath(target));
    text += QStringLiteral("。\n\n请用“数据恢复”恢复最近一次完好的备份（backup 文件夹中按日期命名的文件），"
                           "再补录那之后的货单；或者把数据库文件交给技术人员检查。");
    return text;
}
}

void backup(QString &proposedName)
{
    const QString chosen = Messages::saveFile(QString(), BackupFilter, proposedName, 1, nullptr, false);
    if (chosen.isEmpty())
        return;
    proposedName = chosen;
    const QString target = chosen + QStringLiteral(".bak");
    const BackupOutcome outcome = writeBackup(target);
    if (outcome.result == BackupResult::Written)
        Messages::information(QStringLiteral("备份数据成功！"), QStringLiteral("提示！"));
    else if (outcome.result == BackupResult::LedgerDamaged)
        Messages::error(damagedLedgerText(outcome, target), QStringLiteral("错误！"));
    else
        Messages::error(QStringLiteral("备份数据失败，请重试！!"), QStringLiteral("错误！"));
}

namespace {

// A restore into the server: the backup is checked and brought up to date in a
// copy (as for the file), and its rows replace the server's in one
// transaction. What the server held before goes into a backup of its own
// first, in the backup folder, so that a wrong restore can be undone.
RestoreOutcome restoreIntoServer(const QString &source)
{
    RestoreOutcome outcome;
    const QString folder = AppPaths::backupDir();
    QDir().mkpath(folder);
    const QString keepAs = folder + QStringLiteral("/恢复前-")
                           + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))
                           + QStringLiteral(".bak");
    const Replacement r = prepareReplacement(
        source, folder + QStringLiteral("/restore.db"),
        AuditTrail::Entry{QStringLiteral("数据恢复"), {},
                          QStringLiteral("恢复前的数据库另存为“%1”").arg(nativePath(keepAs)),
                          QStringLiteral("用“%1”恢复数据").arg(nativePath(source))});
    outcome.result = r.fault;
    outcome.missing = r.missing;
    if (r.finished.isEmpty())
        return outcome;
    // The backup is sound: only now is the server's content kept aside.
    if (!writeBackup(keepAs).ok()) {
        removeWithCompanions(r.finished);
        untrackUnfinished(r.finished);
        outcome.result = RestoreResult::Failed;
        return outcome;
    }
    try {
        LedgerCopy::fileToServer(r.finished, DM1->ADOConnection1);
        outcome.result = RestoreResult::Restored;
        outcome.keptAs = keepAs;
    } catch (const std::exception &) {
        outcome.result = RestoreResult::Failed;
    }
    removeWithCompanions(r.finished);
    untrackUnfinished(r.finished);
    return outcome;
}

}

RestoreOutcome restoreLedger(const QString &source)
{
    RestoreOutcome outcome;
    if (!DM1 || !DM1->connected())
        return outcome;
    if (DM1->isServer())
        return restoreIntoServer(source);
    const QString ledger = DM1->path();
    const QString keepAs = asideName(ledger, QStringLiteral("恢复前"));
    const Replacement r = prepareReplacement(
        source, ledger,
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
    DM1->disconnect();
    if (!moveAsideAndReplace(r.finished, ledger, keepAs)) {
        outcome.result = RestoreResult::Failed;
        return outcome;
    }
    outcome.result = RestoreResult::Restored;
    outcome.keptAs = keepAs;
    return outcome;
}

void restore(QString &proposedName, const std::function<void()> &endProgram)
{
    if (!Messages::questionCancelFirst(QStringLiteral("数据库恢复将要覆盖原来数据库中所有的数据，继续吗？"),
                                       QStringLiteral("数据恢复")))
        return;
    const QString chosen = Messages::openFile(QString(), BackupFilter, proposedName);
    if (chosen.isEmpty())
        return;
    proposedName = chosen;
    const RestoreOutcome outcome = restoreLedger(chosen);
    switch (outcome.result) {
    case RestoreResult::NotABackup:
        Messages::error(refusalText(outcome.missing), QStringLiteral("提示"));
        return;
    case RestoreResult::Restored:
        Messages::information(QStringLiteral("恢复数据成功！请重新启动软件！\n\n恢复前的数据库已另存为“%1”。")
                                  .arg(nativePath(outcome.keptAs)),
                              QStringLiteral("提示"));
        break;
    case RestoreResult::Failed:
        Messages::error(QStringLiteral("恢复数据失败，请重新启动软件后重试！!"), QStringLiteral("错误"));
        break;
    }
    if (endProgram)
        endProgram();
}

void initialise()
{
    if (!Messages::questionCancelFirst(
            QStringLiteral("确实进行数据初始化？该操作将清空数据库的全部内容，该操作不可恢复！请谨慎操作！"),
            QStringLiteral("数据初始化")))
        return;
    // All or nothing: stopping half way could leave a ledger without its
    // administrator, which nobody could log into again.
    DM1->ADOall.close();
    Transaction transaction;
    Schema::emptyAndSeed(DM1->ADOConnection1);
    // The trail itself is kept, with a row that says what happened.
    AuditTrail::record(AuditTrail::Entry{QStringLiteral("数据初始化"), {}, {},
                                         QStringLiteral("清空了全部货单、操作员、权限和系统设置，写入初始的管理员和设置")});
    transaction.commit();
    Messages::information(QStringLiteral("初始化成功！"), QStringLiteral("提示"));
}

void autoBackupOnExit(const std::function<void()> &runN3)
{
    const QString target = autoBackupPath();
    const BackupOutcome outcome = writeBackup(target);
    if (outcome.result == BackupResult::LedgerDamaged) {
        Messages::error(damagedLedgerText(outcome, target), QStringLiteral("错误"));
        return;
    }
    if (outcome.result != BackupResult::Written) {
        Messages::error(QStringLiteral("备份数据失败，请重试！"), QStringLiteral("错误"));
        return;
    }
    if (Messages::question(QStringLiteral("退出系统前软件已经自动进行数据备份！备份文件名称为当前日期，备份文件存放地址为软件安装目录下的“backup”文件夹下。您还需要再次手动备份，以便保留备份文件副本吗？点击“确定”再次进行备份，点击“取消”不再次备份！"),
                           QStringLiteral("提示"))
        && runN3)
        runN3();
}

void removeLeftovers()
{
    for (const QString &path : unfinishedFiles()) {
        // Only what the program itself made: a name ending in six letters or digits.
        static const QRegularExpression made(QStringLiteral("\\.[A-Za-z0-9]{6}$"));
        if (made.match(path).hasMatch() && QFileInfo(path).isFile())
            removeWithCompanions(path);
    }
    QFile::remove(unfinishedList());
    const struct {
        QString dir;
        QRegularExpression name;
    } folders[] = {
        {AppPaths::backupDir(), QRegularExpression(QStringLiteral("\\.bak\\.[A-Za-z0-9]{6}$"),
                                                   QRegularExpression::CaseInsensitiveOption)},
        {AppPaths::databaseDir(), QRegularExpression(QStringLiteral("^database\\.db\\.[A-Za-z0-9]{6}$"))},
    };
    for (const auto &f : folders) {
        const QFileInfoList files = QDir(f.dir).entryInfoList(QDir::Files | QDir::Hidden);
        for (const QFileInfo &file : files) {
            if (f.name.match(file.fileName()).hasMatch())
                removeWithCompanions(file.absoluteFilePath());
        }
    }
}

std::optional<GoodBackup> newestGoodBackup()
{
    QFileInfoList files = QDir(AppPaths::backupDir()).entryInfoList(QDir::Files, QDir::Time);
    for (const QFileInfo &file : files) {
        const QString name = file.fileName();
        if (!name.endsWith(QLatin1String(".bak"), Qt::CaseInsensitive) || name.contains(QStringLiteral("已损坏")))
            continue;
        bool good = false;
        {
            ChosenFile chosen(file.absoluteFilePath());
            good = chosen.isLedger() && chosen.layout().layout != Schema::Layout::Unknown
                   && passesQuickCheck(chosen.handle());
        }
        if (!good)
            continue;
        QDate day = QDate::fromString(file.completeBaseName().left(10), QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid())
            day = file.lastModified().date();
        return GoodBackup{file.absoluteFilePath(), day};
    }
    return std::nullopt;
}

RestoreOutcome replaceUnopenableLedger(const QString &source, const QString &ledger, const QString &why)
{
    RestoreOutcome outcome;
    const QString keepAs = asideName(ledger, why);
    const Replacement r = prepareReplacement(
        source, ledger,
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

bool recoverAtStart(TDM1 &dm)
{
    const QString ledger = dm.path();
    QString fault;
    QString why = QStringLiteral("无法打开");
    switch (dm.openFault()) {
    case TDM1::OpenFault::None:
        return true;
    case TDM1::OpenFault::ServerUnreachable:
    case TDM1::OpenFault::PasswordNeeded:
    case TDM1::OpenFault::ServerRefused:
        return false;  // a server's ledger is not replaced from a backup at start (openServerAtStart says why)
    case TDM1::OpenFault::CannotCreate:
        Messages::error(QStringLiteral("无法连接到指定的数据库！请重试！\n\n无法在“%1”建立数据库文件：这个文件夹不能写入。")
                            .arg(nativePath(QFileInfo(ledger).absolutePath())),
                        QStringLiteral("错误"));
        return false;
    case TDM1::OpenFault::Damaged:
        fault = QStringLiteral("数据库文件“%1”已损坏，无法打开。").arg(nativePath(ledger));
        why = QStringLiteral("已损坏");
        break;
    case TDM1::OpenFault::Unreadable:
        fault = QStringLiteral("无法读取数据库文件“%1”：没有读写它的权限，或者它不是一个普通文件。").arg(nativePath(ledger));
        break;
    case TDM1::OpenFault::NotALedger:
        fault = dm.missingColumns().isEmpty()
                    ? QStringLiteral("“%1”不是本软件的数据库文件，无法打开。").arg(nativePath(ledger))
                    : QStringLiteral("数据库文件“%1”缺少本软件需要的列（%2），无法打开。")
                          .arg(nativePath(ledger), dm.missingColumns().join(QStringLiteral("、")));
        break;
    }
    const QString kept = QStringLiteral("恢复时，原来的数据库文件会改名保留在原处，不会删除。");
    for (;;) {
        const std::optional<GoodBackup> newest = newestGoodBackup();
        QString source;
        if (newest) {
            const QMessageBox::StandardButton answer = Messages::choose(
                QStringLiteral("%1\n\n找到 %2 的完好备份“%3”。\n点击“恢复这个备份”用它恢复数据；点击“选择备份文件”恢复另一个备份；"
                               "点击“退出”结束本软件。\n\n%4")
                    .arg(fault, newest->day.toString(QStringLiteral("yyyy-MM-dd")), nativePath(newest->path), kept),
                QStringLiteral("错误"), Messages::Icon::Error,
                {{QMessageBox::Yes, QStringLiteral("恢复这个备份")},
                 {QMessageBox::No, QStringLiteral("选择备份文件…")},
                 {QMessageBox::Cancel, QStringLiteral("退出")}},
                QMessageBox::Yes);
            if (answer == QMessageBox::Yes)
                source = newest->path;
            else if (answer != QMessageBox::No)
                return false;
        } else {
            const QMessageBox::StandardButton answer = Messages::choose(
                QStringLiteral("%1\n\n在“%2”中没有找到完好的备份。可以选择另一个备份文件来恢复数据，或者退出本软件。\n\n%3")
                    .arg(fault, nativePath(AppPaths::backupDir()), kept),
                QStringLiteral("错误"), Messages::Icon::Error,
                {{QMessageBox::No, QStringLiteral("选择备份文件…")}, {QMessageBox::Cancel, QStringLiteral("退出")}},
                QMessageBox::Cancel);
            if (answer != QMessageBox::No)
                return false;
        }
        if (source.isEmpty()) {
            source = Messages::openFile(QStringLiteral("选择备份文件"), BackupFilter, AppPaths::backupDir());
            if (source.isEmpty())
                continue;
        }
        const RestoreOutcome outcome = replaceUnopenableLedger(source, ledger, why);
        if (outcome.result == RestoreResult::NotABackup) {
            Messages::error(refusalText(outcome.missing), QStringLiteral("提示"));
            continue;
        }
        if (outcome.result == RestoreResult::Failed) {
            Messages::error(QStringLiteral("恢复数据失败：无法把备份放到“%1”。请检查这个文件夹能否写入。")
                                .arg(nativePath(QFileInfo(ledger).absolutePath())),
                            QStringLiteral("错误"));
            continue;
        }
        if (!dm.connectTo(ledger)) {
            Messages::error(QStringLiteral("恢复后的数据库仍然无法打开，请选择另一个备份。"), QStringLiteral("错误"));
            continue;
        }
        Messages::information(
            QStringLiteral("已用备份“%1”恢复数据。\n原来的数据库文件已改名为“%2”保留。\n这个备份之后录入的货单需要重新录入。")
                .arg(nativePath(source), nativePath(outcome.keptAs)),
            QStringLiteral("提示"));
        return true;
    }
}

bool openServerAtStart(TDM1 &dm, ServerLedger::Address address)
{
    const QString name = address.displayName();
    for (int tries = 0;; ++tries) {
        if (dm.connectToServer(address))
            return true;
        const TDM1::OpenFault fault = dm.openFault();
        if (fault == TDM1::OpenFault::PasswordNeeded
            || (fault == TDM1::OpenFault::ServerRefused && !address.password.isEmpty() && tries < 3)) {
            if (tries >= 3)
                break;
            const QString ask = tries == 0
                                    ? QStringLiteral("请输入数据库服务器“%1”的用户“%2”的密码：").arg(name, address.user)
                                    : QStringLiteral("密码不对，请重新输入数据库服务器“%1”的用户“%2”的密码：")
                                          .arg(name, address.user);
            const std::optional<QString> typed = Messages::password(ask, QStringLiteral("连接数据库服务器"));
            if (!typed)
                return false;
            address.password = *typed;
            continue;
        }
        break;
    }
    QString text;
    switch (dm.openFault()) {
    case TDM1::OpenFault::ServerUnreachable:
        text = QStringLiteral("无法连接到数据库服务器“%1”！\n\n请检查服务器是否开着、网络是否连通，"
                              "以及软件目录下 myini.ini 中[数据库]一节的设置（host、port、database、user）。")
                   .arg(name);
        break;
    case TDM1::OpenFault::PasswordNeeded:
    case TDM1::OpenFault::ServerRefused:
    default:
        text = QStringLiteral("数据库服务器“%1”拒绝了连接或者无法在它上面建立账本！\n\n请检查用户名、密码和这个用户在服务器上的权限。")
                   .arg(name);
        break;
    }
    Messages::show(text, QStringLiteral("错误"), Messages::Icon::Error, QMessageBox::Ok, QMessageBox::Ok,
                   dm.serverError());
    return false;
}

}
