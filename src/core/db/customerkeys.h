#pragma once
#include <QSqlDatabase>
#include <QString>
#include <QStringView>

// How the ledger tells one customer from another whatever way a clerk wrote the
// name or the telephone: the keys the customer's history looks waybills up by.
namespace CustomerKeys {

// The telephone as one string of digits, kept in 单据.电话号码 beside what was
// typed: full-width digits read as 0-9, every other character dropped, and the
// country code (86, +86, 0086) in front of an 11-digit mobile number (1...)
// dropped. "0086-138-0013-8000", "+86 138 0013 8000" and "１３８００１３８０００"
// are all "13800138000"; "020-12345678" is "02012345678". "" when there is no digit.
// Every write of 客户电话 writes this beside it.
QString phoneNumber(QStringView phone);

// Writes 电话号码 for every waybill that has none (NULL): the waybills of a
// ledger made before the column, of a backup restored into the server, or
// written by an older program. Inside the caller's transaction; the file's
// rows in one statement, the server's through one table of the distinct
// telephones. Throws DbError.
void fillPhoneNumbers(const QSqlDatabase &db);

// The blanks around a customer's name that the lookup ignores: spaces, tabs and
// full-width spaces. The same characters, in a literal, make the index of the
// bare names (the lookup names the same expression, so the index serves it).
#define LEDGER_NAME_BLANKS " \t\u3000"
// The stored name without them, as each engine indexes it: in the file's
// NOCASE order, on the server lowered in the byte order "C" (the case of A-Z
// alone, as citext COLLATE "C" and the file's NOCASE ignore it).
#define LEDGER_FILE_BARE_NAME "trim(客户名称, '" LEDGER_NAME_BLANKS "')"
#define LEDGER_SERVER_BARE_NAME "lower(btrim(\"客户名称\", '" LEDGER_NAME_BLANKS "'))"
// The name as written, without those blanks around it.
QString bareName(const QString &name);

}
