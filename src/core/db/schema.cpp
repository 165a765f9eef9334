#include "core/db/schema.h"

#include "core/db/customerkeys.h"
#include "core/db/dberror.h"

#include <QSqlError>
#include <QRegularExpression>
#include <QSqlQuery>

#include <algorithm>
#include <iterator>

namespace {

// Dates are stored as yyyy-MM-dd text; the check keeps anything else out. The
// engine's date() alone takes any day up to 31 ("2008-02-30"); moved by no days
// it becomes the real date, which a day that does not exist is not.
#define DATE_COLUMN(name) name " TEXT COLLATE NOCASE CHECK (" name " IS NULL OR " name " IS date(" name ", '+0 days'))"
// A flag is 0 or 1, never NULL: a waybill inserted without its flags is neither
// returned nor settled.
#define FLAG_COLUMN(name) name " INTEGER NOT NULL DEFAULT 0 CHECK (" name " IN (0, 1))"

const char *const kTables[] = {
    // id identifies a row for the enquiry's result set; AUTOINCREMENT keeps an id
    // from ever being given to another waybill, even after deletions.
    "CREATE TABLE IF NOT EXISTS 单据 ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " 货单号码 TEXT COLLATE NOCASE UNIQUE,"
    " 邮编 TEXT COLLATE NOCASE,"
    " 物流公司 TEXT COLLATE NOCASE,"
    " 客户名称 TEXT COLLATE NOCASE,"
    " 客户地址 TEXT COLLATE NOCASE,"
    " 客户电话 TEXT COLLATE NOCASE,"
    " 代收金额 REAL,"
    " 运费 REAL,"
    " " DATE_COLUMN("发货日期") ","
    " 发货经手人 TEXT COLLATE NOCASE,"
    " 货物名称 TEXT COLLATE NOCASE,"
    " " FLAG_COLUMN("退货标志") ","
    " 退货原因 TEXT COLLATE NOCASE,"
    " " DATE_COLUMN("退货日期") ","
    " 退货经手人 TEXT COLLATE NOCASE,"
    " 退货运费 REAL,"
    " " FLAG_COLUMN("结款标志") ","
    " " DATE_COLUMN("结款日期") ","
    " 结款经手人 TEXT COLLATE NOCASE,"
    " 结款说明 TEXT COLLATE NOCASE"
    ") STRICT",
    // The password is compared by the program itself (the login ignores the case of
    // A-Z, the screen lock and the password change do not), so it keeps binary order.
    "CREATE TABLE IF NOT EXISTS 操作员 ("
    " 操作员 TEXT COLLATE NOCASE UNIQUE,"
    " 姓名 TEXT COLLATE NOCASE,"
    " 密码 TEXT"
    ") STRICT",
    "CREATE TABLE IF NOT EXISTS 权限清单 ("
    " xuhao INTEGER,"
    " bianhao TEXT COLLATE NOCASE,"
    " quanxianming TEXT COLLATE NOCASE"
    ") STRICT",
    "CREATE TABLE IF NOT EXISTS 系统设置 ("
    " 店铺 TEXT,"
    " 背景 TEXT,"
    " 颜色1 TEXT,"
    " 颜色2 TEXT"
    ") STRICT",
};

// Tables added after the first layout: created when a ledger without them is
// opened, so that older ledgers and backups keep opening.
const char *const kAdditions[] = {
    // The trail of changes; its rows are never changed or deleted.
    "CREATE TABLE IF NOT EXISTS 操作日志 ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " 时间 TEXT NOT NULL,"
    " 操作员 TEXT COLLATE NOCASE,"
    " 姓名 TEXT COLLATE NOCASE,"
    " 操作 TEXT COLLATE NOCASE,"
    " 货单号码 TEXT COLLATE NOCASE,"
    " 修改前 TEXT,"
    " 修改后 TEXT"
    ") STRICT",
    "CREATE INDEX IF NOT EXISTS 操作日志_时间 ON 操作日志(时间)",
    "CREATE INDEX IF NOT EXISTS 操作日志_操作 ON 操作日志(操作)",
    "CREATE INDEX IF NOT EXISTS 操作日志_操作员 ON 操作日志(操作员)",
    "CREATE INDEX IF NOT EXISTS 操作日志_货单号码 ON 操作日志(货单号码)",
    "CREATE TRIGGER IF NOT EXISTS 操作日志_不能修改 BEFORE UPDATE ON 操作日志"
    " BEGIN SELECT RAISE(ABORT, '操作日志不能修改'); END",
    "CREATE TRIGGER IF NOT EXISTS 操作日志_不能删除 BEFORE DELETE ON 操作日志"
    " BEGIN SELECT RAISE(ABORT, '操作日志不能删除'); END",
    // The shop's own settings that the first layout had no column for, by name.
    "CREATE TABLE IF NOT EXISTS 参数设置 ("
    " 名称 TEXT COLLATE NOCASE PRIMARY KEY,"
    " 值 TEXT"
    ") STRICT",
};

// Every column that a lookup, a distinct list or a filter uses.
const char *const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS 单据_邮编 ON 单据(邮编)",
    // A carrier holds a large share of all waybills: its index carries the state,
    // the date and the amounts, so a search by carrier never visits the rows.
    "CREATE INDEX IF NOT EXISTS 单据_物流公司 ON 单据(物流公司, 退货标志, 结款标志, 发货日期, 代收金额, 运费, 退货运费)",
    "CREATE INDEX IF NOT EXISTS 单据_客户名称 ON 单据(客户名称)",
    // The customer's history finds a name written with blanks around it.
    "CREATE INDEX IF NOT EXISTS 单据_客户名称_去空白 ON 单据(" LEDGER_FILE_BARE_NAME " COLLATE NOCASE)",
    "CREATE INDEX IF NOT EXISTS 单据_客户地址 ON 单据(客户地址)",
    "CREATE INDEX IF NOT EXISTS 单据_客户电话 ON 单据(客户电话)",
    // The date range and the state filters carry the three amounts, so the
    // enquiry's footer sums come from the index alone.
    "CREATE INDEX IF NOT EXISTS 单据_发货日期 ON 单据(发货日期, 代收金额, 运费, 退货运费)",
    // Its first two columns also give the outstanding waybills (both flags
    // false) by date, for settlement.
    "CREATE INDEX IF NOT EXISTS 单据_状态 ON 单据(退货标志, 结款标志, 发货日期, 代收金额, 运费, 退货运费)",
    // The goods' distinct list, and a good's shipments and returns in a range of
    // ship dates (the analysis of refusals).
    "CREATE INDEX IF NOT EXISTS 单据_货物名称_日期 ON 单据(货物名称, 发货日期, 退货标志)",
    "CREATE INDEX IF NOT EXISTS 单据_退货原因 ON 单据(退货原因)",
    "CREATE INDEX IF NOT EXISTS 权限清单_编号 ON 权限清单(bianhao, quanxianming)",
};

void exec(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw DbError::fromSql(db, q.lastError(), sql);
}

// The tables added since the four, one statement each, counted by the ledger's
// user_version: a ledger holding the first n has user_version n. New ones go
// at the end, never in between. A statement may have a step in C++ after it,
// in the same transaction (filling a column it added).
struct Addition {
    const char *sql;
    void (*then)(const QSqlDatabase &) = nullptr;
};

const Addition kVersionedAdditions[] = {
    // 1: which columns of a carrier's payment statement hold the waybill number,
    // the amount, the fee and the date, by their titles; "" for no column.
    {"CREATE TABLE IF NOT EXISTS 对账单列 ("
     " 物流公司 TEXT COLLATE NOCASE PRIMARY KEY,"
     " 单号列 TEXT NOT NULL DEFAULT '',"
     " 金额列 TEXT NOT NULL DEFAULT '',"
     " 手续费列 TEXT NOT NULL DEFAULT '',"
     " 日期列 TEXT NOT NULL DEFAULT ''"
     ") STRICT"},
    // 2: a waybill's row version, raised by every change of its state or fields:
    // a change made from what a window read (a correction, an undo, a delete)
    // is written only while the row is still at the version that was read.
    {"ALTER TABLE 单据 ADD COLUMN 行版本 INTEGER NOT NULL DEFAULT 0"},
    // 3: the telephone as digits alone (CustomerKeys::phoneNumber), written with
    // every 客户电话: the customer's history finds "0086-138-0013-8000" when
    // "138 0013 8000" is typed. The waybills already there get it now.
    {"ALTER TABLE 单据 ADD COLUMN 电话号码 TEXT", CustomerKeys::fillPhoneNumbers},
    // 4: its index, made once the column is filled (no index to keep up while
    // a million rows are written).
    {"CREATE INDEX IF NOT EXISTS 单据_电话号码 ON 单据(电话号码)"},
};

int userVersion(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        throw DbError::fromSql(db, q.lastError(), QStringLiteral("PRAGMA user_version"));
    return q.value(0).toInt();
}

// The table's columns, in lower case (the engine's names ignore the case of
// A-Z); the primary key's name is put in *key.
QStringList columnsOf(QSqlDatabase db, const QString &table, QString *key = nullptr)
{
    QSqlQuery q(db);
    QStringList names;
    if (!q.exec(QStringLiteral("SELECT name, pk FROM pragma_table_info('%1')").arg(table)))
        throw DbError::fromSql(db, q.lastError(), QStringLiteral("pragma_table_info"));
    int keys = 0;
    while (q.next()) {
        names << q.value(0).toString().toLower();
        if (q.value(1).toInt() > 0) {
            ++keys;
            if (key)
                *key = q.value(0).toString().toLower();
        }
    }
    if (key && keys != 1)
        key->clear();
    return names;
}

// Makes the additions from the ledger's version on; inside the caller's transaction.
void addFrom(QSqlDatabase db, int version)
{
    const int count = int(std::size(kVersionedAdditions));
    // A column added is only added where it is missing (a ledger whose
    // user_version was set back by another program keeps what it holds).
    static const QRegularExpression addColumn(QStringLiteral("^ALTER TABLE (\\S+) ADD COLUMN (\\S+) "));
    for (int v = std::max(version, 0); v < count; ++v) {
        const Addition &addition = kVersionedAdditions[v];
        const QString sql = QString::fromUtf8(addition.sql);
        const QRegularExpressionMatch m = addColumn.match(sql);
        if (!m.hasMatch() || !columnsOf(db, m.captured(1)).contains(m.captured(2).toLower()))
            exec(db, sql);
        if (addition.then)
            addition.then(db);
    }
    if (version < count)
        exec(db, QStringLiteral("PRAGMA user_version = %1").arg(count));
}

}

namespace Schema {

int additionCount() { return int(std::size(kVersionedAdditions)); }

void ensureAdditions(QSqlDatabase db)
{
    // The version sits in the file's header: reading it costs no page of the tables.
    if (userVersion(db) >= additionCount())
        return;
    exec(db, QStringLiteral("BEGIN IMMEDIATE"));
    try {
        addFrom(db, userVersion(db));
        exec(db, QStringLiteral("COMMIT"));
    } catch (...) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

const QStringList &waybillFields()
{
    static const QStringList fields = {
        QStringLiteral("货单号码"), QStringLiteral("邮编"),     QStringLiteral("物流公司"),
        QStringLiteral("客户名称"), QStringLiteral("客户地址"), QStringLiteral("客户电话"),
        QStringLiteral("代收金额"), QStringLiteral("运费"),     QStringLiteral("发货日期"),
        QStringLiteral("发货经手人"), QStringLiteral("货物名称"), QStringLiteral("退货标志"),
        QStringLiteral("退货原因"), QStringLiteral("退货日期"), QStringLiteral("退货经手人"),
        QStringLiteral("退货运费"), QStringLiteral("结款标志"), QStringLiteral("结款日期"),
        QStringLiteral("结款经手人"), QStringLiteral("结款说明")};
    return fields;
}

const QStringList &seedStatements()
{
    static const QStringList seeds = {
        QStringLiteral("insert into 操作员(\"操作员\",\"姓名\")values('0001','系统管理员')"),
        QStringLiteral("insert into 系统设置(\"颜色1\",\"颜色2\",\"店铺\")values('65535','16744576','Quorvel软件工作室')"),
    };
    return seeds;
}

void emptyAndSeed(QSqlDatabase db)
{
    const QStringList &seeds = seedStatements();
    for (const QString &sql : {QStringLiteral("delete from 操作员"), QStringLiteral("delete from 单据"), seeds.at(0),
                               QStringLiteral("delete from 系统设置"), seeds.at(1), QStringLiteral("delete from 权限清单")})
        exec(db, sql);
}

void create(QSqlDatabase db)
{
    exec(db, QStringLiteral("BEGIN IMMEDIATE"));
    try {
        for (const char *sql : kTables)
            exec(db, QString::fromUtf8(sql));
        for (const char *sql : kIndexes)
            exec(db, QString::fromUtf8(sql));
        for (const char *sql : kAdditions)
            exec(db, QString::fromUtf8(sql));
        for (const QString &sql : seedStatements())
            exec(db, sql);
        addFrom(db, 0);
        exec(db, QStringLiteral("COMMIT"));
    } catch (...) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

bool isLedger(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                               "('单据', '操作员', '权限清单', '系统设置')")))
        return false;
    return q.next() && q.value(0).toInt() == 4;
}

namespace {
struct TableColumns {
    const char *table;
    QStringList columns;
};

const QList<TableColumns> &neededColumns()
{
    static const QList<TableColumns> tables = {
        {"单据", QStringList{QStringLiteral("id")} + waybillFields()},
        {"操作员", {QStringLiteral("操作员"), QStringLiteral("姓名"), QStringLiteral("密码")}},
        {"权限清单", {QStringLiteral("xuhao"), QStringLiteral("bianhao"), QStringLiteral("quanxianming")}},
        {"系统设置", {QStringLiteral("店铺"), QStringLiteral("背景"), QStringLiteral("颜色1"), QStringLiteral("颜色2")}},
    };
    return tables;
}

}

LayoutCheck checkLayout(QSqlDatabase db)
{
    LayoutCheck check;
    bool onlyId = false;
    for (const TableColumns &t : neededColumns()) {
        const QString table = QString::fromUtf8(t.table);
        QString key;
        const QStringList present = columnsOf(db, table, &key);
        for (const QString &c : t.columns) {
            // id is the row's never-reused key; a column of that name that is not
            // the key is no id.
            const bool there = c == QLatin1String("id") ? key == QLatin1String("id") && present.contains(c)
                                                        : present.contains(c.toLower());
            if (!there)
                check.missing << table + QLatin1Char('.') + c;
        }
    }
    onlyId = check.missing == QStringList{QStringLiteral("单据.id")};
    if (check.missing.isEmpty())
        check.layout = Layout::Current;
    else if (onlyId && !columnsOf(db, QStringLiteral("单据")).contains(QStringLiteral("id")))
        check.layout = Layout::Convertible;
    return check;
}

void bringUpToDate(QSqlDatabase db)
{
    if (checkLayout(db).layout != Layout::Convertible)
        return;
    QStringList copied;
    for (const QString &f : waybillFields()) {
        copied << (f.endsWith(QStringLiteral("标志")) ? QStringLiteral("coalesce(%1, 0)").arg(f) : f);
    }
    exec(db, QStringLiteral("BEGIN IMMEDIATE"));
    try {
        // The old table goes with its indexes, whose names the new ones take.
        exec(db, QStringLiteral("ALTER TABLE 单据 RENAME TO 单据_转换前"));
        exec(db, QString::fromUtf8(kTables[0]));
        exec(db, QStringLiteral("INSERT INTO 单据(%1) SELECT %2 FROM 单据_转换前 ORDER BY rowid")
                     .arg(waybillFields().join(QLatin1Char(',')), copied.join(QLatin1Char(','))));
        exec(db, QStringLiteral("DROP TABLE 单据_转换前"));
        for (const char *sql : kIndexes)
            exec(db, QString::fromUtf8(sql));
        exec(db, QStringLiteral("COMMIT"));
    } catch (...) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

void ensureIndexes(QSqlDatabase db)
{
    for (const char *sql : kIndexes)
        exec(db, QString::fromUtf8(sql));
    for (const char *sql : kAdditions)
        exec(db, QString::fromUtf8(sql));
    // Earlier ledgers kept the outstanding waybills in an index of their own,
    // which 单据_状态 already serves; it only slowed every write.
    exec(db, QStringLiteral("DROP INDEX IF EXISTS 单据_未结"));
    // 单据_货物名称_日期 begins with the goods: their index alone is served by it.
    exec(db, QStringLiteral("DROP INDEX IF EXISTS 单据_货物名称"));
}

}
