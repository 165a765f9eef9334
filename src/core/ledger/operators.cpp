#include "core/ledger/operators.h"

#include "core/ledger/audittrail.h"
#include "core/db/adoquery.h"
#include "core/db/dberror.h"
#include "core/db/ledgerconnection.h"
#include "core/db/transaction.h"
#include "core/db/values.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>

namespace Operators {

namespace {

// The first row's value of a one-column read; "" when there is no row.
QString firstText(const QString &sql, const QVariantList &values, const QString &column)
{
    AdoQuery &q = DM1->ADOall;
    q.open(sql, values);
    const QString text = q.fieldText(column);
    q.close();
    return text;
}

Operator current(const AdoQuery &q)
{
    return Operator{q.fieldText(QStringLiteral("操作员")), q.fieldText(QStringLiteral("姓名")),
                    q.fieldText(QStringLiteral("密码"))};
}

// Rows are numbered after the highest one stored when this is called.
void writeGrants(const QString &number, qlonglong highest, const QList<Grant> &grants)
{
    for (const Grant &g : grants)
        DM1->ADOall.execSql(QStringLiteral("insert into 权限清单(xuhao, bianhao, quanxianming) values(?, ?, ?)"),
                            {highest + g.place, number, g.permission});
}

qlonglong highestGrantRow()
{
    const QString highest = firstText(QStringLiteral("select max(xuhao) as maxnum from 权限清单"), {},
                                      QStringLiteral("maxnum"));
    return highest.isEmpty() ? 0 : highest.toLongLong();
}

void removeGrants(const QString &number)
{
    DM1->ADOall.execSql(QStringLiteral("delete from 权限清单 where bianhao = ?"), {number});
}

}

Operator byNumber(const QString &number)
{
    AdoQuery &q = DM1->ADOall;
    q.open(QStringLiteral("select 操作员, 姓名, 密码 from 操作员 where 操作员 = ?"), {number});
    const Operator op = current(q);
    q.close();
    return op;
}

QList<Operator> all()
{
    AdoQuery &q = DM1->ADOall;
    q.open(QStringLiteral("select 操作员, 姓名, 密码 from 操作员"));
    QList<Operator> operators;
    for (; !q.eof(); q.next())
        operators << current(q);
    q.close();
    return operators;
}

bool numberTaken(const QString &number)
{
    return !firstText(QStringLiteral("select 操作员 from 操作员 where 操作员 = ?"), {number},
                      QStringLiteral("操作员"))
                .isEmpty();
}

bool numberTakenByAnother(const QString &number, const QString &own)
{
    return !firstText(QStringLiteral("select 操作员 from 操作员 where 操作员 = ? and 操作员 <> ?"), {number, own},
                      QStringLiteral("操作员"))
                .isEmpty();
}

bool holdsGrant(const QString &number, const QString &permission)
{
    return !firstText(QStringLiteral("select bianhao from 权限清单 where bianhao = ? and quanxianming = ?"),
                      {number, permission}, QStringLiteral("bianhao"))
                .isEmpty();
}

void add(const Operator &op, const QList<Grant> &grants)
{
    Transaction t;
    DM1->ADOall.execSql(QStringLiteral("insert into 操作员(操作员, 姓名, 密码) values(?, ?, ?)"),
                        {op.number, op.name, op.password});
    // The base is read before the rows left under this number by an operator
    // deleted earlier are removed, so every new row number exceeds all stored ones.
    const qlonglong highest = highestGrantRow();
    removeGrants(op.number);
    writeGrants(op.number, highest, grants);
    AuditTrail::record(AuditTrail::Entry{QStringLiteral("新增操作员"), {}, {}, AuditTrail::operatorText(op.number)});
    t.commit();
}

bool change(const QString &oldNumber, const Operator &op, const QList<Grant> &grants)
{
    Transaction t;
    const QString before = AuditTrail::operatorText(oldNumber);
    // Deleted by another window since the list was read: nothing to change, and
    // no grants for an operator who does not exist (rolled back).
    if (DM1->ADOall.execSql(QStringLiteral("update 操作员 set 操作员 = ?, 姓名 = ?, 密码 = ? where 操作员 = ?"),
                            {op.number, op.name, op.password, oldNumber})
        == 0)
        return false;
    removeGrants(oldNumber);
    // A new number may still carry the grant rows of an operator deleted
    // earlier; they are not this operator's and must not come along.
    if (!Values::equalsIgnoringAsciiCase(op.number, oldNumber))
        removeGrants(op.number);
    // Read after the removal: numbers this operator held may be given again.
    writeGrants(op.number, highestGrantRow(), grants);
    AuditTrail::record(
        AuditTrail::Entry{QStringLiteral("修改操作员"), {}, before, AuditTrail::operatorText(op.number)});
    t.commit();
    return true;
}

bool changePassword(const QString &number, const QString &password)
{
    Transaction t;
    const int changed = DM1->ADOall.execSql(QStringLiteral("update 操作员 set 密码 = ? where 操作员 = ?"),
                                            {password, number});
    // The trail says that it changed, never what it is.
    if (changed > 0)
        AuditTrail::record(AuditTrail::Entry{QStringLiteral("修改密码"), {}, {},
                                             QStringLiteral("操作员 %1 的密码已修改").arg(number)});
    t.commit();
    return changed > 0;
}

void remove(const QString &number)
{
    Transaction t;
    const QString before = AuditTrail::operatorText(number);
    if (DM1->ADOall.execSql(QStringLiteral("delete from 操作员 where 操作员 = ?"), {number}) > 0)
        AuditTrail::record(AuditTrail::Entry{QStringLiteral("删除操作员"), {}, before, {}});
    t.commit();
}

void listOthers(QSqlQueryModel &model)
{
    const QString sql = QStringLiteral("select 操作员, 姓名, 密码 from 操作员 where 操作员 <> ?");
    const QVariantList values = {QStringLiteral("0001")};
    model.setQuery(AdoQuery::read(DM1->ADOConnection1, sql, values, false));
    while (model.canFetchMore())
        model.fetchMore();
    if (model.lastError().isValid())
        throw DbError::fromSql(DM1->ADOConnection1, model.lastError(), sql, values);
}

}
