/*
 * Builds every file path from one program folder: the executable's directory, unless
 * setProgramDir() has stored a non-empty override in a function-local static.
 */
#include "app/paths.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QString &overrideDir()
{
    static QString dir;
    return dir;
}
}

namespace AppPaths {

QString programDir()
{
    if (!overrideDir().isEmpty())
        return overrideDir();
    return QCoreApplication::applicationDirPath();
}

void setProgramDir(const QString &dir)
{
    // Cleaning drops a trailing separator, so "/tmp/x/" becomes "/tmp/x" and "/tmp/x/database"
    // gets no double slash; an empty argument clears the override.
    overrideDir() = dir.isEmpty() ? QString() : QDir::cleanPath(dir);
}

QString databaseDir() { return programDir() + QStringLiteral("/database"); }
QString databasePath() { return databaseDir() + QStringLiteral("/database.db"); }
QString backupDir() { return programDir() + QStringLiteral("/backup"); }
QString iniPath() { return programDir() + QStringLiteral("/myini.ini"); }
QString defaultBackground() { return programDir() + QStringLiteral("/image/001.bmp"); }
QString helpPath() { return programDir() + QStringLiteral("/help.chm"); }

}
