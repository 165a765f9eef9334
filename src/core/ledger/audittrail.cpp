#include "core/ledger/audittrail.h"

#include "core/db/adoquery.h"
#include "core/db/dberror.h"
#include "core/db/ledgerconnection.h"
#include "core/db/ledgerstatement.h"
#include "core/db/schema.h"
#include "core/db/today.h"
#include "core/db/transaction.h"
#include "core/db/values.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTime>

namespace AuditTrail {

namespace {
std::function<std::pair<QString, QString>()> &operatorSource()
{
    static std::function<std::pair<QString, QString>()> source;
    return source;
}
}

void setOperatorSource(std::function<std::pair<QString, QString>()> source)
{
    operatorSource() = std::move(source);
}

namespace {
const QString InsertSql = QStringLiteral(
    "insert into 操作日志(时间, 操作员, 姓名, 操作, 货单号码, 修改前, 修改后) values(?, ?, ?, ?, ?, ?, ?)");

QVariantList rowValues(const Entry &entry)
{
    const auto who = operatorSource() ? operatorSource()() : std::pair<QString, QString>();
    const QString when = Values::dateText(Today::date()) + QLatin1Char(' ')
                         + QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    return {when, who.first, who.second, entry.action, entry.waybill, entry.before, entry.after};
}

}

void record(const Entry &entry)
{
    record(DM1->ADOConnection1, entry);
}

QString waybillTextById(const QSqlDatabase &db, qint64 id, QString *number)
{
    const QStringList &fields = Schema::waybillFields();
    LedgerStatement s(db, QStringLiteral("select %1 from 单据 where id = ?").arg(fields.join(QLatin1Char(','))));
    s.bind(1, id);
    QStringList parts;
    if (s.next()) {
        if (number)
            *number = s.text(0);  // the first field is the waybill number
        for (int i = 0; i < fields.size(); ++i) {
            const QString text = s.text(i);
            if (!text.isEmpty())
                parts << fields.at(i) + QStringLiteral("：") + text;
        }
    }
    return parts.join(QStringLiteral("；"));
}

int changeWaybill(const QString &action, const QString &statement, const QString &number,
                  const QStringList &keptFields, const QString &afterText)
{
    Transaction t;
    const QStringList was = fieldTexts(number, keptFields);
    const int changed = DM1->ADOall.execSql(statement, {number});
    if (changed > 0) {
        QStringList before;
        for (int i = 0; i < keptFields.size() && i < was.size(); ++i)
            if (!was.at(i).isEmpty())
                before << keptFields.at(i) + QStringLiteral("：") + was.at(i);
        record(Entry{action, number, before.join(QStringLiteral("；")), afterText});
    }
    t.commit();
    return changed;
}

void record(const QSqlDatabase &db, const Entry &entry)
{
    const QVariantList values = rowValues(entry);
    LedgerStatement s(db, InsertSql);
    for (int i = 0; i < values.size(); ++i)
        s.bind(i + 1, values.at(i).toString());
    s.run();
}

QString waybillText(const QString &number)
{
    const QStringList &fields = Schema::waybillFields();
    QSqlQuery q = AdoQuery::read(DM1->ADOConnection1,
                                 QStringLiteral("select %1 from 单据 where 货单号码 = ?").arg(fields.join(QLatin1Char(','))),
                                 {number});
    if (!q.next())
        return {};
    QStringList parts;
    for (int i = 0; i < fields.size(); ++i) {
        const QString text = Values::variantText(q.value(i));
        if (!text.isEmpty())
            parts << fields.at(i) + QStringLiteral("：") + text;
    }
    return parts.join(QStringLiteral("；"));
}

QString operatorText(const QString &number)
{
    QSqlQuery q = AdoQuery::read(DM1->ADOConnection1, QStringLiteral("select 操作员, 姓名 from 操作员 where 操作员 = ?"),
                                 {number});
    if (!q.next())
        return {};
    QString text = QStringLiteral("操作员：%1；姓名：%2").arg(q.value(0).toString(), q.value(1).toString());
    QSqlQuery grants = AdoQuery::read(
        DM1->ADOConnection1, QStringLiteral("select quanxianming from 权限清单 where bianhao = ? order by xuhao"), {number});
    QStringList names;
    while (grants.next())
        names << grants.value(0).toString();
    text += QStringLiteral("；权限：") + (names.isEmpty() ? QStringLiteral("无") : names.join(QStringLiteral("、")));
    return text;
}

QStringList fieldTexts(const QString &number, const QStringList &fields)
{
    if (fields.isEmpty())
        return {};
    QSqlQuery q = AdoQuery::read(DM1->ADOConnection1,
                                 QStringLiteral("select %1 from 单据 where 货单号码 = ?").arg(fields.join(QLatin1Char(','))),
                                 {number});
    QStringList texts;
    if (q.next()) {
        for (int i = 0; i < fields.size(); ++i)
            texts << Values::variantText(q.value(i));
    }
    return texts;
}

QString changedFields(const QStringList &fields, const QStringList &before, const QStringList &after,
                      QString *beforeText, QString *afterText)
{
    QStringList was, now, changes;
    for (int i = 0; i < fields.size() && i < before.size() && i < after.size(); ++i) {
        if (before.at(i) == after.at(i))
            continue;
        was << fields.at(i) + QStringLiteral("：") + before.at(i);
        now << fields.at(i) + QStringLiteral("：") + after.at(i);
        changes << fields.at(i) + QStringLiteral("：") + before.at(i) + QStringLiteral(" → ") + after.at(i);
    }
    if (beforeText)
        *beforeText = was.join(QStringLiteral("；"));
    if (afterText)
        *afterText = now.join(QStringLiteral("；"));
    return changes.join(QStringLiteral("；"));
}

QSqlQuery entries(const Filter &filter)
{
    // Newest first: the index on the time gives the order, so the first rows
    // come at once however long the trail; the list reads the rest as it scrolls.
    QString sql = QStringLiteral("select 时间, 操作员, 姓名, 操作, 货单号码, 修改前, 修改后 from 操作日志"
                                 " where 时间 >= ? and 时间 < ?");
    QVariantList values = {Values::dateText(filter.from), Values::dateText(filter.to.addDays(1))};
    if (!filter.who.isEmpty()) {
        sql += QStringLiteral(" and (操作员 = ? or 姓名 = ?)");
        values << filter.who << filter.who;
    }
    if (!filter.action.isEmpty()) {
        sql += QStringLiteral(" and 操作 = ?");
        values << filter.action;
    }
    if (!filter.waybill.isEmpty()) {
        sql += QStringLiteral(" and 货单号码 = ?");
        values << filter.waybill;
    }
    sql += QStringLiteral(" order by 时间 desc, id desc");
    return AdoQuery::read(DM1->ADOConnection1, sql, values, false);
}

QStringList operatorsInTrail()
{
    QStringList names;
    try {
        QSqlQuery q = AdoQuery::read(DM1->ADOConnection1,
                                     QStringLiteral("select distinct 操作员 from 操作日志 where 操作员 <> '' order by 1"));
        while (q.next())
            names << q.value(0).toString();
    } catch (const DbError &) {
        names.clear();
    }
    return names;
}

}
