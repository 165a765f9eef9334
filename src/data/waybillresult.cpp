#include "data/waybillresult.h"

#include "data/audittrail.h"
#include "data/dberror.h"
#include "data/values.h"

#include <QRegularExpression>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

const int kAmountColumns[3] = {6, 7, 13};  // 代收金额, 运费, 退货运费 in grid order
const int kCacheLimit = 4096;

// Compensated summation: a million amounts add up to what a person adding them
// exactly would get, to the fifteen digits shown. The footer on screen and the
// footer of an export are both made by it, so they agree.
class CompensatedSum {
public:
    void add(double x)
    {
        const double t = m_sum + x;
        m_carry += (std::fabs(m_sum) >= std::fabs(x)) ? (m_sum - t) + x : (x - t) + m_sum;
        m_sum = t;
    }
    double value() const { return m_sum + m_carry; }

private:
    double m_sum = 0, m_carry = 0;
};

// The text with A-Z made a-z: texts the ledger takes for equal (NOCASE) fold to
// the same bytes, in the ledger's order.
std::string foldedAZ(const char *p, size_t len)
{
    std::string s(p, len);
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

bool bindAll(sqlite3_stmt *s, const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        int rc;
        if (v.isNull() || !v.isValid()) {
            rc = sqlite3_bind_null(s, i + 1);
        } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong
                   || v.typeId() == QMetaType::Bool) {
            rc = sqlite3_bind_int64(s, i + 1, v.toLongLong());
        } else if (v.typeId() == QMetaType::Double) {
            rc = sqlite3_bind_double(s, i + 1, v.toDouble());
        } else {
            const QByteArray utf8 = v.toString().toUtf8();
            rc = sqlite3_bind_text(s, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            return false;
    }
    return true;
}

// Case-insensitive (A-Z only) search of needle in haystack, both UTF-8.
// plain: the needle has no letter to fold, so a plain byte search does.
bool containsFolded(const char *hay, int hayLen, const std::string &needleLower, bool plain)
{
    const int n = int(needleLower.size());
    if (n == 0)
        return true;
    if (plain)
        return std::string_view(hay, size_t(hayLen)).find(needleLower) != std::string_view::npos;
    const char first = needleLower[0];
    for (int i = 0; i + n <= hayLen; ++i) {
        char c = hay[i];
        if (c >= 'A' && c <= 'Z')
            c += 32;
        if (c != first)
            continue;
        int k = 1;
        for (; k < n; ++k) {
            char d = hay[i + k];
            if (d >= 'A' && d <= 'Z')
                d += 32;
            if (d != needleLower[size_t(k)])
                break;
        }
        if (k == n)
            return true;
    }
    return false;
}

// Puts ids into entry order (ascending; the ledger gives each new waybill a
// higher id and never reuses one). A scan along an index gives them in that
// index's order; ids of a ledger filled by the program lie close together, so
// a bitmap puts a million of them in order in a few milliseconds.
void inEntryOrder(std::vector<qint64> &ids)
{
    if (std::is_sorted(ids.begin(), ids.end()))
        return;
    const auto [minAt, maxAt] = std::minmax_element(ids.begin(), ids.end());
    const qint64 low = *minAt, high = *maxAt;
    if (high - low >= qint64(ids.size()) * 64 + 4096) {
        std::sort(ids.begin(), ids.end());
        return;
    }
    std::vector<quint64> bits(size_t((high - low) / 64 + 1), 0);
    for (const qint64 id : ids)
        bits[size_t((id - low) / 64)] |= quint64(1) << ((id - low) % 64);
    size_t at = 0;
    for (size_t word = 0; word < bits.size(); ++word)
        for (quint64 w = bits[word]; w; w &= w - 1)
            ids[at++] = low + qint64(word * 64) + __builtin_ctzll(w);
}

}

const QStringList &WaybillResult::columns()
{
    static const QStringList cols = {
        QStringLiteral("客户名称"), QStringLiteral("邮编"),       QStringLiteral("货单号码"),
        QStringLiteral("物流公司"), QStringLiteral("客户地址"),   QStringLiteral("客户电话"),
        QStringLiteral("代收金额"), QStringLiteral("运费"),       QStringLiteral("发货日期"),
        QStringLiteral("货物名称"), QStringLiteral("发货经手人"), QStringLiteral("退货标志"),
        QStringLiteral("退货日期"), QStringLiteral("退货运费"),   QStringLiteral("退货原因"),
        QStringLiteral("退货经手人"), QStringLiteral("结款标志"), QStringLiteral("结款日期"),
        QStringLiteral("结款说明"), QStringLiteral("结款经手人")};
    return cols;
}

bool WaybillResult::isAmountColumn(int column) { return column == 6 || column == 7 || column == 13; }
bool WaybillResult::isFlagColumn(int column) { return column == 11 || column == 16; }
bool WaybillResult::isDateColumn(int column) { return column == 8 || column == 12 || column == 17; }
int WaybillResult::columnIndex(const QString &name) { return int(columns().indexOf(name)); }

WaybillResult::WaybillResult(QObject *parent) : QObject(parent) {}

WaybillResult::~WaybillResult() { finalizeAll(); }

void WaybillResult::finalizeAll()
{
    if (m_fetchRow)
        sqlite3_finalize(m_fetchRow);
    m_fetchRow = nullptr;
}

void WaybillResult::setConnection(sqlite3 *db)
{
    emit aboutToReset();
    finalizeAll();
    m_db = db;
    m_ids.clear();
    m_cache.clear();
    std::fill(std::begin(m_sums), std::end(m_sums), 0.0);
    emit reset(false);
}

sqlite3_stmt *WaybillResult::prepare(const QString &sql)
{
    if (!m_db)
        throw DbError(QStringLiteral("数据库没有打开。"));
    sqlite3_stmt *s = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &s, nullptr) != SQLITE_OK) {
        const QString err = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_finalize(s);
        throw DbError::fromEngineText(err);
    }
    return s;
}

void WaybillResult::finishScan(sqlite3_stmt *s, int rc)
{
    // A scan that stopped on an error (a medium gone, a damaged page) is no end
    // of the data: sums, a sort or a find made of part of it would be wrong.
    const QString err = rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(m_db));
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE)
        throw DbError::fromEngineText(err);
}

void WaybillResult::open(const QString &statement, const QVariantList &values)
{
    load(statement, values, false);
}

void WaybillResult::requery()
{
    if (m_statement.isEmpty())
        return;
    const QString statement = m_statement;
    const QVariantList values = m_values;
    load(statement, values, true);
}

void WaybillResult::load(const QString &statement, const QVariantList &values, bool again)
{
    static const QRegularExpression selectAll(QStringLiteral("^\\s*select\\s+\\*\\s+from\\s+单据"),
                                              QRegularExpression::CaseInsensitiveOption);
    // Read again, the list keeps the user's sort; a new search starts unsorted.
    const QList<SortKey> keys = again ? m_sortKeys : QList<SortKey>();
    emit aboutToReset();
    m_ids.clear();
    m_cache.clear();
    m_found.reset();
    m_sortKeys.clear();
    std::fill(std::begin(m_sums), std::end(m_sums), 0.0);
    struct Done {
        WaybillResult *r;
        bool again;
        ~Done() { emit r->reset(again); }
    } done{this, again};
    m_statement = statement;
    m_values = values;

    const QRegularExpressionMatch m = selectAll.match(statement);
    if (!m.hasMatch())
        throw DbError(QStringLiteral("查询语句必须从单据表中选取全部字段。"));
    const QString scan = QStringLiteral("select id, 代收金额, 运费, 退货运费 from 单据")
                         + statement.mid(m.capturedEnd());
    sqlite3_stmt *s = prepare(scan);
    if (!bindAll(s, values)) {
        sqlite3_finalize(s);
        throw DbError::fromEngineText(QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    int rc;
    m_ids.reserve(1024);
    CompensatedSum sums[3];
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        m_ids.push_back(sqlite3_column_int64(s, 0));
        for (int i = 0; i < 3; ++i)
            sums[i].add(sqlite3_column_double(s, i + 1));
    }
    for (int i = 0; i < 3; ++i)
        m_sums[i] = sums[i].value();
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) {
        m_ids.clear();
        std::fill(std::begin(m_sums), std::end(m_sums), 0.0);
        throw DbError::fromEngineText(QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    m_ids.shrink_to_fit();
    // The engine walks whichever index serves the conditions; unsorted, the
    // list is in the order the waybills were entered.
    inEntryOrder(m_ids);
    if (!keys.isEmpty()) {
        std::vector<qint64> sorted = sortedBy(keys);
        m_ids.swap(sorted);
        m_sortKeys = keys;
    }
}

void WaybillResult::close()
{
    emit aboutToReset();
    m_ids.clear();
    m_ids.shrink_to_fit();
    m_cache.clear();
    m_found.reset();
    std::fill(std::begin(m_sums), std::end(m_sums), 0.0);
    emit reset(false);
}

void WaybillResult::invalidate()
{
    m_cache.clear();
    m_found.reset();
}

int WaybillResult::rowOfId(qint64 id) const
{
    const auto at = std::find(m_ids.begin(), m_ids.end(), id);
    return at == m_ids.end() ? -1 : int(at - m_ids.begin());
}

double WaybillResult::sum(int column) const
{
    for (int i = 0; i < 3; ++i)
        if (kAmountColumns[i] == column)
            return m_sums[i];
    return 0;
}

void WaybillResult::currentSums(double out[3], std::vector<int> *present)
{
    out[0] = out[1] = out[2] = 0;
    if (present)
        present->clear();
    if (m_ids.empty())
        return;
    // One pass over the amounts (an index holds them), counting the rows held;
    // what is left in `missing` afterwards has been deleted since.
    std::unordered_set<qint64> missing(m_ids.begin(), m_ids.end());
    sqlite3_stmt *s = prepare(QStringLiteral("select id, 代收金额, 运费, 退货运费 from 单据"));
    CompensatedSum sums[3];
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        if (!missing.erase(sqlite3_column_int64(s, 0)))
            continue;
        for (int i = 0; i < 3; ++i)
            sums[i].add(sqlite3_column_double(s, i + 1));
    }
    finishScan(s, rc);
    for (int i = 0; i < 3; ++i)
        out[i] = sums[i].value();
    if (present) {
        present->reserve(m_ids.size() - missing.size());
        for (size_t i = 0; i < m_ids.size(); ++i)
            if (!missing.count(m_ids[i]))
                present->push_back(int(i));
    }
}

void WaybillResult::prefetch(int first, int count)
{
    for (int r = first; r < first + count && r < rowCount(); ++r)
        row(r);
}

const WaybillResult::Row &WaybillResult::row(int r)
{
    const qint64 id = m_ids.at(size_t(r));
    auto it = m_cache.constFind(id);
    if (it != m_cache.constEnd())
        return *it;
    if (m_cache.size() >= kCacheLimit)
        m_cache.clear();
    if (!m_fetchRow)
        m_fetchRow = prepare(QStringLiteral("select ") + columns().join(QLatin1Char(','))
                             + QStringLiteral(" from 单据 where id=?"));
    sqlite3_reset(m_fetchRow);
    sqlite3_bind_int64(m_fetchRow, 1, id);
    Row fetched;
    const int rc = sqlite3_step(m_fetchRow);
    if (rc == SQLITE_ROW) {
        fetched.exists = true;
        fetched.cells.reserve(columns().size());
        for (int c = 0; c < columns().size(); ++c) {
            if (isFlagColumn(c))
                fetched.cells << (sqlite3_column_int64(m_fetchRow, c) ? QStringLiteral("是") : QStringLiteral("否"));
            else
                fetched.cells << Values::columnText(m_fetchRow, c);
        }
    } else {
        for (int c = 0; c < columns().size(); ++c)
            fetched.cells << QString();
    }
    sqlite3_reset(m_fetchRow);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        // Not read (an error, not a deleted waybill): shown blank this once, read
        // again next time.
        m_unread = fetched;
        return m_unread;
    }
    return *m_cache.insert(id, fetched);
}

QString WaybillResult::text(int r, int column)
{
    if (r < 0 || r >= rowCount() || column < 0 || column >= columns().size())
        return {};
    return row(r).cells.at(column);
}

bool WaybillResult::flag(int r, const QString &name)
{
    return text(r, columnIndex(name)) == QStringLiteral("是");
}

bool WaybillResult::exists(int r) { return r >= 0 && r < rowCount() && row(r).exists; }

void WaybillResult::deleteRow(int r)
{
    if (r < 0 || r >= rowCount())
        return;
    const qint64 id = m_ids.at(size_t(r));
    double amounts[3] = {0, 0, 0};
    {
        sqlite3_stmt *s = prepare(QStringLiteral("select 代收金额, 运费, 退货运费 from 单据 where id=?"));
        sqlite3_bind_int64(s, 1, id);
        if (sqlite3_step(s) == SQLITE_ROW)
            for (int i = 0; i < 3; ++i)
                amounts[i] = sqlite3_column_double(s, i);
        sqlite3_finalize(s);
    }
    // The waybill goes with its trail row, in one transaction: what it held is
    // kept there. A waybill already deleted elsewhere leaves no row.
    QString number;
    const QString before = AuditTrail::waybillTextById(m_db, id, &number);
    if (sqlite3_exec(m_db, "SAVEPOINT 删除记录", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw DbError::fromEngineText(QString::fromUtf8(sqlite3_errmsg(m_db)));
    try {
        sqlite3_stmt *del = prepare(QStringLiteral("delete from 单据 where id=?"));
        sqlite3_bind_int64(del, 1, id);
        const int rc = sqlite3_step(del);
        sqlite3_finalize(del);
        if (rc != SQLITE_DONE)
            throw DbError::fromEngineText(QString::fromUtf8(sqlite3_errmsg(m_db)));
        if (sqlite3_changes(m_db) > 0)
            AuditTrail::record(m_db, AuditTrail::Entry{QStringLiteral("删除记录"), number, before, QString()});
        if (sqlite3_exec(m_db, "RELEASE 删除记录", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw DbError::fromEngineText(QString::fromUtf8(sqlite3_errmsg(m_db)));
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK TO 删除记录; RELEASE 删除记录", nullptr, nullptr, nullptr);
        throw;
    }
    for (int i = 0; i < 3; ++i)
        m_sums[i] -= amounts[i];
    m_cache.remove(id);
    emit aboutToRemoveRow(r);
    m_ids.erase(m_ids.begin() + r);
    emit rowRemoved(r);
}

void WaybillResult::sort(const QList<SortKey> &keys)
{
    std::vector<qint64> sorted = sortedBy(keys);
    emit aboutToReset();
    m_ids.swap(sorted);
    m_sortKeys = keys;
    emit reset(true);
}

std::vector<qint64> WaybillResult::sortedBy(const QList<SortKey> &keys)
{
    // Rows the keys take for equal stay in entry order, so the same keys give
    // the same list whatever order it was in before.
    std::vector<qint64> ids = m_ids;
    inEntryOrder(ids);
    const size_t n = ids.size();
    if (keys.isEmpty() || n < 2)
        return ids;
    // Where each id stands now.
    const auto [minAt, maxAt] = std::minmax_element(ids.begin(), ids.end());
    const qint64 maxId = *maxAt;
    // A ledger made by another tool may hold ids below 0.
    const bool dense = *minAt >= 0 && maxId < qint64(n) * 8 + 4096;
    std::vector<int> densePos;
    std::unordered_map<qint64, int> sparsePos;
    if (dense) {
        densePos.assign(size_t(maxId + 1), -1);
        for (size_t i = 0; i < n; ++i)
            densePos[size_t(ids[i])] = int(i);
    } else {
        sparsePos.reserve(n);
        for (size_t i = 0; i < n; ++i)
            sparsePos.emplace(ids[i], int(i));
    }
    auto positionOf = [&](qint64 id) -> int {
        if (dense)
            return (id >= 0 && id <= maxId) ? densePos[size_t(id)] : -1;
        auto it = sparsePos.find(id);
        return it == sparsePos.end() ? -1 : it->second;
    };

    // The keys of every row held, read in one pass per column. A text column is
    // read in its own order (from its index where it has one) and each row keeps
    // the rank of its text, so the sort itself compares numbers only. Texts that
    // differ only in the case of A-Z are equal, as everywhere in the ledger, and
    // share a rank, so the next column orders them.
    struct Column {
        bool ascending = true;
        std::vector<double> keys;
        std::vector<char> isNull;
    };
    std::vector<Column> cols(size_t(keys.size()));
    for (int k = 0; k < keys.size(); ++k) {
        Column &c = cols[size_t(k)];
        const int column = keys.at(k).column;
        const QString name = columns().at(column);
        c.ascending = keys.at(k).ascending;
        const bool numeric = isAmountColumn(column) || isFlagColumn(column);
        c.isNull.assign(n, 1);
        c.keys.assign(n, 0);
        // Columns with an index of their own come back in order from it; the
        // others (few distinct texts: operators, notes, dates) are ranked here.
        static const QStringList indexed = {
            QStringLiteral("货单号码"), QStringLiteral("邮编"),     QStringLiteral("物流公司"),
            QStringLiteral("客户名称"), QStringLiteral("客户地址"), QStringLiteral("客户电话"),
            QStringLiteral("发货日期"), QStringLiteral("货物名称"),
            QStringLiteral("退货原因")};
        const bool ordered = !numeric && indexed.contains(name);
        sqlite3_stmt *s = prepare(numeric || !ordered
                                      ? QStringLiteral("select id, %1 from 单据").arg(name)
                                      : QStringLiteral("select id, %1 from 单据 where %1 is not null "
                                                       "order by %1").arg(name));
        std::string previous;
        double rank = 0;
        bool first = true;
        std::unordered_map<std::string, int> distinct;  // text, A-Z folded -> its number, for unordered columns
        std::vector<int> textOf;                          // position -> number of its text
        if (!numeric && !ordered)
            textOf.assign(n, -1);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const int pos = positionOf(sqlite3_column_int64(s, 0));
            if (sqlite3_column_type(s, 1) == SQLITE_NULL)
                continue;
            if (numeric) {
                if (pos >= 0) {
                    c.isNull[size_t(pos)] = 0;
                    c.keys[size_t(pos)] = sqlite3_column_double(s, 1);
                }
                continue;
            }
            const char *p = reinterpret_cast<const char *>(sqlite3_column_text(s, 1));
            const size_t len = size_t(sqlite3_column_bytes(s, 1));
            if (!ordered) {
                if (pos >= 0)
                    textOf[size_t(pos)] = distinct.emplace(foldedAZ(p, len), int(distinct.size())).first->second;
                continue;
            }
            if (first || previous.size() != len || sqlite3_strnicmp(previous.data(), p, int(len)) != 0) {
                previous.assign(p, len);
                rank += 1;
                first = false;
            }
            if (pos >= 0) {
                c.isNull[size_t(pos)] = 0;
                c.keys[size_t(pos)] = rank;
            }
        }
        if (!numeric && !ordered) {
            std::vector<const std::string *> texts(distinct.size());
            for (const auto &entry : distinct)
                texts[size_t(entry.second)] = &entry.first;
            std::vector<int> byText(texts.size());
            std::iota(byText.begin(), byText.end(), 0);
            std::sort(byText.begin(), byText.end(), [&](int a, int b) { return *texts[size_t(a)] < *texts[size_t(b)]; });
            std::vector<double> rankOf(texts.size());
            for (size_t i = 0; i < byText.size(); ++i)
                rankOf[size_t(byText[i])] = double(i);
            for (size_t i = 0; i < n; ++i) {
                if (textOf[i] >= 0) {
                    c.isNull[i] = 0;
                    c.keys[i] = rankOf[size_t(textOf[i])];
                }
            }
        }
        finishScan(s, rc);
    }

    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        for (const Column &c : cols) {
            int cmp;
            const bool na = c.isNull[size_t(a)], nb = c.isNull[size_t(b)];
            if (na || nb) {
                cmp = (na == nb) ? 0 : (na ? -1 : 1);
            } else {
                const double x = c.keys[size_t(a)], y = c.keys[size_t(b)];
                cmp = x < y ? -1 : (x > y ? 1 : 0);
            }
            if (cmp != 0)
                return c.ascending ? cmp < 0 : cmp > 0;
        }
        return false;
    });
    std::vector<qint64> sorted(n);
    for (size_t i = 0; i < n; ++i)
        sorted[i] = ids[size_t(order[i])];
    return sorted;
}

std::unordered_set<qint64> WaybillResult::matchingIds(const QString &text)
{
    std::string needle = text.toUtf8().toStdString();
    for (char &ch : needle)
        if (ch >= 'A' && ch <= 'Z')
            ch += 32;
    // Numbers are searched only for a text that can be part of one.
    const bool plain =
        std::none_of(needle.begin(), needle.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; });
    static const QRegularExpression numeric(QStringLiteral("^[0-9.\\-]+$"));
    const bool searchNumbers = numeric.match(text).hasMatch();
    // A flag shows as 是 or 否, and is found by that text.
    const bool yesFound = QStringLiteral("是").contains(text), noFound = QStringLiteral("否").contains(text);
    QStringList searched;
    std::vector<char> flagAt{0};  // per selected column: a flag; the id comes first
    for (int c = 0; c < columns().size(); ++c)
        if (isFlagColumn(c) ? (yesFound || noFound) : (searchNumbers || !isAmountColumn(c))) {
            searched << columns().at(c);
            flagAt.push_back(isFlagColumn(c) ? 1 : 0);
        }
    const int ncols = int(searched.size());

    // Whether the row the statement stands on shows the text in one of its cells.
    const auto shows = [&](sqlite3_stmt *s) {
        for (int c = 1; c <= ncols; ++c) {
            const int type = sqlite3_column_type(s, c);
            if (type == SQLITE_NULL)
                continue;
            if (flagAt[size_t(c)]) {
                if (sqlite3_column_int64(s, c) != 0 ? yesFound : noFound)
                    return true;
                continue;
            }
            if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) {
                const std::string shown = (type == SQLITE_FLOAT)
                                              ? Values::numberText(sqlite3_column_double(s, c)).toStdString()
                                              : std::to_string(sqlite3_column_int64(s, c));
                if (containsFolded(shown.data(), int(shown.size()), needle, plain))
                    return true;
                continue;
            }
            const char *p = reinterpret_cast<const char *>(sqlite3_column_text(s, c));
            if (containsFolded(p, sqlite3_column_bytes(s, c), needle, plain))
                return true;
        }
        return false;
    };

    const QString select = QStringLiteral("select id, ") + searched.join(QLatin1Char(',')) + QStringLiteral(" from 单据");
    std::unordered_set<qint64> matches;
    int rc;
    // Reading a row by its id costs a few times what a pass over the ledger costs
    // per row: a list of under a quarter of the ledger is read row by row, a
    // longer one in one pass.
    sqlite3_stmt *top = prepare(QStringLiteral("select max(id) from 单据"));
    const qint64 highest = sqlite3_step(top) == SQLITE_ROW ? sqlite3_column_int64(top, 0) : 0;
    sqlite3_finalize(top);
    if (qint64(m_ids.size()) * 4 <= highest) {
        sqlite3_stmt *s = prepare(select + QStringLiteral(" where id=?"));
        for (const qint64 id : m_ids) {
            sqlite3_bind_int64(s, 1, id);
            rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) {
                if (shows(s))
                    matches.insert(id);
                rc = sqlite3_step(s);
            }
            sqlite3_reset(s);
            if (rc != SQLITE_DONE)
                break;
        }
        finishScan(s, rc);
    } else {
        sqlite3_stmt *s = prepare(select);
        while ((rc = sqlite3_step(s)) == SQLITE_ROW)
            if (shows(s))
                matches.insert(sqlite3_column_int64(s, 0));
        finishScan(s, rc);
    }
    return matches;
}

int WaybillResult::find(const QString &text, int from)
{
    const size_t n = m_ids.size();
    if (n == 0 || text.isEmpty())
        return -1;
    // "查找下一个" asks again with the same text: the matches are kept until the
    // list is read again or told that the ledger changed (invalidate), as the
    // values it shows are.
    if (!m_found || m_found->text != text)
        m_found = Found{text, matchingIds(text)};
    const std::unordered_set<qint64> &matches = m_found->ids;
    if (matches.empty())
        return -1;
    for (size_t step = 1; step <= n; ++step) {
        const size_t r = (size_t(from < 0 ? -1 : from) + step) % n;
        if (matches.count(m_ids[r]))
            return int(r);
    }
    return -1;
}
