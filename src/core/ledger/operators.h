#pragma once
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class LedgerConnection;
class LedgerRowsModel;

// The operators of the ledger (操作员), their passwords and their grants
// (权限清单): everything the login, the password change and the operator
// windows ask the ledger. Errors throw DbError.
namespace Operators {

struct Operator {
    QString number;  // identifies the operator; "0001" is the system administrator
    QString name;
    // Read: what 操作员.密码 holds (a verifier, see verifierFor). Written by
    // add() and change(): the password itself, kept only as its verifier;
    // change() leaves the password as it is when this is empty.
    QString password;
};

// A permission given to an operator, with the place (1 to 13) of its box among
// the permission boxes: its grant row is numbered the highest stored row
// number plus that place.
struct Grant {
    int place = 0;
    QString permission;
};

// The operator of that number; all texts "" when there is none.
Operator byNumber(LedgerConnection &ledger, const QString &number);
// Every operator, in the ledger's own order (the login's list).
QList<Operator> all(LedgerConnection &ledger);
// True when an operator holds the number.
bool numberTaken(LedgerConnection &ledger, const QString &number);
// True when an operator other than the one now numbered `own` holds the number.
bool numberTakenByAnother(LedgerConnection &ledger, const QString &number, const QString &own);
// True when the operator has a grant row for the permission (the administrator
// too needs one here: this is what the grant boxes show).
bool holdsGrant(LedgerConnection &ledger, const QString &number, const QString &permission);

// What 操作员.密码 keeps of a password: a salted, slow verifier (Argon2id),
// never the password. The case of A-Z does not count at the login, as it never
// did, so the verifier is made of the password with A-Z in lower case.
QString verifierFor(const QString &password);
// True when the stored text is a verifier, not a password an older ledger kept
// in plain text (or none at all).
bool isVerifier(const QString &stored);
// Whether the typed password is the one the stored text keeps: its verifier,
// or, in a ledger not converted yet, the password itself (the case of A-Z
// ignored in both).
bool passwordMatches(const QString &stored, const QString &typed);
// True when an operator has that number and the typed text is his password.
bool checkPassword(LedgerConnection &ledger, const QString &number, const QString &typed);
// Replaces each password kept in plain text (the empty one too) by its
// verifier, in one transaction, on any connection (the ledger, a backup's
// copy); returns how many were converted. Throws DbError.
int convertPlainPasswords(const QSqlDatabase &db);

// The thirteen permission names in their fixed order.
const QStringList &permissionNames();
// True when the operator holds the permission: "0001" holds every one,
// any other operator one row of 权限清单 with its number and that name.
bool hasPermission(LedgerConnection &ledger, const QString &operatorNumber, const QString &permission);
// Every permission the operator holds, in one read (the login's menu items):
// all of them for "0001".
QStringList permissionsOf(LedgerConnection &ledger, const QString &operatorNumber);

// A new operator with his grants and the trail's row, in one transaction.
// Grant rows left under the number by an operator deleted earlier are removed.
void add(LedgerConnection &ledger, const Operator &op, const QList<Grant> &grants);
// The operator numbered `oldNumber` takes the number, name and password of `op`
// and exactly the given grants, with the trail's row, in one transaction.
// False, with nothing changed, when no operator has that number any more.
bool change(LedgerConnection &ledger, const QString &oldNumber, const Operator &op, const QList<Grant> &grants);
// Sets the operator's password and writes the trail's row (which never holds
// the password), in one transaction. False when no operator has that number.
bool changePassword(LedgerConnection &ledger, const QString &number, const QString &password);
// Deletes the operator, with the trail's row when there was one to delete,
// in one transaction. His grant rows stay (a new operator of the number does
// not inherit them: add() and change() remove them).
void remove(LedgerConnection &ledger, const QString &number);

// Fills the settings window's list with every operator but the administrator
// (columns 操作员, 姓名; never the password), all rows read.
void listOthers(LedgerConnection &ledger, LedgerRowsModel &model);

}
