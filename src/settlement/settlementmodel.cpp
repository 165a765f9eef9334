/*
 * Keeps waybill rows for a table view: nine texts per row in one flat array, the amount and
 * freight as numbers, and a tick flag. setRows replaces everything and ticks every row.
 * setChecked, toggle and setAllChecked keep the tick count and the ticked totals current, then
 * emit totalsChanged. The totals are 128-bit sums of ten-thousandths, adjusted on each tick, while
 * every amount converts exactly; one amount that does not convert switches the model to double
 * sums recomputed over the list after each change.
 */
#include "settlement/settlementmodel.h"

#include <cmath>

namespace {
constexpr double kUnitsPerYuan = 10000.0;
}

SettlementModel::SettlementModel(QObject *parent) : QAbstractTableModel(parent) {}

const QStringList &SettlementModel::columnTitles()
{
    static const QStringList titles = {
        QStringLiteral("货单号码"), QStringLiteral("发货日期"), QStringLiteral("物流公司"),
        QStringLiteral("客户名称"), QStringLiteral("客户地址"), QStringLiteral("客户电话"),
        QStringLiteral("代收金额"), QStringLiteral("运费"),     QStringLiteral("发货经手人")};
    return titles;
}

int SettlementModel::columnWidth(int column)
{
    static const int widths[ColumnCount] = {100, 90, 70, 100, 180, 120, 100, 100, 100};
    // Columns outside 0..ColumnCount-1 get the default width of 100.
    return column >= 0 && column < ColumnCount ? widths[column] : 100;
}

bool SettlementModel::toUnits(double v, long long *units)
{
    // Up to 1e14 yuan per row keeps a row's units within 64 bits; the running
    // sums are 128 bits wide and cannot overflow.
    if (!std::isfinite(v) || std::fabs(v) >= 1e14)
        return false;
    // Rounds to the nearest unit and accepts only when dividing back gives v exactly: 12.34
    // becomes 123400 and passes, while 0.00005 becomes 0.5, which rounds to a whole unit that does
    // not divide back to it.
    const double u = std::nearbyint(v * kUnitsPerYuan);
    if (u / kUnitsPerYuan != v)
        return false;
    *units = static_cast<long long>(u);
    return true;
}

void SettlementModel::setRows(std::vector<Row> rows)
{
    beginResetModel();
    const size_t n = rows.size();
    m_rows = int(n);
    m_text.clear();
    // Cell c of row i sits at i * ColumnCount + c; clear then resize leaves every slot empty
    // before the moves.
    m_text.resize(n * ColumnCount);
    m_amount.resize(n);
    m_freight.resize(n);
    m_amountUnits.resize(n);
    m_freightUnits.resize(n);
    // Every row is ticked before endResetModel, so views rebuilt by the reset already see the
    // ticks.
    m_checked.assign(n, 1);
    m_allExact = true;
    for (size_t i = 0; i < n; ++i) {
        Row &r = rows[i];
        for (int c = 0; c < ColumnCount; ++c)
            m_text[i * ColumnCount + size_t(c)] = std::move(r.text[c]);
        m_amount[i] = r.amount;
        m_freight[i] = r.freight;
        long long a = 0, f = 0;
        // One amount or freight with a fifth decimal, or out of range, makes the whole list
        // inexact; that row's units stay 0, and unit totals are then no longer used.
        if (!toUnits(r.amount, &a) || !toUnits(r.freight, &f))
            m_allExact = false;
        m_amountUnits[i] = a;
        m_freightUnits[i] = f;
    }
    endResetModel();
    // Rebuilds the tick count and totals from scratch, since the counters still hold the previous
    // list's values.
    setAllChecked(true);
}

void SettlementModel::clear() { setRows({}); }

int SettlementModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows; }

int SettlementModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant SettlementModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:  // the whole text of a cell too narrow for it
        return text(index.row(), index.column());
    case Qt::CheckStateRole:
        if (index.column() == Number)
            return isChecked(index.row()) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        return index.column() == Number ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    default:
        return {};
    }
}

QVariant SettlementModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return columnTitles().at(section);
    if (role == Qt::TextAlignmentRole)
        return section == Number ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags SettlementModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == Number)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool SettlementModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != Number || index.row() >= m_rows)
        return false;
    // Any value other than Qt::Checked unticks; true is returned even when the tick was already in
    // that state.
    setChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

void SettlementModel::addRow(size_t row, int sign)
{
    // sign is +1 for a new tick and -1 for a removed one: ticking a 12.34 amount adds 123400 units
    // and unticking subtracts them, so the sum is exact in any order.
    m_count += sign;
    if (m_allExact) {
        m_amountTotal += sign * static_cast<__int128>(m_amountUnits[row]);
        m_freightTotal += sign * static_cast<__int128>(m_freightUnits[row]);
    }
}

void SettlementModel::recountInexact()
{
    // Adds the ticked rows in list order, a pass over every row, so the same set of ticks always
    // gives the same double whatever order they changed in.
    double a = 0, f = 0;
    for (size_t i = 0; i < size_t(m_rows); ++i) {
        if (m_checked[i]) {
            a += m_amount[i];
            f += m_freight[i];
        }
    }
    m_amountDouble = a;
    m_freightDouble = f;
}

void SettlementModel::setChecked(int row, bool checked)
{
    // Returning when nothing changes keeps addRow from counting a row twice.
    if (row < 0 || row >= m_rows || isChecked(row) == checked)
        return;
    m_checked[size_t(row)] = checked ? 1 : 0;
    addRow(size_t(row), checked ? 1 : -1);
    if (!m_allExact)
        recountInexact();
    const QModelIndex i = index(row, Number);
    emit dataChanged(i, i, {Qt::CheckStateRole});
    emit totalsChanged();
}

void SettlementModel::toggle(int row)
{
    if (row >= 0 && row < m_rows)
        setChecked(row, !isChecked(row));
}

void SettlementModel::setAllChecked(bool checked)
{
    const size_t n = size_t(m_rows);
    std::fill(m_checked.begin(), m_checked.end(), checked ? 1 : 0);
    m_count = checked ? m_rows : 0;
    // Zeroing first means unticking all, or ticking all in an inexact list, leaves the unit totals
    // at 0.
    m_amountTotal = m_freightTotal = 0;
    if (checked && m_allExact) {
        for (size_t i = 0; i < n; ++i) {
            m_amountTotal += m_amountUnits[i];
            m_freightTotal += m_freightUnits[i];
        }
    }
    if (!m_allExact)
        recountInexact();
    if (m_rows > 0)
        emit dataChanged(index(0, Number), index(m_rows - 1, Number), {Qt::CheckStateRole});
    emit totalsChanged();
}

double SettlementModel::amountSum() const
{
    // Converts units back to yuan: 123400 gives 12.34.
    return m_allExact ? double(m_amountTotal) / kUnitsPerYuan : m_amountDouble;
}

double SettlementModel::freightSum() const
{
    return m_allExact ? double(m_freightTotal) / kUnitsPerYuan : m_freightDouble;
}

QStringList SettlementModel::checkedNumbers() const
{
    QStringList out;
    out.reserve(m_count);
    for (size_t i = 0; i < size_t(m_rows); ++i)
        if (m_checked[i])
            out << m_text[i * ColumnCount + Number];
    return out;
}
