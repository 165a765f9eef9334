#include "core/ledger/waybillresult.h"
#include "core/db/nocase.h"

#include "core/ledger/audittrail.h"
#include "core/db/dberror.h"
#include "core/db/ledgerstatement.h"
#include "core/db/transaction.h"
#include "core/db/values.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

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

void bindAll(LedgerStatement &s, const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i)
        s.bind(i + 1, values.at(i));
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
        if (NoCase::fold(hay[i]) != first)
            continue;
        int k = 1;
        for (; k < n; ++k) {
            if (NoCase::fold(hay[i + k]) != needleLower[size_t(k)])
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

bool WaybillResult::isAmountColumn(int column)
{
    return column == Amount || column == Freight || column == ReturnFreight;
}
bool WaybillResult::isFlagColumn(int column) { return column == Returned || column == Settled; }
bool WaybillResult::isDateColumn(int column)
{
    return column == ShipDate || column == ReturnDate || column == SettleDate;
}
int WaybillResult::columnIndex(const QString &name) { return int(columns().indexOf(name)); }

WaybillResult::WaybillResult(LedgerConnection &ledger, QObject *parent) : QObject(parent), m_ledger(ledger) {}

WaybillResult::~WaybillResult() = default;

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
    m_ids.reserve(1024);
    try {
        LedgerStatement s(m_ledger, scan, LedgerStatement::Rows::Streamed);
        bindAll(s, values);
        CompensatedSum sums[3];
        while (s.next()) {
            m_ids.push_back(s.int64(0));
            for (int i = 0; i < 3; ++i)
                sums[i].add(s.real(i + 1));
        }
        for (int i = 0; i < 3; ++i)
            m_sums[i] = sums[i].value();
    } catch (...) {
        // A scan that stopped on an error (a medium gone, a damaged page, the
        // server gone) is no end of the data: sums made of part of it would be wrong.
        m_ids.clear();
        std::fill(std::begin(m_sums), std::end(m_sums), 0.0);
        throw;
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
        if (SummedColumns[i] == column)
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
    LedgerStatement s(m_ledger, "select id, 代收金额, 运费, 退货运费 from 单据", LedgerStatement::Rows::Streamed);
    CompensatedSum sums[3];
    while (s.next()) {
        if (!missing.erase(s.int64(0)))
            continue;
        for (int i = 0; i < 3; ++i)
            sums[i].add(s.real(i + 1));
    }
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
    Row fetched;
    try {
        if (!m_fetchRow)
            m_fetchRow = std::make_unique<LedgerStatement>(
                m_ledger, QStringLiteral("select ") + columns().join(QLatin1Char(',')) + QStringLiteral(",行版本 from 单据 where id=?"));
        LedgerStatement &s = *m_fetchRow;
        s.reset();
        s.bind(1, id);
        if (s.next()) {
            fetched.exists = true;
            fetched.cells.reserve(columns().size());
            for (int c = 0; c < columns().size(); ++c) {
                if (isFlagColumn(c))
                    fetched.cells << (s.int64(c) ? QStringLiteral("是") : QStringLiteral("否"));
                else
                    fetched.cells << s.text(c);
            }
            fetched.version = s.int64(int(columns().size()));
        } else {
            for (int c = 0; c < columns().size(); ++c)
                fetched.cells << QString();
        }
        s.reset();
    } catch (const std::exception &) {
        // Not read (an error, not a deleted waybill): shown blank this once, read
        // again next time. A statement of a connection made anew is prepared again.
        m_fetchRow.reset();
        fetched = Row();
        for (int c = 0; c < columns().size(); ++c)
            fetched.cells << QString();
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

qint64 WaybillResult::version(int r) { return r >= 0 && r < rowCount() ? row(r).version : 0; }

Waybills::Change WaybillResult::deleteRow(int r)
{
    if (r < 0 || r >= rowCount())
        return Waybills::Change::Gone;
    const qint64 id = m_ids.at(size_t(r));
    const qint64 seen = version(r);
    double amounts[3] = {0, 0, 0};
    {
        LedgerStatement s(m_ledger, "select 代收金额, 运费, 退货运费 from 单据 where id=?");
        s.bind(1, id);
        if (s.next())
            for (int i = 0; i < 3; ++i)
                amounts[i] = s.real(i);
    }
    // The waybill goes with its trail row, in one transaction: what it held is
    // kept there. A waybill already deleted elsewhere leaves no row.
    QString number;
    const QString before = AuditTrail::waybillTextById(m_ledger, id, &number);
    {
        Transaction t(m_ledger);
        LedgerStatement del(m_ledger, "delete from 单据 where id=? and 行版本=?");
        del.bind(1, id);
        del.bind(2, seen);
        if (del.run() > 0) {
            AuditTrail::record(m_ledger, AuditTrail::Entry{QStringLiteral("删除记录"), number, before, QString()});
        } else {
            LedgerStatement still(m_ledger, "select 1 from 单据 where id=?");
            still.bind(1, id);
            if (still.next())
                return Waybills::Change::Changed;  // kept as it is, in the ledger and the list
        }
        t.commit();
    }
    for (int i = 0; i < 3; ++i)
        m_sums[i] -= amounts[i];
    m_cache.remove(id);
    emit aboutToRemoveRow(r);
    m_ids.erase(m_ids.begin() + r);
    emit rowRemoved(r);
    return Waybills::Change::Made;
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
    struct SortColumn {
        bool ascending = true;
        std::vector<double> keys;
        std::vector<char> isNull;
    };
    std::vector<SortColumn> cols(size_t(keys.size()));
    for (int k = 0; k < keys.size(); ++k) {
        SortColumn &c = cols[size_t(k)];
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
        LedgerStatement s(m_ledger,
                          numeric || !ordered
                              ? QStringLiteral("select id, %1 from 单据").arg(name)
                              : QStringLiteral("select id, %1 from 单据 where %1 is not null order by %1").arg(name),
                          LedgerStatement::Rows::Streamed);
        std::string previous;
        double rank = 0;
        bool first = true;
        std::unordered_map<std::string, int> distinct;  // text, A-Z folded -> its number, for unordered columns
        std::vector<int> textOf;                          // position -> number of its text
        if (!numeric && !ordered)
            textOf.assign(n, -1);
        while (s.next()) {
            const int pos = positionOf(s.int64(0));
            if (s.isNull(1))
                continue;
            if (numeric) {
                if (pos >= 0) {
                    c.isNull[size_t(pos)] = 0;
                    c.keys[size_t(pos)] = s.real(1);
                }
                continue;
            }
            const std::string_view text = s.view(1);
            if (!ordered) {
                if (pos >= 0)
                    textOf[size_t(pos)] =
                        distinct.emplace(NoCase::folded(text), int(distinct.size())).first->second;
                continue;
            }
            if (first || !NoCase::equal(previous, text)) {
                previous.assign(text.data(), text.size());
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
    }

    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        for (const SortColumn &c : cols) {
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
    const QByteArray utf8 = text.toUtf8();
    const std::string needle = NoCase::folded(std::string_view(utf8.constData(), size_t(utf8.size())));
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
    const auto shows = [&](const LedgerStatement &s) {
        for (int c = 1; c <= ncols; ++c) {
            if (s.isNull(c))
                continue;
            if (flagAt[size_t(c)]) {
                if (s.int64(c) != 0 ? yesFound : noFound)
                    return true;
                continue;
            }
            if (s.isNumber(c)) {
                const std::string shown = Values::numberText(s.real(c)).toStdString();
                if (containsFolded(shown.data(), int(shown.size()), needle, plain))
                    return true;
                continue;
            }
            const std::string_view cell = s.view(c);
            if (containsFolded(cell.data(), int(cell.size()), needle, plain))
                return true;
        }
        return false;
    };

    const QString select = QStringLiteral("select id, ") + searched.join(QLatin1Char(',')) + QStringLiteral(" from 单据");
    std::unordered_set<qint64> matches;
    // Reading a row by its id costs a few times what a pass over the ledger costs
    // per row: a list of under a quarter of the ledger is read row by row, a
    // longer one in one pass.
    qint64 highest = 0;
    {
        LedgerStatement top(m_ledger, "select max(id) from 单据");
        if (top.next())
            highest = top.int64(0);
    }
    if (qint64(m_ids.size()) * 4 <= highest) {
        LedgerStatement s(m_ledger, select + QStringLiteral(" where id=?"));
        for (const qint64 id : m_ids) {
            s.reset();
            s.bind(1, id);
            if (s.next() && shows(s))
                matches.insert(id);
        }
    } else {
        LedgerStatement s(m_ledger, select, LedgerStatement::Rows::Streamed);
        while (s.next())
            if (shows(s))
                matches.insert(s.int64(0));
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
