/*
 * Writes and reads the trail of 操作日志. Each writer builds one row from the session's operator and a
 * timestamp of today's date from the date seam plus the clock's time, binding all seven values as
 * text. The describers (waybillText, waybillTextById, operatorText, fieldTexts, changedFields)
 * turn ledger rows into the readable "名称：值" text joined with "；" that the rows hold. changeWaybill
 * ties these together: inside one Transaction it reads the kept fields, runs the change and
 * records the entry. entries, listTitles and exportSource serve the log window: the first fills a
 * LedgerRowsModel and the last exports what that model has read.
 */
#include "core/ledger/audittrail.h"

#include "core/db/ledgerrows.h"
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
const QString InsertSql = QStringLiteral(
    "insert into 操作日志(时间, 操作员, 姓名, 操作, 货单号码, 修改前, 修改后) values(?, ?, ?, ?, ?, ?, ?)");

// The stamp is "yyyy-MM-dd HH:mm:ss", fixed width, so comparing stamps as text orders them by
// time; entries relies on that for its range and sort.
QVariantList rowValues(const Session &who, const Entry &entry)
{
    const QString when = Values::dateText(Today::date()) + QLatin1Char(' ')
                         + QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    return {when, who.operatorNumber, who.operatorName, entry.action, entry.waybill, entry.before, entry.after};
}

// Placeholders are numbered from 1, so value i goes to i + 1. A null QVariant becomes an empty
// string here, never NULL.
void write(LedgerStatement &s, const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i)
        s.bind(i + 1, values.at(i).toString());
    s.run();
}

}

void record(LedgerConnection &ledger, const Entry &entry)
{
    LedgerStatement s(ledger, InsertSql);
    write(s, rowValues(ledger.session(), entry));
}

void record(const QSqlDatabase &db, const Session &who, const Entry &entry)
{
    LedgerStatement s(db, InsertSql.toUtf8());
    write(s, rowValues(who, entry));
}

// Like waybillText but picks the row by id, and can also return its number through `number`, which
// is left untouched when no row has that id. With no row the result is "".
QString waybillTextById(LedgerConnection &ledger, qint64 id, QString *number)
{
    const QStringList &fields = Schema::waybillFields();
    LedgerStatement s(ledger, QStringLiteral("select %1 from 单据 where id = ?").arg(fields.join(QLatin1Char(','))));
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

int changeWaybill(LedgerConnection &ledger, const QString &action, const QString &statement, const QString &number,
                  const QVariantList &values, const QStringList &keptFields, const QString &afterText)
{
    // The transaction opens before the fields are read, so the "before" text and the change see
    // the same row; if the statement or the record throws, the destructor rolls both back.
    Transaction t(ledger);
    const QStringList was = fieldTexts(ledger, number, keptFields);
    const int changed = int(LedgerStatement::exec(ledger, statement, values));
    if (changed > 0) {
        QStringList before;
        // Fields with no text are left out of "before"; a missing waybill gives an empty `was`,
        // and the bound on was.size() keeps that within range.
        for (int i = 0; i < keptFields.size() && i < was.size(); ++i)
            if (!was.at(i).isEmpty())
                before << keptFields.at(i) + QStringLiteral("：") + was.at(i);
        record(ledger, Entry{action, number, before.join(QStringLiteral("；")), afterText});
    }
    t.commit();
    return changed;
}

QString waybillText(LedgerConnection &ledger, const QString &number)
{
    const QStringList &fields = Schema::waybillFields();
    LedgerStatement q(ledger, QStringLiteral("select %1 from 单据 where 货单号码 = ?").arg(fields.join(QLatin1Char(','))));
    q.bind(1, number);
    if (!q.next())
        return {};
    QStringList parts;
    for (int i = 0; i < fields.size(); ++i) {
        const QString text = q.text(i);
        if (!text.isEmpty())
            parts << fields.at(i) + QStringLiteral("：") + text;
    }
    return parts.join(QStringLiteral("；"));
}

QString operatorText(LedgerConnection &ledger, const QString &number)
{
    LedgerStatement q(ledger, QStringLiteral("select 操作员, 姓名 from 操作员 where 操作员 = ?"));
    q.bind(1, number);
    if (!q.next())
        return {};
    QString text = QStringLiteral("操作员：%1；姓名：%2").arg(q.text(0), q.text(1));
    // Grants come in their xuhao order and are joined with "、"; an operator without any shows "无".
    LedgerStatement grants(ledger, QStringLiteral("select quanxianming from 权限清单 where bianhao = ? order by xuhao"));
    grants.bind(1, number);
    QStringList names;
    while (grants.next())
        names << grants.text(0);
    text += QStringLiteral("；权限：") + (names.isEmpty() ? QStringLiteral("无") : names.join(QStringLiteral("、")));
    return text;
}

QStringList fieldTexts(LedgerConnection &ledger, const QString &number, const QStringList &fields)
{
    // An empty field list would make the select invalid, so it is answered at once with no query.
    if (fields.isEmpty())
        return {};
    LedgerStatement q(ledger, QStringLiteral("select %1 from 单据 where 货单号码 = ?").arg(fields.join(QLatin1Char(','))));
    q.bind(1, number);
    QStringList texts;
    if (q.next()) {
        for (int i = 0; i < fields.size(); ++i)
            texts << q.text(i);
    }
    return texts;
}

// Fields are compared by position over the shortest of the three lists. With before {"12.5", "甲"}
// and after {"15", "甲"} for fields {代收金额, 收货人}, the result is "代收金额：12.5 → 15", with beforeText
// "代收金额：12.5" and afterText "代收金额：15". Both out-texts are "" when nothing differs.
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

void entries(LedgerConnection &ledger, const Filter &filter, LedgerRowsModel &into)
{
    // Newest first: the index on the time gives the order, so the first rows
    // come at once however long the trail; the list reads the rest as it scrolls.
    QString sql = QStringLiteral("select 时间, 操作员, 姓名, 操作, 货单号码, 修改前, 修改后 from 操作日志"
                                 " where 时间 >= ? and 时间 < ?");
    // The upper bound is the day after `to` as "yyyy-MM-dd" with "<": every stamp of `to` begins
    // with that day's text and sorts below the next day's bare date, so the whole last day is
    // included.
    QVariantList values = {Values::dateText(filter.from), Values::dateText(filter.to.addDays(1))};
    if (!filter.who.isEmpty()) {
        // One filter text matches either the operator's number or his name, so it is bound twice.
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
    // id breaks ties between entries stamped in the same second, newest first.
    sql += QStringLiteral(" order by 时间 desc, id desc");
    auto s = std::make_unique<LedgerStatement>(ledger, sql);
    s->bindAll(values);
    into.show(std::move(s));
}

QStringList operatorsInTrail(LedgerConnection &ledger)
{
    QStringList names;
    try {
        // The empty operator is left out, so the filter's list offers only named operators.
        LedgerStatement q(ledger, QStringLiteral("select distinct 操作员 from 操作日志 where 操作员 <> '' order by 1"));
        while (q.next())
            names << q.text(0);
    } catch (const DbError &) {
        names.clear();
    }
    return names;
}

const QStringList &listTitles()
{
    static const QStringList titles = {QStringLiteral("时间"),     QStringLiteral("操作员"), QStringLiteral("姓名"),
                                       QStringLiteral("操作"),     QStringLiteral("货单号码"),
                                       QStringLiteral("修改前"),   QStringLiteral("修改后")};
    return titles;
}

std::unique_ptr<ExportRowSource> exportSource(LedgerRowsModel &listed)
{
    const QStringList &titles = listTitles();
    return std::make_unique<ExportFunctionSource>(
        titles, listed.rowCount(),
        [&listed, &titles](int i, ExportRow &out) {
            out.resize(titles.size());
            for (int c = 0; c < titles.size(); ++c)
                out[c] = ExportCell{listed.index(i, c).data().toString(), false};
        },
        ExportRow{}, QStringLiteral("操作日志"));
}

}
