/*
 * Reads from the ledger the waybills that a payment statement is matched against, and stores for
 * each carrier the statement column titles it last used. Each lookup has two paths, chosen by
 * isServerConnection. On the file, one prepared statement is rebound and run once per value. On
 * the server, values go in chunks of kChunk as one array parameter, and rows are put back into the
 * caller's order by array position or by id. Finder keeps its three prepared statements in State
 * for its whole life. On the file it also opens a transaction in its constructor that its
 * destructor commits, so it must outlive the lookups it groups.
 */
#include "core/ledger/statementlookups.h"
#include "core/db/enginehandle.h"

#include "core/db/dberror.h"
#include "core/db/ledgerstatement.h"
#include "core/db/values.h"

#include <QSqlDriver>
#include <sqlite3.h>

#include <algorithm>
#include <unordered_map>

namespace StatementLookups {

namespace {

// Whether the ledger has the table of remembered column titles: a ledger file
// opened from an older version of the program may not have it yet; the
// server's always has.
bool hasTitlesTable(const QSqlDatabase &db)
{
    // Only a file ledger has sqlite_master, so the server skips the check.
    if (isServerConnection(db))
        return true;
    // Any row at all means the table exists; nothing in the row is read.
    LedgerStatement exists(db, "select 1 from sqlite_master where type='table' and name='对账单列'");
    return exists.next();
}

// On the server the lookups go as arrays of this many values, one statement
// each: over a shop's network a round trip costs as much as hundreds of
// lookups in the index, and arrays this long still read by the index, value
// after value. On the file a prepared lookup per value is the cheapest.
constexpr size_t kChunk = 5000;

// Writes ids[from, to) as an array literal, e.g. ids {7, 12, 30} with from 0 and to 2 gives
// "{7,12}"; an empty range gives "{}". The caller keeps to within ids.size().
QByteArray idArray(const std::vector<qint64> &ids, size_t from, size_t to)
{
    QByteArray out = "{";
    for (size_t k = from; k < to; ++k) {
        if (k > from)
            out += ',';
        out += QByteArray::number(ids[k]);
    }
    return out + '}';
}

// What byNumbers reads of a waybill, from the column `at` of the row on.
#define WAYBILL_COLUMNS "id, 货单号码, 物流公司, 代收金额, 发货日期, 客户名称, 退货标志, 结款标志, 结款日期, 结款说明, 退货日期, 退货原因"
// Reads the twelve columns in WAYBILL_COLUMNS order starting at `at`. The server query puts the
// array position first, so byNumbers passes 1 there and 0 on the file. amountKnown records NULL
// apart from whatever number real returns.
LedgerWaybill waybillAt(const LedgerStatement &s, int at)
{
    LedgerWaybill w;
    w.id = s.int64(at);
    w.number = s.text(at + 1);
    w.carrier = s.text(at + 2);
    w.amountKnown = !s.isNull(at + 3);
    w.amount = s.real(at + 3);
    w.shipDate = s.text(at + 4);
    w.customer = s.text(at + 5);
    w.returned = s.int64(at + 6) != 0;
    w.settled = s.int64(at + 7) != 0;
    w.settledOn = s.text(at + 8);
    w.settleNote = s.text(at + 9);
    w.returnedOn = s.text(at + 10);
    w.returnReason = s.text(at + 11);
    return w;
}

// What byIds reads of a waybill, the id first.
#define BRIEF_COLUMNS "id, 货单号码, 物流公司, 代收金额, 发货日期, 客户名称"
// Fills only the six BRIEF_COLUMNS; the return and settlement fields keep their defaults of false
// and empty.
LedgerWaybill briefAt(const LedgerStatement &s)
{
    LedgerWaybill w;
    w.id = s.int64(0);
    w.number = s.text(1);
    w.carrier = s.text(2);
    w.amountKnown = !s.isNull(3);
    w.amount = s.real(3);
    w.shipDate = s.text(4);
    w.customer = s.text(5);
    return w;
}

}

// The SQL for each statement is chosen once by engine, so each Finder call only resets, rebinds
// and steps. On the server, `with ordinality` numbers the array elements from 1, and byNumbers
// uses that number as each row's place.
struct Finder::State {
    explicit State(const QSqlDatabase &db)
        : server(isServerConnection(db)),
          // On the server the numbers come back with their place in the array,
          // compared by the server itself as its unique index compares them.
          byNumber(db, server ? "select t.i, " WAYBILL_COLUMNS " from unnest(cast(? as citext[])) with ordinality "
                                "as t(n, i) join 单据 on 货单号码 = t.n"
                              : "select " WAYBILL_COLUMNS " from 单据 where 货单号码=?"),
          byId(db, server ? "select " BRIEF_COLUMNS " from 单据 where id = any(cast(? as bigint[]))"
                          : "select " BRIEF_COLUMNS " from 单据 where id=?"),
          outstanding(db, "select id from 单据 where 物流公司=? and 退货标志=0 and 结款标志=0 and 发货日期<=? "
                          "order by 发货日期")
    {
        // The server needs no read transaction around its lookups.
        if (server)
            return;
        // A transaction is begun only when the connection is in autocommit, i.e. no caller
        // transaction is open. Inside a caller's transaction Finder begins and commits nothing,
        // and a null handle skips this step too.
        file = fileHandle(db);
        if (file && sqlite3_get_autocommit(file) != 0) {
            if (sqlite3_exec(file, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
                throw DbError::fromFile(sqlite3_extended_errcode(file), QString::fromUtf8(sqlite3_errmsg(file)));
            ownTransaction = true;
        }
    }
    ~State()
    {
        // Commits only the transaction this State began; it holds only reads, so committing just
        // ends the read.
        if (ownTransaction)
            sqlite3_exec(file, "COMMIT", nullptr, nullptr, nullptr);
    }
    bool server;
    LedgerStatement byNumber, byId, outstanding;
    sqlite3 *file = nullptr;
    bool ownTransaction = false;
};

Finder::Finder(const QSqlDatabase &db) : d(std::make_unique<State>(db)) {}
Finder::~Finder() = default;

std::vector<std::optional<LedgerWaybill>> Finder::byNumbers(const QStringList &numbers)
{
    // One slot per number in the given order; a slot stays empty where no waybill matches.
    std::vector<std::optional<LedgerWaybill>> out(size_t(numbers.size()));
    LedgerStatement &s = d->byNumber;
    if (!d->server) {
        for (size_t k = 0; k < out.size(); ++k) {
            // Reset before each bind so the same prepared statement runs again with the next
            // value.
            s.reset();
            s.bind(1, numbers.at(qsizetype(k)));
            if (s.next())
                out[k] = waybillAt(s, 0);
        }
        s.reset();
        return out;
    }
    // Example: 12000 numbers go as three statements of 5000, 5000 and 2000.
    for (qsizetype from = 0; from < numbers.size(); from += qsizetype(kChunk)) {
        const QStringList chunk = numbers.mid(from, qsizetype(kChunk));
        s.reset();
        s.bind(1, serverTextArray(chunk));
        while (s.next()) {
            // The position is 1-based within the chunk; for the chunk starting at 5000, position 3
            // fills out[5002]. A position outside the chunk is ignored.
            const qint64 at = s.int64(0);  // from 1
            if (at >= 1 && at <= chunk.size())
                out[size_t(from + at - 1)] = waybillAt(s, 1);
        }
    }
    s.reset();
    return out;
}

std::vector<std::optional<LedgerWaybill>> Finder::byIds(const std::vector<qint64> &ids)
{
    std::vector<std::optional<LedgerWaybill>> out(ids.size());
    LedgerStatement &s = d->byId;
    if (!d->server) {
        for (size_t k = 0; k < ids.size(); ++k) {
            s.reset();
            s.bind(1, ids[k]);
            if (s.next())
                out[k] = briefAt(s);
        }
        s.reset();
        return out;
    }
    // Server rows come back in no set order, so they are collected by id and placed afterwards; an
    // id given twice gets the same waybill in both of its slots.
    std::unordered_map<qint64, LedgerWaybill> found;
    for (size_t from = 0; from < ids.size(); from += kChunk) {
        s.reset();
        s.bind(1, idArray(ids, from, std::min(ids.size(), from + kChunk)));
        while (s.next()) {
            LedgerWaybill w = briefAt(s);
            found.emplace(w.id, std::move(w));
        }
    }
    s.reset();
    for (size_t k = 0; k < ids.size(); ++k)
        if (const auto it = found.find(ids[k]); it != found.end())
            out[k] = it->second;
    return out;
}

// Outstanding means 退货标志=0 and 结款标志=0 with 发货日期 on or before the cut-off. The cut-off is bound as
// date text, so the comparison is made on the stored date text.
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

// Uses the same two paths as Finder, but with statements prepared for each call; nothing here
// opens a transaction.
std::vector<std::optional<AmountAndCarrier>> amountsAndCarriers(const QSqlDatabase &db, const std::vector<qint64> &ids)
{
    std::vector<std::optional<AmountAndCarrier>> out(ids.size());
    if (!isServerConnection(db)) {
        LedgerStatement read(db, "select 代收金额, 物流公司 from 单据 where id=?");
        for (size_t k = 0; k < ids.size(); ++k) {
            read.reset();
            read.bind(1, ids[k]);
            if (read.next())
                out[k] = AmountAndCarrier{!read.isNull(0), read.real(0), read.text(1)};
        }
        return out;
    }
    LedgerStatement read(db, "select id, 代收金额, 物流公司 from 单据 where id = any(cast(? as bigint[]))");
    std::unordered_map<qint64, AmountAndCarrier> found;
    found.reserve(ids.size());
    for (size_t from = 0; from < ids.size(); from += kChunk) {
        read.reset();
        read.bind(1, idArray(ids, from, std::min(ids.size(), from + kChunk)));
        while (read.next())
            found.emplace(read.int64(0), AmountAndCarrier{!read.isNull(1), read.real(1), read.text(2)});
    }
    for (size_t k = 0; k < ids.size(); ++k)
        if (const auto it = found.find(ids[k]); it != found.end())
            out[k] = it->second;
    return out;
}

std::optional<Titles> rememberedTitles(const QSqlDatabase &db, const QString &carrier)
{
    // Without the table, an older file ledger reports no remembered titles, and rememberTitles
    // writes nothing.
    if (!hasTitlesTable(db))
        return std::nullopt;
    LedgerStatement read(db, "select 单号列, 金额列, 手续费列, 日期列 from 对账单列 where 物流公司=?");
    read.bind(1, carrier);
    if (!read.next())
        return std::nullopt;
    Titles out;
    // Select columns 0 to 3 fill the four titles in number, amount, fee, date order.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = read.text(int(i));
    return out;
}

void rememberTitles(const QSqlDatabase &db, const QString &carrier, const Titles &titles)
{
    if (!hasTitlesTable(db))
        return;
    // An upsert keyed on 物流公司: a carrier's first save inserts a row, and later saves overwrite all
    // four titles.
    LedgerStatement write(db, "insert into 对账单列(物流公司, 单号列, 金额列, 手续费列, 日期列) values(?,?,?,?,?) "
                              "on conflict(物流公司) do update set 单号列=excluded.单号列, 金额列=excluded.金额列, "
                              "手续费列=excluded.手续费列, 日期列=excluded.日期列");
    write.bind(1, carrier);
    // The titles go to parameters 2 to 5, after the carrier at 1.
    for (size_t i = 0; i < titles.size(); ++i)
        write.bind(int(i) + 2, titles[i]);
    write.run();
}

}
