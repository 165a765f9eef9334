#pragma once
#include "core/ledger/waybills.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

class LedgerConnection;
class LedgerStatement;

// The enquiry's result set (ADOQuery3): the waybills a search found, in the
// order the user sorted them, else in the order they were entered. It holds only each row's id; a row's values are
// read when it is shown and kept in a small cache, so a million rows open at
// once and take a few megabytes. The footer sums are taken over the whole
// result when it is read.
class WaybillResult : public QObject {
    Q_OBJECT
public:
    // The grid's columns, in grid order; columns() names them.
    enum Column {
        CustomerName, Postcode, Number, Carrier, Address, Phone, Amount, Freight, ShipDate, Goods, ShipClerk,
        Returned, ReturnDate, ReturnFreight, ReturnReason, ReturnClerk, Settled, SettleDate, SettleNote,
        SettleClerk, ColumnCount
    };
    // The columns that are summed, in the order of the sums (currentSums).
    static constexpr Column SummedColumns[3] = {Amount, Freight, ReturnFreight};
    static const QStringList &columns();
    static bool isAmountColumn(int column);  // 代收金额, 运费, 退货运费
    static bool isFlagColumn(int column);    // 退货标志, 结款标志
    static bool isDateColumn(int column);    // 发货日期, 退货日期, 结款日期
    static int columnIndex(const QString &name);

    explicit WaybillResult(LedgerConnection &ledger, QObject *parent = nullptr);
    ~WaybillResult() override;

    // Runs a statement "select * from 单据 ..." with its bound values and holds
    // what it finds. Throws DbError when the engine refuses the statement; the
    // result is then empty.
    void open(const QString &statement, const QVariantList &values = {});
    // Runs the last statement again (after an undo or a correction), keeping
    // the sort.
    void requery();
    void close();  // empties the result
    QString statement() const { return m_statement; }
    QVariantList values() const { return m_values; }

    int rowCount() const { return int(m_ids.size()); }
    qint64 idAt(int row) const { return m_ids.at(size_t(row)); }
    int rowOfId(qint64 id) const;  // -1 when the result does not hold it
    // The text the grid shows for a cell; "" for a waybill that no longer exists.
    QString text(int row, int column);
    QString field(int row, const QString &name) { return text(row, columnIndex(name)); }
    bool flag(int row, const QString &name);
    bool exists(int row);
    // The row version of the waybill as the row was read (and shown): a change
    // made from the row is written only while the waybill is still at it.
    qint64 version(int row);
    // Footer sums over the rows held, as read by the last search.
    double sum(int column) const;
    // The three sums (代收金额, 运费, 退货运费) over the rows held, from their
    // values now (an export's footer); `present`, when given, gets the rows
    // whose waybill still exists, in the list's order.
    void currentSums(double out[3], std::vector<int> *present = nullptr);

    // Deletes the row's waybill from the ledger and from the result; the footer
    // sums drop by its amounts. Only while the waybill is at the version the
    // row was read at: one changed since (by another PC) is left in both and
    // Changed returned. Throws DbError when the engine refuses.
    Waybills::Change deleteRow(int row);

    // A sort key: a column and its direction. Sorting works on the rows held
    // (the ledger is not searched again); rows the keys take for equal stay in
    // entry order, and no keys at all give entry order.
    struct SortKey {
        int column;
        bool ascending;
    };
    void sort(const QList<SortKey> &keys);
    QList<SortKey> sortKeys() const { return m_sortKeys; }

    // The first row after `from` (wrapping round) whose shown text contains
    // `text` (letter case of A-Z ignored); -1 when none does.
    int find(const QString &text, int from);

    // Forget the cached values (another window changed the ledger).
    void invalidate();

signals:
    void aboutToReset();
    // again: the same list read again or sorted (a view keeps its place on the
    // same waybill); otherwise a new search or an emptied list.
    void reset(bool again);
    void aboutToRemoveRow(int row);
    void rowRemoved(int row);

private:
    struct Row {
        QStringList cells;
        bool exists = false;
        qint64 version = 0;
    };
    void load(const QString &statement, const QVariantList &values, bool again);
    // The ids held, ordered by keys; throws DbError when a column cannot be read.
    std::vector<qint64> sortedBy(const QList<SortKey> &keys);
    const Row &row(int r);
    std::unordered_set<qint64> matchingIds(const QString &text);
    void prefetch(int first, int count);

    LedgerConnection &m_ledger;
    std::unique_ptr<LedgerStatement> m_fetchRow;
    QString m_statement;
    QVariantList m_values;
    std::vector<qint64> m_ids;
    double m_sums[3] = {0, 0, 0};
    QHash<qint64, Row> m_cache;
    Row m_unread;  // a row whose read failed, not kept in the cache
    QList<SortKey> m_sortKeys;
    // The last text found and the ids of the rows that show it.
    struct Found {
        QString text;
        std::unordered_set<qint64> ids;
    };
    std::optional<Found> m_found;
};
