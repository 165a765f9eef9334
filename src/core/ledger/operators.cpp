/*
 * Answers the login and operator windows from 操作员 and 权限清单 through LedgerStatement. Passwords are
 * stored as Argon2id verifiers made by libsodium from the password with A-Z lower-cased. An older
 * plain-text password still matches, ignoring A-Z case, until convertPlainPasswords replaces it.
 * add, change, changePassword and remove each write inside one Transaction together with their
 * AuditTrail row. Grant rows are numbered from the highest stored xuhao plus each grant's place,
 * and "0001" passes hasPermission and permissionsOf without any grant row.
 */
#include "core/ledger/operators.h"

#include "core/ledger/audittrail.h"
#include "core/db/dberror.h"
#include "core/db/ledgerconnection.h"
#include "core/db/ledgerrows.h"
#include "core/db/ledgerstatement.h"
#include "core/db/transaction.h"
#include "core/db/values.h"

#include <sodium.h>
#include <stdexcept>
#include <utility>

namespace Operators {

namespace {

// The first row's value of a one-column read; "" when there is no row.
QString firstText(LedgerConnection &ledger, const QString &sql, const QVariantList &values)
{
    LedgerStatement q(ledger, sql);
    q.bindAll(values);
    // A first value of "" reads the same as no row at all, and callers test only isEmpty.
    return q.next() ? q.text(0) : QString();
}

// The operator on the current row of a read of 操作员, 姓名, 密码.
Operator current(const LedgerStatement &q) { return Operator{q.text(0), q.text(1), q.text(2)}; }

// Rows are numbered after the highest one stored when this is called.
void writeGrants(LedgerConnection &ledger, const QString &number, qlonglong highest, const QList<Grant> &grants)
{
    LedgerStatement insert(ledger, QStringLiteral("insert into 权限清单(xuhao, bianhao, quanxianming) values(?, ?, ?)"));
    for (const Grant &g : grants) {
        // Example: with a highest of 40, grants at places 3 and 13 get rows 43 and 53, so distinct
        // places give distinct row numbers.
        insert.bindAll({highest + g.place, number, g.permission});
        insert.run();
    }
}

qlonglong highestGrantRow(LedgerConnection &ledger)
{
    const QString highest = firstText(ledger, QStringLiteral("select max(xuhao) as maxnum from 权限清单"), {});
    // An empty result counts as 0, so the first grants ever written are numbered by their places
    // alone.
    return highest.isEmpty() ? 0 : highest.toLongLong();
}

void removeGrants(LedgerConnection &ledger, const QString &number)
{
    LedgerStatement::exec(ledger, QStringLiteral("delete from 权限清单 where bianhao = ?"), {number});
}

}

Operator byNumber(LedgerConnection &ledger, const QString &number)
{
    LedgerStatement q(ledger, QStringLiteral("select 操作员, 姓名, 密码 from 操作员 where 操作员 = ?"));
    q.bind(1, number);
    // An unknown number gives an Operator whose three texts are all empty.
    return q.next() ? current(q) : Operator{};
}

QList<Operator> all(LedgerConnection &ledger)
{
    LedgerStatement q(ledger, QStringLiteral("select 操作员, 姓名, 密码 from 操作员"));
    QList<Operator> operators;
    while (q.next())
        operators << current(q);
    return operators;
}

bool numberTaken(LedgerConnection &ledger, const QString &number)
{
    return !firstText(ledger, QStringLiteral("select 操作员 from 操作员 where 操作员 = ?"), {number}).isEmpty();
}

bool numberTakenByAnother(LedgerConnection &ledger, const QString &number, const QString &own)
{
    // When number equals own, this asks only about some other row holding it, so an operator
    // keeping his own number is not reported as taken.
    return !firstText(ledger, QStringLiteral("select 操作员 from 操作员 where 操作员 = ? and 操作员 <> ?"), {number, own})
                .isEmpty();
}

bool holdsGrant(LedgerConnection &ledger, const QString &number, const QString &permission)
{
    // Unlike hasPermission, this has no exception for "0001", because the grant boxes must show
    // the rows that actually exist.
    return !firstText(ledger, QStringLiteral("select bianhao from 权限清单 where bianhao = ? and quanxianming = ?"),
                      {number, permission})
                .isEmpty();
}

namespace {
QByteArray foldedUtf8(const QString &password)
{
    QString folded = password;
    // Only ASCII A-Z is folded and every other character is hashed as typed, matching how plain
    // passwords are compared in passwordMatches. Example: "Abc1" becomes "abc1".
    for (QChar &c : folded)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return folded.toUtf8();
}

void startSodium()
{
    // The function-local static runs sodium_init once per process. A failed start is cached too,
    // so every later call throws again.
    static const int started = sodium_init();
    if (started < 0)
        throw std::runtime_error("libsodium cannot start");
}
}

QString verifierFor(const QString &password)
{
    startSodium();
    const QByteArray utf8 = foldedUtf8(password);
    // crypto_pwhash_str writes a NUL-terminated ASCII text, including its own random salt and
    // limits, into this buffer, so fromLatin1 takes it exactly.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw std::runtime_error("out of memory while making a password verifier");
    // Each call draws a fresh salt, so one password gives a different verifier each time.
    // Verifiers must therefore be checked with passwordMatches, never compared as text.
    return QString::fromLatin1(out);
}

bool isVerifier(const QString &stored) { return stored.startsWith(QLatin1String("$argon2id$")); }

bool passwordMatches(const QString &stored, const QString &typed)
{
    // A stored text without the Argon2id prefix is taken as the password itself and is compared
    // with A-Z case ignored.
    if (!isVerifier(stored))
        return Values::equalsIgnoringAsciiCase(typed, stored);
    startSodium();
    const QByteArray verifier = stored.toLatin1(), utf8 = foldedUtf8(typed);
    // The limits and salt are read from the verifier itself, and 0 means the folded typed text
    // matches.
    return crypto_pwhash_str_verify(verifier.constData(), utf8.constData(), static_cast<unsigned long long>(utf8.size()))
           == 0;
}

bool checkPassword(LedgerConnection &ledger, const QString &number, const QString &typed)
{
    LedgerStatement q(ledger, QStringLiteral("select 密码 from 操作员 where 操作员 = ?"));
    q.bind(1, number);
    // An unknown number returns false without any hashing.
    return q.next() && passwordMatches(q.text(0), typed);
}

int convertPlainPasswords(const QSqlDatabase &db)
{
    QList<std::pair<QString, QString>> plain;  // number, password
    {
        // The read is finished inside its own block before the transaction and the updates start
        // on the same connection.
        LedgerStatement q(db, "select 操作员, 密码 from 操作员");
        while (q.next())
            if (!isVerifier(q.text(1)))
                plain.append({q.text(0), q.text(1)});
    }
    if (plain.isEmpty())
        return 0;
    Transaction t(db);
    LedgerStatement update(db, "update 操作员 set 密码 = ? where 操作员 = ?");
    // Each verifier costs one interactive-strength hash, so the time grows with the number of
    // plain passwords.
    for (const auto &[number, password] : plain) {
        update.bind(1, verifierFor(password));
        update.bind(2, number);
        update.run();
    }
    t.commit();
    return int(plain.size());
}

const QStringList &permissionNames()
{
    static const QStringList names = {
        QStringLiteral("数据备份"), QStringLiteral("数据恢复"),     QStringLiteral("数据初始化"),
        QStringLiteral("软件系统设置"), QStringLiteral("发货"),     QStringLiteral("退货"),
        QStringLiteral("结款"),     QStringLiteral("详细记录查询"), QStringLiteral("撤消退货"),
        QStringLiteral("撤消结款"), QStringLiteral("删除记录"),     QStringLiteral("修改记录"),
        QStringLiteral("导出记录")};
    return names;
}

bool hasPermission(LedgerConnection &ledger, const QString &operatorNumber, const QString &permission)
{
    // The administrator's number is checked before the ledger, so "0001" holds every permission
    // even with no grant rows.
    if (operatorNumber == QLatin1String("0001"))
        return true;
    return !firstText(ledger, QStringLiteral("select xuhao from 权限清单 where bianhao=? and quanxianming=?"),
                      {operatorNumber, permission})
                .isEmpty();
}

QStringList permissionsOf(LedgerConnection &ledger, const QString &operatorNumber)
{
    if (operatorNumber == QLatin1String("0001"))
        return permissionNames();
    QStringList held;
    LedgerStatement q(ledger, QStringLiteral("select quanxianming from 权限清单 where bianhao=?"));
    q.bind(1, operatorNumber);
    while (q.next())
        held << q.text(0);
    return held;
}

void add(LedgerConnection &ledger, const Operator &op, const QList<Grant> &grants)
{
    Transaction t(ledger);
    LedgerStatement::exec(ledger, QStringLiteral("insert into 操作员(操作员, 姓名, 密码) values(?, ?, ?)"),
                          {op.number, op.name, verifierFor(op.password)});
    // The base is read before the rows left under this number by an operator
    // deleted earlier are removed, so every new row number exceeds all stored ones.
    const qlonglong highest = highestGrantRow(ledger);
    removeGrants(ledger, op.number);
    // Example: an operator deleted earlier left rows 50 to 52 under this number. The base read is
    // 52, so the new rows start at 53, above every row stored.
    writeGrants(ledger, op.number, highest, grants);
    AuditTrail::record(ledger,
                       AuditTrail::Entry{QStringLiteral("新增操作员"), {}, {}, AuditTrail::operatorText(ledger, op.number)});
    t.commit();
}

bool change(LedgerConnection &ledger, const QString &oldNumber, const Operator &op, const QList<Grant> &grants)
{
    Transaction t(ledger);
    const QString before = AuditTrail::operatorText(ledger, oldNumber);
    // Deleted by another window since the list was read: nothing to change, and
    // no grants for an operator who does not exist (rolled back).
    // An empty password means "unchanged" (the form never shows the stored one).
    const bool newPassword = !op.password.isEmpty();
    // A null value leaves 密码 as it is through coalesce. An update that touches no row returns
    // false before commit, so nothing is committed.
    if (LedgerStatement::exec(ledger,
                              QStringLiteral("update 操作员 set 操作员 = ?, 姓名 = ?, 密码 = coalesce(?, 密码) where 操作员 = ?"),
                              {op.number, op.name, newPassword ? QVariant(verifierFor(op.password)) : QVariant(),
                               oldNumber})
        == 0)
        return false;
    removeGrants(ledger, oldNumber);
    // A new number may still carry the grant rows of an operator deleted
    // earlier; they are not this operator's and must not come along.
    if (!Values::equalsIgnoringAsciiCase(op.number, oldNumber))
        removeGrants(ledger, op.number);
    // Read after the removal: numbers this operator held may be given again.
    writeGrants(ledger, op.number, highestGrantRow(ledger), grants);
    // The trail says that the password changed, never what it is.
    QString after = AuditTrail::operatorText(ledger, op.number);
    if (newPassword)
        after += QStringLiteral("；密码已修改");
    AuditTrail::record(ledger, AuditTrail::Entry{QStringLiteral("修改操作员"), {}, before, after});
    t.commit();
    return true;
}

bool changePassword(LedgerConnection &ledger, const QString &number, const QString &password)
{
    Transaction t(ledger);
    const qint64 changed = LedgerStatement::exec(ledger, QStringLiteral("update 操作员 set 密码 = ? where 操作员 = ?"),
                                                 {verifierFor(password), number});
    // The trail says that it changed, never what it is.
    if (changed > 0)
        AuditTrail::record(ledger, AuditTrail::Entry{QStringLiteral("修改密码"), {}, {},
                                             QStringLiteral("操作员 %1 的密码已修改").arg(number)});
    t.commit();
    return changed > 0;
}

void remove(LedgerConnection &ledger, const QString &number)
{
    Transaction t(ledger);
    const QString before = AuditTrail::operatorText(ledger, number);
    // The trail text is read before the delete because it describes the operator's row. The trail
    // row is written only when a row was actually deleted.
    if (LedgerStatement::exec(ledger, QStringLiteral("delete from 操作员 where 操作员 = ?"), {number}) > 0)
        AuditTrail::record(ledger, AuditTrail::Entry{QStringLiteral("删除操作员"), {}, before, {}});
    t.commit();
}

void listOthers(LedgerConnection &ledger, LedgerRowsModel &model)
{
    auto s = std::make_unique<LedgerStatement>(ledger, QStringLiteral("select 操作员, 姓名 from 操作员 where 操作员 <> ?"));
    // The administrator is left out by binding his number, and the model takes ownership of the
    // statement before reading every row.
    s->bind(1, QStringLiteral("0001"));
    model.show(std::move(s));
    model.readAll();
}

}
