#include "core/ledger/statementlookups.h"
#include "core/db/enginehandle.h"

#include "core/db/dberror.h"
#include "core/db/ledgerstatement.h"
#include "core/db/values.h"

#include <QSqlDriver>
#include <sqlite3.h>

namespace StatementLookups {

namespace {

// Whether the ledger has the table of remembered column titles: a ledger file
// opened from an older version of the program may not have it yet; the
// server's always has.
bool hasTitlesTable(const QSqlDatabase &db)
{
    if (isServerConnection(db))
        return true;
    LedgerStatement exists(db, "select 1 from sqlite_master where type='table' and name='对账单列'");
    return exists.next();
}

}

struct Finder::State {
    explicit State(const QSqlDatabase &db)
        : byNumber(db, "select id, 货单号码, 物流公司, 代收金额, 发货日期, 客户名称, 退货标志, 结款标志, 结款日期, "
                       "结款说明, 退货日期, 退货原因 from 单据 where 货单号码=?"),
          byId(db, "select 货单号码, 物流公司, 代收金额, 发货日期, 客户名称 from 单据 where id=?"),
          outstanding(db, "select id from 单据 where 物流公司=? and 退货标志=0 and 结款标志=0 and 发货日期<=? "
                          "order by 发货日期")
    {
        // The server needs no read transaction for consistent single lookups.
        if (isServerConnection(db))
            return;
        file = fileHandle(db);
        if (file && sqlite3_get_autocommit(file) != 0) {
            if (sqlite3_exec(file, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
                throw DbError::fromFile(sqlite3_extended_errcode(file), QString::fromUtf8(sqlite3_errmsg(file)));
            ownTransaction = true;
        }
    }
    ~State()
    {
        if (ownTransaction)
            sqlite3_exec(file, "COMMIT", nullptr, nullptr, nullptr);
    }
    LedgerStatement byNumber, byId, outstanding;
    sqlite3 *file = nullptr;
    bool ownTransaction = false;
};

Finder::Finder(const QSqlDatabase &db) : d(std::make_unique<State>(db)) {}
Finder::~Finder() = default;

std::optional<LedgerWaybill> Finder::byNumber(const QString &number)
{
    LedgerStatement &s = d->byNumber;
    s.reset();
    s.bind(1, number);
    if (!s.next())
        return std::nullopt;
    LedgerWaybill w;
    w.id = s.int64(0);
    w.number = s.text(1);
    w.carrier = s.text(2);
    w.amountKnown = !s.isNull(3);
    w.amount = s.real(3);
    w.shipDate = s.text(4);
    w.customer = s.text(5);
    w.returned = s.int64(6) != 0;
    w.settled = s.int64(7) != 0;
    w.settledOn = s.text(8);
    w.settleNote = s.text(9);
    w.returnedOn = s.text(10);
    w.returnReason = s.text(11);
    s.reset();
    return w;
}

std::optional<LedgerWaybill> Finder::byId(qint64 id)
{
    LedgerStatement &s = d->byId;
    s.reset();
    s.bind(1, id);
    if (!s.next())
        return std::nullopt;
    LedgerWaybill w;
    w.id = id;
    w.number = s.text(0);
    w.carrier = s.text(1);
    w.amountKnown = !s.isNull(2);
    w.amount = s.real(2);
    w.shipDate = s.text(3);
    w.customer = s.text(4);
    s.reset();
    return w;
}

std::vector<qint64> Finder::outstanding(const QString &carrier, const QDate &cutOff)
{
    LedgerStatement &s = d->outstanding;
    s.reset();
    s.bind(1, carrier);
    s.bind(2, Values::dateText(cutOff));
    std::vector<qint64> ids;
    while (s.next())
        ids.push_back(s.int64(0));
    s.reset();
    return ids;
}

std::vector<std::optional<AmountAndCarrier>> amountsAndCarriers(const QSqlDatabase &db, const std::vector<qint64> &ids)
{
    LedgerStatement read(db, "select 代收金额, 物流公司 from 单据 where id=?");
    std::vector<std::optional<AmountAndCarrier>> out;
    out.reserve(ids.size());
    for (const qint64 id : ids) {
        read.reset();
        read.bind(1, id);
        if (!read.next()) {
            out.emplace_back();
            continue;
        }
        out.emplace_back(AmountAndCarrier{!read.isNull(0), read.real(0), read.text(1)});
    }
    return out;
}

std::optional<Titles> rememberedTitles(const QSqlDatabase &db, const QString &carrier)
{
    if (!hasTitlesTable(db))
        return std::nullopt;
    LedgerStatement read(db, "select 单号列, 金额列, 手续费列, 日期列 from 对账单列 where 物流公司=?");
    read.bind(1, carrier);
    if (!read.next())
        return std::nullopt;
    Titles out;
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = read.text(int(i));
    return out;
}

void rememberTitles(const QSqlDatabase &db, const QString &carrier, const Titles &titles)
{
    if (!hasTitlesTable(db))
        return;
    LedgerStatement write(db, "insert into 对账单列(物流公司, 单号列, 金额列, 手续费列, 日期列) values(?,?,?,?,?) "
                              "on conflict(物流公司) do update set 单号列=excluded.单号列, 金额列=excluded.金额列, "
                              "手续费列=excluded.手续费列, 日期列=excluded.日期列");
    write.bind(1, carrier);
    for (size_t i = 0; i < titles.size(); ++i)
        write.bind(int(i) + 2, titles[i]);
    write.run();
}

}
