#pragma once
#include "core/ledger/settlementslip.h"
#include "gui/settlement/settlewaybills.h"

#include <QAbstractTableModel>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <cstdlib>
#include <new>
#include <type_traits>

class LedgerConnection;
#include <utility>
#include <vector>

// A growing array of plain values. The list's texts run to tens of megabytes;
// copying them at each doubling, and touching fresh pages again, cost more than
// the engine's reading of them. So the array starts with a large block of
// address space (the system maps it, and gives pages only when written) and
// grows with realloc, which moves such a block by remapping it, without a copy.
// squeeze() gives back what a short list does not use.
template <typename T>
class PlainArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PlainArray() = default;
    PlainArray(PlainArray &&o) noexcept : m_data(std::exchange(o.m_data, nullptr)),
                                          m_size(std::exchange(o.m_size, 0)),
                                          m_capacity(std::exchange(o.m_capacity, 0)) {}
    PlainArray &operator=(PlainArray &&o) noexcept
    {
        std::swap(m_data, o.m_data);
        std::swap(m_size, o.m_size);
        std::swap(m_capacity, o.m_capacity);
        return *this;
    }
    PlainArray(const PlainArray &) = delete;
    PlainArray &operator=(const PlainArray &) = delete;
    ~PlainArray() { std::free(m_data); }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const T *data() const { return m_data; }
    const T &operator[](size_t i) const { return m_data[i]; }
    void push_back(T v) { *room(1) = v; ++m_size; }
    // Room for n more values after the last; setSize() then says how many were written.
    T *room(size_t n)
    {
        if (m_size + n > m_capacity) {
            size_t capacity = m_capacity ? m_capacity * 2 : kFirstBlock / sizeof(T);
            while (capacity < m_size + n)
                capacity *= 2;
            resize(capacity);
        }
        return m_data + m_size;
    }
    void squeeze()
    {
        if (m_capacity > m_size)
            resize(m_size ? m_size : 1);
    }
    void setSize(size_t n) { m_size = n; }
    T *begin() { return m_data; }
    T *end() { return m_data + m_size; }

private:
    // Above the largest block the C library ever serves from its heap (32 MB).
    static constexpr size_t kFirstBlock = size_t(64) << 20;
    void resize(size_t capacity)
    {
        void *p = std::realloc(m_data, capacity * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        m_data = static_cast<T *>(p);
        m_capacity = capacity;
    }

    T *m_data = nullptr;
    size_t m_size = 0, m_capacity = 0;
};

// The rows of the settlement list: a copy of the outstanding waybills as text,
// each with its tick. The texts of all rows live in one array of UTF-8 bytes,
// as the engine gives them, so a list of a hundred thousand rows costs no
// allocation per row or cell. The count and the totals of the ticked rows are
// the ledger's TickedTotals.
class SettlementModel : public QAbstractTableModel, public SettlementList {
    Q_OBJECT
public:
    // The rows being read, before they go into the list.
    class Rows {
    public:
        // Starts the row of the waybill with this id; its cells follow in column order.
        void beginRow(qint64 id);
        void addText(const char *utf8, int bytes);
        // An amount: the number the totals add (0 for NULL); its text is the
        // number's shortest decimal, empty for NULL.
        void addAmount(bool isNull, double value);
        int size() const { return int(m_amount.size()); }
        // Gives back the room the rows do not use.
        void squeeze();

    private:
        friend class SettlementModel;
        PlainArray<char> m_chars;  // UTF-8
        PlainArray<quint32> m_starts;  // where each cell begins; one more at the end
        PlainArray<double> m_amount, m_freight;  // a NULL as 0
        PlainArray<unsigned char> m_nulls;       // per row: 1 the amount, 2 the freight is NULL
        PlainArray<qint64> m_ids;                // the row's id in 单据, never reused
        int m_cell = 0;
    };

    explicit SettlementModel(QObject *parent = nullptr);

    // Runs a select of waybills (every value bound) and returns its rows. The
    // statement must name id and the columns of the list; "select *" does.
    static Rows read(LedgerConnection &ledger, const QString &sql, const QVariantList &values);

    // Replaces the rows; every row starts ticked.
    void setRows(Rows rows);
    void clear();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    static int columnWidth(int column);

    bool isChecked(int row) const { return m_totals.isTicked(row); }
    void setChecked(int row, bool checked);
    void toggle(int row);
    void setAllChecked(bool checked);

    int checkedCount() const { return m_totals.count(); }
    double amountSum() const { return m_totals.amount(); }
    double freightSum() const { return m_totals.freight(); }
    QString text(int row, int column) const;
    QString number(int row) const { return text(row, Number); }
    // The waybill numbers of the ticked rows, in list order.
    QStringList checkedNumbers() const;
    // The cells of the ticked rows, in list order.
    QList<QStringList> checkedRows() const;

    // The ticked waybills, in list order, for settling.
    std::vector<SettleWaybills::Ticked> checkedWaybills() const;

signals:
    // After every fill, toggle, tick-all and clear-all.
    void totalsChanged();

private:
    Rows m_rows;
    int m_rowCount = 0;
    TickedTotals m_totals;
};
