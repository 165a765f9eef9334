#include "core/db/customerkeys.h"

#include "core/db/dberror.h"
#include "core/db/enginehandle.h"
#include "core/db/ledgerstatement.h"

#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <sqlite3.h>

#include <vector>

namespace CustomerKeys {

QString phoneNumber(QStringView phone)
{
    QString digits;
    digits.reserve(phone.size());
    for (const QChar c : phone) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            digits += c;
        else if (u >= u'０' && u <= u'９')
            digits += QChar(char16_t(u'0' + (u - u'０')));
    }
    // A mobile number is 11 digits beginning with 1; in front of it 86 or 0086
    // can only be the country code.
    const auto mobileAfter = [&digits](qsizetype prefix) {
        return digits.size() == prefix + 11 && digits.at(prefix) == QLatin1Char('1');
    };
    if (digits.startsWith(QLatin1String("0086")) && mobileAfter(4))
        return digits.mid(4);
    if (digits.startsWith(QLatin1String("86")) && mobileAfter(2))
        return digits.mid(2);
    return digits;
}

QString bareName(const QString &name)
{
    static const QString blanks = QString::fromUtf8(LEDGER_NAME_BLANKS);
    qsizetype from = 0, to = name.size();
    while (from < to && blanks.contains(name.at(from)))
        ++from;
    while (to > from && blanks.contains(name.at(to - 1)))
        --to;
    return name.mid(from, to - from);
}

namespace {

void exec(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw DbError::fromSql(db, q.lastError(), sql);
}

// phoneNumber() as a function of the embedded engine, for the one statement
// that fills the file's waybills.
void phoneNumberOfValue(sqlite3_context *context, int, sqlite3_value **values)
{
    const void *text = sqlite3_value_text16(values[0]);
    const QString number =
        text ? phoneNumber(QStringView(static_cast<const char16_t *>(text), sqlite3_value_bytes16(values[0]) / 2))
             : QString();
    if (number.isEmpty())
        sqlite3_result_text(context, "", 0, SQLITE_STATIC);  // no digit: "", not NULL (NULL is "not filled yet")
    else
        sqlite3_result_text16(context, number.utf16(), int(number.size() * 2), SQLITE_TRANSIENT);
}

void fillFile(const QSqlDatabase &db)
{
    sqlite3 *handle = fileHandle(db);
    if (!handle)
        throw DbError(QStringLiteral("没有连接到数据库。"));
    const char *const name = "ledger_phone_number";
    if (sqlite3_create_function_v2(handle, name, 1, SQLITE_UTF16 | SQLITE_DETERMINISTIC, nullptr, phoneNumberOfValue,
                                   nullptr, nullptr, nullptr)
        != SQLITE_OK)
        throw DbError::fromFile(sqlite3_extended_errcode(handle), QString::fromUtf8(sqlite3_errmsg(handle)));
    // Only for this statement: the ledger's schema never names the function,
    // so any other program can still read and write the file.
    const auto unregister = qScopeGuard([handle, name] {
        sqlite3_create_function_v2(handle, name, 1, SQLITE_UTF16, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    exec(db, QStringLiteral("UPDATE 单据 SET 电话号码 = ledger_phone_number(客户电话) WHERE 电话号码 IS NULL"));
}

void fillServer(const QSqlDatabase &db)
{
    // Customers come back: a telephone is normalised once for all its waybills.
    std::vector<QByteArray> phones;
    bool withoutPhone = false;
    {
        LedgerStatement q(db, "SELECT DISTINCT \"客户电话\" FROM \"单据\" WHERE \"电话号码\" IS NULL");
        while (q.next()) {
            if (q.isNull(0))
                withoutPhone = true;
            else
                phones.push_back(q.utf8(0));
        }
    }
    if (withoutPhone)
        exec(db, QStringLiteral("UPDATE \"单据\" SET \"电话号码\" = '' WHERE \"电话号码\" IS NULL AND \"客户电话\" IS NULL"));
    if (phones.empty())
        return;
    // The same type as 客户电话, so that the join compares as the column does.
    exec(db, QStringLiteral("CREATE TEMP TABLE \"电话号码填写\" (\"客户电话\" citext COLLATE \"C\", \"电话号码\" text)"));
    const auto drop = qScopeGuard([&db] { QSqlQuery(db).exec(QStringLiteral("DROP TABLE IF EXISTS \"电话号码填写\"")); });
    {
        ServerRowWriter writer(db, "电话号码填写", {"客户电话", "电话号码"});
        for (const QByteArray &phone : phones) {
            writer.add(std::string_view(phone.constData(), size_t(phone.size())));
            const QByteArray number = phoneNumber(QString::fromUtf8(phone)).toUtf8();
            writer.add(std::string_view(number.constData(), size_t(number.size())));
            writer.endRow();
        }
        writer.finish();
    }
    exec(db, QStringLiteral("ANALYZE \"电话号码填写\""));
    exec(db, QStringLiteral("UPDATE \"单据\" d SET \"电话号码\" = t.\"电话号码\" FROM \"电话号码填写\" t"
                            " WHERE d.\"电话号码\" IS NULL AND d.\"客户电话\" = t.\"客户电话\""));
}

}

void fillPhoneNumbers(const QSqlDatabase &db)
{
    if (isServerConnection(db))
        fillServer(db);
    else
        fillFile(db);
}

}
