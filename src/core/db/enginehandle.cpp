#include "core/db/enginehandle.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

namespace {
// Qt hands the handle over in a QVariant whose type is named after the C type.
template <typename T>
T handleOfType(const QSqlDatabase &db, const char *typeName)
{
    if (!db.isValid() || !db.isOpen() || !db.driver())
        return nullptr;
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), typeName) != 0)
        return nullptr;
    return *static_cast<const T *>(v.constData());
}
}

sqlite3 *fileHandle(const QSqlDatabase &db) { return handleOfType<sqlite3 *>(db, "sqlite3*"); }

pg_conn *serverHandle(const QSqlDatabase &db) { return handleOfType<pg_conn *>(db, "pg_conn*"); }

void useExtendedResultCodes(const QSqlDatabase &db)
{
    if (sqlite3 *handle = fileHandle(db))
        sqlite3_extended_result_codes(handle, 1);
}
