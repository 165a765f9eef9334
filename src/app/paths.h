#pragma once
#include <QString>

// The program folder and the files beside the program. Tests point the
// program folder at a temporary directory through setProgramDir().
namespace AppPaths {
QString programDir();                    // no trailing separator
void setProgramDir(const QString &dir);  // test and benchmark seam; empty restores the default
QString databaseDir();                   // <program>/database
QString databasePath();                  // <program>/database/database.db
QString backupDir();                     // <program>/backup
QString iniPath();                       // <program>/myini.ini
QString defaultBackground();             // <program>/image/001.bmp
QString helpPath();                      // <program>/help.chm
}
