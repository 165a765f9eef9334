/*
 * Decides where the program's files live: in the program folder, or in the user's data folder when
 * the ledger cannot be written beside the program. One process-wide State holds the test overrides
 * and the cached choice, and either setter clears that choice so the next usesUserDataDir() asks
 * the file system again. dataDir() and every path helper except helpPath() follow that choice.
 * prepareDataDir() seeds the user's folder from the program folder's copies and never overwrites a
 * file.
 */
#include "core/db/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>
#include <unistd.h>

namespace {
struct State {
    QString programDir;
    QString userDir;
    // Empty until usesUserDataDir() first decides; either setter empties it again.
    std::optional<bool> useUserDir;  // decided once per program folder
};
State &state()
{
    static State s;
    return s;
}

// POSIX access() tests write permission on the path as the file system names it; a path that does
// not exist counts as not writable.
bool writable(const QString &path) { return ::access(QFile::encodeName(path).constData(), W_OK) == 0; }

// The program folder serves as the data folder when the ledger can be written
// where it lies: the folder, its database folder and the ledger file itself
// (those that exist). Asked of the file system, nothing is created.
bool programDirWritable()
{
    const QString dir = AppPaths::programDir();
    if (!writable(dir))
        return false;
    const QString database = dir + QStringLiteral("/database");
    if (QFileInfo::exists(database) && !writable(database))
        return false;
    const QString ledger = database + QStringLiteral("/database.db");
    return !QFileInfo::exists(ledger) || writable(ledger);
}

bool copyMissing(const QString &from, const QString &to)
{
    // An existing target or a missing source counts as success, so an existing file is never
    // overwritten and nothing to copy is no failure.
    if (QFileInfo::exists(to) || !QFileInfo(from).isFile())
        return true;
    return QDir().mkpath(QFileInfo(to).absolutePath()) && QFile::copy(from, to);
}
}

namespace AppPaths {

QString programDir()
{
    if (!state().programDir.isEmpty())
        return state().programDir;
    return QCoreApplication::applicationDirPath();
}

void setProgramDir(const QString &dir)
{
    state().programDir = dir.isEmpty() ? QString() : QDir::cleanPath(dir);
    state().useUserDir.reset();
}

QString userDataDir()
{
    if (!state().userDir.isEmpty())
        return state().userDir;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void setUserDataDir(const QString &dir)
{
    state().userDir = dir.isEmpty() ? QString() : QDir::cleanPath(dir);
    state().useUserDir.reset();
}

bool usesUserDataDir()
{
    // The user's folder is chosen only when it has a name; with no AppDataLocation, the program
    // folder stays the data folder even when it is read-only.
    if (!state().useUserDir)
        state().useUserDir = !programDirWritable() && !userDataDir().isEmpty();
    return *state().useUserDir;
}

QString dataDir() { return usesUserDataDir() ? userDataDir() : programDir(); }

bool prepareDataDir()
{
    if (!usesUserDataDir())
        return true;
    const QString from = programDir();
    const QString to = userDataDir();
    if (!QDir().mkpath(to) || !QDir().mkpath(to + QStringLiteral("/backup")))
        return false;
    bool ok = true;
    // The first start there: the ledger comes with its log, which may hold its
    // last commits, and the backups made so far come along.
    if (!QFileInfo::exists(to + QStringLiteral("/database/database.db"))) {
        for (const char *name : {"/database/database.db-wal", "/database/database.db"})
            ok = copyMissing(from + QLatin1String(name), to + QLatin1String(name)) && ok;
        QDirIterator backups(from + QStringLiteral("/backup"), QDir::Files);
        while (backups.hasNext()) {
            const QString file = backups.next();
            ok = copyMissing(file, to + QStringLiteral("/backup/") + QFileInfo(file).fileName()) && ok;
        }
    }
    // These are copied whenever they are missing, not only on the first start.
    for (const char *name : {"/myini.ini", "/image/001.bmp"})
        ok = copyMissing(from + QLatin1String(name), to + QLatin1String(name)) && ok;
    return ok;
}

QString databaseDir() { return dataDir() + QStringLiteral("/database"); }
QString databasePath() { return databaseDir() + QStringLiteral("/database.db"); }
QString backupDir() { return dataDir() + QStringLiteral("/backup"); }
QString iniPath() { return dataDir() + QStringLiteral("/myini.ini"); }
QString defaultBackground() { return dataDir() + QStringLiteral("/image/001.bmp"); }
QString helpPath() { return programDir() + QStringLiteral("/help.chm"); }

}
