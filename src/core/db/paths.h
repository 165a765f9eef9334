#pragma once
#include <QString>

// The program folder and the files beside the program. Tests point the
// program folder at a temporary directory through setProgramDir().
//
// The ledger, the backups, myini.ini and the pictures live in the data folder:
// the program folder itself when the program may write there, as it always has;
// otherwise (a system-wide install, a CD, a read-only share) the user's data
// folder, laid out like the program folder and seeded from its copies.
namespace AppPaths {
QString programDir();                    // no trailing separator
void setProgramDir(const QString &dir);  // test and benchmark seam; empty restores the default
QString dataDir();                       // the program folder, or the user's data folder
bool usesUserDataDir();                  // true when the program folder cannot be written
QString userDataDir();                   // QStandardPaths::AppDataLocation
void setUserDataDir(const QString &dir); // test seam; empty restores the default
// When the data folder is the user's: creates it and copies into it whatever it
// lacks of the program folder's ledger (with its log), backups, myini.ini and
// pictures. Never overwrites a file. False when the folder cannot be made.
bool prepareDataDir();
QString databaseDir();                   // <data>/database
QString databasePath();                  // <data>/database/database.db
QString backupDir();                     // <data>/backup
QString iniPath();                       // <data>/myini.ini
QString defaultBackground();             // <data>/image/001.bmp
QString helpPath();                      // <program>/help.chm
}
