#include "core/backup/backupfile.h"
#include "core/db/enginehandle.h"

#include "core/db/paths.h"
#include "core/db/schema.h"
#include "core/ledger/operators.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QTemporaryFile>
#include <QUrl>
#include <QVariant>

#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BackupFile {

namespace {

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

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

bool renameIfThere(const QString &from, const QString &to)
{
    return !QFileInfo::exists(from) || ::rename(encoded(from).constData(), encoded(to).constData()) == 0;
}

// The file chosen for a restore, opened as a database of its own. It is opened
// for writing when possible, so that the engine tidies up after itself, but
// never created.
class ChosenFile {
public:
    explicit ChosenFile(const QString &path)
        : m_name(QStringLiteral("backup_chosen_%1").arg(quintptr(this)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(QString::fromLatin1(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded())
                           + QStringLiteral("?mode=rw"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
        m_ledger = QFileInfo(path).isFile() && db.open() && Schema::isLedger(db);
        useExtendedResultCodes(db);
        m_handle = m_ledger ? fileHandle(db) : nullptr;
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

void removeWithCompanions(const QString &path)
{
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    untrackUnfinished(path);
}

QString newFileBeside(const QString &target)
{
    QTemporaryFile temp(QFileInfo(target).absoluteFilePath() + QStringLiteral(".XXXXXX"));
    temp.setAutoRemove(false);
    if (!temp.open())
        return {};
    trackUnfinished(temp.fileName());
    return temp.fileName();
}

bool finish(const QString &path, const QString &target, bool written)
{
    const bool ok = written && ::chmod(encoded(path).constData(), modeFor(target)) == 0 && syncPath(path, false);
    if (!ok)
        removeWithCompanions(path);
    return ok;
}

QString pageCopyBeside(sqlite3 *source, const QString &target, CopyFault *fault)
{
    *fault = CopyFault::Target;
    QString path = newFileBeside(target);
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
    if (!finish(path, target, ok))
        return {};
    *fault = CopyFault::None;
    return path;
}

QString byteCopyBeside(const QString &source, const QString &target)
{
    QString path = newFileBeside(target);
    if (path.isEmpty())
        return {};
    const int in = ::open(encoded(source).constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(encoded(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool written = in >= 0 && out >= 0 && copyBytes(in, out);
    if (in >= 0)
        ::close(in);
    if (out >= 0 && ::close(out) != 0)
        written = false;
    return finish(path, target, written) ? path : QString();
}

bool replaceWith(const QString &finished, const QString &target)
{
    if (::rename(encoded(finished).constData(), encoded(target).constData()) != 0)
        return false;
    untrackUnfinished(finished);
    syncPath(QFileInfo(target).absolutePath(), true);
    return true;
}

// Read through a mapping, several times faster than page by page.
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

QString damagedNameFor(const QString &target)
{
    if (target.endsWith(QLatin1String(".bak"), Qt::CaseInsensitive))
        return target.left(target.size() - 4) + QStringLiteral(".已损坏") + target.right(4);
    return target + QStringLiteral(".已损坏");
}

QString asideName(const QString &ledger, const QString &why)
{
    const QFileInfo info(ledger);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.') + why
           + QLatin1Char('-') + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))
           + QStringLiteral(".db");
}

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

Prepared prepare(const QString &source, const QString &beside, const Session &who, const AuditTrail::Entry &trail)
{
    Prepared r;
    Schema::Layout layout;
    {
        ChosenFile chosen(source);
        if (!chosen.isLedger()) {
            r.fault = LedgerBackup::RestoreResult::NotABackup;
            return r;
        }
        const Schema::LayoutCheck check = chosen.layout();
        layout = check.layout;
        if (layout == Schema::Layout::Unknown) {
            r.fault = LedgerBackup::RestoreResult::NotABackup;
            r.missing = check.missing;
            return r;
        }
        if (chosen.isOneFileHeldStill(source)) {
            // A backup of ours: copying its bytes is exact and several times cheaper.
            r.finished = byteCopyBeside(source, beside);
            if (r.finished.isEmpty())
                return r;
        } else {
            CopyFault fault;
            r.finished = pageCopyBeside(chosen.handle(), beside, &fault);
            if (r.finished.isEmpty()) {
                if (fault == CopyFault::Source)
                    r.fault = LedgerBackup::RestoreResult::NotABackup;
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
            r.fault = LedgerBackup::RestoreResult::NotABackup;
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
                // A backup from before verifiers brings no password in plain text back.
                Operators::convertPlainPasswords(copy.database());
                AuditTrail::record(copy.database(), who, trail);
                trailed = true;
            }
        } catch (const std::exception &) {
        }
    }
    if (!trailed || !isIntact(r.finished)) {
        removeWithCompanions(r.finished);
        r.finished.clear();
        r.fault = trailed ? LedgerBackup::RestoreResult::NotABackup : LedgerBackup::RestoreResult::Failed;
        return r;
    }
    r.fault = LedgerBackup::RestoreResult::Restored;
    return r;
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

}
