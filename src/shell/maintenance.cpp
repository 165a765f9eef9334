#include "shell/maintenance.h"

#include "app/messages.h"
#include "app/paths.h"
#include "app/today.h"
#include "data/dm1frm.h"
#include "data/schema.h"
#include "data/transaction.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QTemporaryFile>
#include <QUrl>
#include <QVariant>

#include <cerrno>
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

void removeWithCompanions(const QString &path)
{
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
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

// A new, empty file with a name of its own beside target; "" when none can be made.
QString newFileBeside(const QString &target)
{
    QTemporaryFile temp(QFileInfo(target).absoluteFilePath() + QStringLiteral(".XXXXXX"));
    temp.setAutoRemove(false);
    if (!temp.open())
        return {};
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

// True when the engine finds the file whole: every page readable, every index
// agreeing with its table. A backup damaged on its medium has its tables but
// not its contents; it must not take the ledger's place.
bool isIntact(const QString &path)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(encoded(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (ok) {
        // Read through a mapping: several times faster than page by page.
        exec(db, "PRAGMA mmap_size=4294967296");
        sqlite3_stmt *stmt = nullptr;
        ok = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr) == SQLITE_OK
             && sqlite3_step(stmt) == SQLITE_ROW
             && qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), "ok") == 0;
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return ok;
}

// Puts the finished file in place of target in one step.
bool replaceWith(const QString &finished, const QString &target)
{
    if (::rename(encoded(finished).constData(), encoded(target).constData()) != 0)
        return false;
    syncPath(QFileInfo(target).absolutePath(), true);
    return true;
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

QString autoBackupPath()
{
    return AppPaths::backupDir() + QLatin1Char('/') + Today::date().toString(QStringLiteral("yyyy-MM-dd"))
           + QStringLiteral(".bak");
}

bool writeBackup(const QString &target)
{
    sqlite3 *db = DM1 ? handleOf(DM1->ADOConnection1) : nullptr;
    if (!db || target.isEmpty() || QFileInfo(target).isDir())
        return false;
    CopyFault fault;
    const QString finished = pageCopyBeside(db, target, &fault);
    if (finished.isEmpty())
        return false;
    if (!replaceWith(finished, target)) {
        removeWithCompanions(finished);
        return false;
    }
    return true;
}

RestoreResult restoreLedger(const QString &source)
{
    if (!DM1 || !DM1->connected())
        return RestoreResult::Failed;
    const QString ledger = DM1->path();
    QString finished;
    {
        ChosenFile chosen(source);
        if (!chosen.isLedger())
            return RestoreResult::NotABackup;
        if (chosen.isOneFileHeldStill(source)) {
            // A backup of ours: copying its bytes is exact and several times cheaper.
            finished = byteCopyBeside(source, ledger);
            if (finished.isEmpty())
                return RestoreResult::Failed;
        } else {
            CopyFault fault;
            finished = pageCopyBeside(chosen.handle(), ledger, &fault);
            if (finished.isEmpty())
                return fault == CopyFault::Source ? RestoreResult::NotABackup : RestoreResult::Failed;
        }
    }
    if (!isIntact(finished)) {
        removeWithCompanions(finished);
        return RestoreResult::NotABackup;
    }
    // Closing the last connection folds the log into the old ledger and deletes it.
    // Whatever is still left beside the old file must go before the new file takes
    // its name: the engine would replay an old log into the restored ledger.
    DM1->disconnect();
    for (const char *suffix : {"-wal", "-shm", "-journal"}) {
        const QString companion = ledger + QLatin1String(suffix);
        if (QFileInfo::exists(companion) && !QFile::remove(companion)) {
            removeWithCompanions(finished);
            return RestoreResult::Failed;
        }
    }
    if (!replaceWith(finished, ledger)) {
        removeWithCompanions(finished);
        return RestoreResult::Failed;
    }
    return RestoreResult::Restored;
}

void backup(QString &proposedName)
{
    const QString chosen = Messages::saveFile(QString(), BackupFilter, proposedName, 1, nullptr, false);
    if (chosen.isEmpty())
        return;
    proposedName = chosen;
    if (writeBackup(chosen + QStringLiteral(".bak")))
        Messages::information(QStringLiteral("备份数据成功！"), QStringLiteral("提示！"));
    else
        Messages::error(QStringLiteral("备份数据失败，请重试！!"), QStringLiteral("错误！"));
}

void restore(QString &proposedName, const std::function<void()> &endProgram)
{
    if (!Messages::question(QStringLiteral("数据库恢复将要覆盖原来数据库中所有的数据，继续吗？"),
                            QStringLiteral("数据恢复")))
        return;
    const QString chosen = Messages::openFile(QString(), BackupFilter, proposedName);
    if (chosen.isEmpty())
        return;
    proposedName = chosen;
    switch (restoreLedger(chosen)) {
    case RestoreResult::NotABackup:
        Messages::error(QStringLiteral("所选文件不是有效的备份文件，数据未恢复！"), QStringLiteral("提示"));
        return;
    case RestoreResult::Restored:
        Messages::information(QStringLiteral("恢复数据成功！请重新启动软件！"), QStringLiteral("提示"));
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
    if (!Messages::question(
            QStringLiteral("确实进行数据初始化？该操作将清空数据库的全部内容，该操作不可恢复！请谨慎操作！"),
            QStringLiteral("数据初始化")))
        return;
    const QStringList &seeds = Schema::seedStatements();
    const QStringList statements = {
        QStringLiteral("delete  from 操作员 "), QStringLiteral("delete  from 单据 "), seeds.at(0),
        QStringLiteral("delete  from 系统设置"), seeds.at(1), QStringLiteral("delete  from 权限清单"),
    };
    // All or nothing: stopping half way could leave a ledger without its
    // administrator, which nobody could log into again.
    AdoQuery &q = DM1->ADOall;
    Transaction transaction;
    for (const QString &sql : statements) {
        q.close();
        q.execSql(sql);
    }
    transaction.commit();
    Messages::information(QStringLiteral("初始化成功！"), QStringLiteral("提示"));
}

void autoBackupOnExit(const std::function<void()> &runN3)
{
    if (!writeBackup(autoBackupPath())) {
        Messages::error(QStringLiteral("备份数据失败，请重试！"), QStringLiteral("错误"));
        return;
    }
    if (Messages::question(QStringLiteral("退出系统前软件已经自动进行数据备份！备份文件名称为当前日期，备份文件存放地址为软件安装目录下的“backup”文件夹下。您还需要再次手动备份，以便保留备份文件副本吗？点击“确定”再次进行备份，点击“取消”不再次备份！"),
                           QStringLiteral("提示"))
        && runN3)
        runN3();
}

}
