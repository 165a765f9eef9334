/*
 * Holds the settlement list in packed arrays and shows it as a table with a check box per row.
 * read() streams a statement into a Rows, one beginRow() and then every cell in column order per
 * row. setRows() installs that Rows and rebuilds TickedTotals from copies of the amount and
 * freight arrays. Text cells stay UTF-8 in m_chars, located through m_starts. Amounts live apart
 * and become text only when shown. Every tick change goes through m_totals and is followed by
 * dataChanged and totalsChanged.
 */
#include "gui/settlement/settlementmodel.h"

#include "core/db/ledgerconnection.h"

#include "core/db/dberror.h"
#include "core/db/ledgerstatement.h"
#include "core/db/values.h"

#include <QSqlDriver>
#include <QSqlError>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

SettlementModel::SettlementModel(QObject *parent) : QAbstractTableModel(parent) {}

int SettlementModel::columnWidth(int column)
{
    static const int widths[ColumnCount] = {100, 90, 70, 100, 180, 120, 100, 100, 100};
    // Columns outside the list get width 100.
    return column >= 0 && column < ColumnCount ? widths[column] : 100;
}

SettlementModel::Rows SettlementModel::read(LedgerConnection &ledger, const QString &sql, const QVariantList &values)
{
    // Read through the engine's own interface: reading a hundred thousand
    // rows through QSqlQuery costs several times as much (every field of every
    // row becomes a QVariant first).
    LedgerStatement list(ledger, sql, LedgerStatement::Rows::Streamed);
    // Parameters are numbered from 1, and every value is bound as its text.
    for (int i = 0; i < values.size(); ++i)
        list.bind(i + 1, values.at(i).toString());

    static const char *const fields[ColumnCount] = {"货单号码", "发货日期", "物流公司", "客户名称", "客户地址",
                                                    "客户电话", "代收金额", "运费",     "发货经手人"};
    int at[ColumnCount];
    // Columns are found by name, so their order in the select does not matter. A missing one
    // throws before any row is read.
    for (int c = 0; c < ColumnCount; ++c) {
        at[c] = list.columnIndex(fields[c]);
        if (at[c] < 0)
            throw DbError(QStringLiteral("数据库中没有字段%1，数据库可能已损坏。").arg(QString::fromUtf8(fields[c])));
    }
    const int idAt = list.columnIndex("id");
    if (idAt < 0)
        throw DbError(QStringLiteral("数据库中没有字段id，数据库可能已损坏。"));

    Rows rows;
    while (list.next()) {
        rows.beginRow(list.int64(idAt));
        for (int c = 0; c < ColumnCount; ++c) {
            if (c == Amount || c == Freight) {
                // A NULL amount is stored as 0 and flagged NULL, so it adds nothing to the totals
                // and shows empty.
                rows.addAmount(list.isNull(at[c]), list.isNull(at[c]) ? 0.0 : list.real(at[c]));
            } else {
                const std::string_view v = list.view(at[c]);
                rows.addText(v.data(), int(v.size()));
            }
        }
    }
    rows.squeeze();
    return rows;
}

void SettlementModel::Rows::beginRow(qint64 id)
{
    // The first row seeds offset 0. From then on m_starts holds one more entry than there are
    // cells, and each cell k spans m_starts[k] to m_starts[k + 1].
    if (m_starts.empty())
        m_starts.push_back(0);
    m_ids.push_back(id);
    m_cell = 0;
}

void SettlementModel::Rows::squeeze()
{
    m_chars.squeeze();
    m_starts.squeeze();
    m_amount.squeeze();
    m_freight.squeeze();
    m_nulls.squeeze();
    m_ids.squeeze();
}

void SettlementModel::Rows::addText(const char *utf8, int bytes)
{
    // Kept as the engine gives it (UTF-8); a cell becomes a QString when shown.
    if (bytes > 0)
        std::memcpy(m_chars.room(size_t(bytes)), utf8, size_t(bytes));
    // Room only reserves space. The size moves past the copied bytes here, before the cell's end
    // offset is taken from it.
    m_chars.setSize(m_chars.size() + size_t(bytes));
    m_starts.push_back(quint32(m_chars.size()));
    ++m_cell;
}

void SettlementModel::Rows::addAmount(bool isNull, double value)
{
    // The text is made from the number when the cell is shown.
    const bool amount = m_cell == Amount;
    (amount ? m_amount : m_freight).push_back(isNull ? 0.0 : value);
    // The amount cell adds the row's NULL byte, and the freight cell only sets bit 2 in it. This
    // relies on the amount being added before the freight in each row.
    if (amount)
        m_nulls.push_back(isNull ? 1 : 0);
    else if (isNull)
        *(m_nulls.end() - 1) |= 2;
    // An amount cell still takes an empty slot in m_starts, so cell k stays at row × ColumnCount +
    // column.
    m_starts.push_back(quint32(m_chars.size()));
    ++m_cell;
}

void SettlementModel::setRows(Rows rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    // Each row adds exactly one amount, so its count is the row count.
    const size_t n = m_rows.m_amount.size();
    m_rowCount = int(n);
    m_totals.reset(std::vector<double>(m_rows.m_amount.data(), m_rows.m_amount.data() + n),
                   std::vector<double>(m_rows.m_freight.data(), m_rows.m_freight.data() + n));
    endResetModel();
    // Ticking every row comes after the reset, so the views already see the new rows when the
    // signals arrive.
    setAllChecked(true);
}

QString SettlementModel::text(int row, int column) const
{
    if (column == Amount || column == Freight) {
        const size_t i = size_t(row);
        // Bit 1 marks a NULL amount and bit 2 a NULL freight. With a mask of 2, the amount shows
        // and the freight is empty.
        if (m_rows.m_nulls[i] & (column == Amount ? 1 : 2))
            return {};
        return Values::numberText(column == Amount ? m_rows.m_amount[i] : m_rows.m_freight[i]);
    }
    // For example, row 2, column 4 gives k = 2 × 9 + 4 = 22 with nine columns, and the cell is the
    // bytes from m_starts[22] to m_starts[23].
    const size_t k = size_t(row) * ColumnCount + size_t(column);
    const quint32 from = m_rows.m_starts[k], to = m_rows.m_starts[k + 1];
    return QString::fromUtf8(m_rows.m_chars.data() + from, qsizetype(to - from));
}

// An empty Rows leaves no rows and empty totals, and still emits totalsChanged.
void SettlementModel::clear() { setRows(Rows()); }

int SettlementModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rowCount; }

int SettlementModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant SettlementModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rowCount)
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
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != Number || index.row() >= m_rowCount)
        return false;
    // Only Qt::Checked ticks. PartiallyChecked or any other value unticks.
    setChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

void SettlementModel::setChecked(int row, bool checked)
{
    // When m_totals.setTicked returns false, neither signal is sent.
    if (!m_totals.setTicked(row, checked))
        return;
    const QModelIndex changed = index(row, Number);
    emit dataChanged(changed, changed, {Qt::CheckStateRole});
    emit totalsChanged();
}

void SettlementModel::toggle(int row)
{
    // Rows outside the list are ignored.
    if (row >= 0 && row < m_rowCount)
        setChecked(row, !isChecked(row));
}

void SettlementModel::setAllChecked(bool checked)
{
    m_totals.setAll(checked);
    // One dataChanged covers the whole check-box column. totalsChanged is sent even for an empty
    // list.
    if (m_rowCount > 0)
        emit dataChanged(index(0, Number), index(m_rowCount - 1, Number), {Qt::CheckStateRole});
    emit totalsChanged();
}

QStringList SettlementModel::checkedNumbers() const
{
    QStringList out;
    out.reserve(checkedCount());
    for (int i = 0; i < m_rowCount; ++i)
        if (isChecked(i))
            out << number(i);
    return out;
}

QList<QStringList> SettlementModel::checkedRows() const
{
    QList<QStringList> out;
    out.reserve(checkedCount());
    for (int r = 0; r < m_rowCount; ++r) {
        if (!isChecked(r))
            continue;
        QStringList cells;
        for (int c = 0; c < ColumnCount; ++c)
            cells << text(r, c);
        out << cells;
    }
    return out;
}

std::vector<SettleWaybills::Ticked> SettlementModel::checkedWaybills() const
{
    std::vector<SettleWaybills::Ticked> out;
    out.reserve(size_t(checkedCount()));
    for (int row = 0; row < m_rowCount; ++row)
        if (isChecked(row)) {
            // With the amounts as listed: one corrected since is not settled.
            const size_t r = size_t(row);
            // A NULL amount or freight goes out as an invalid QVariant, not as 0.
            const unsigned char nulls = m_rows.m_nulls[r];
            out.push_back({m_rows.m_ids[r], number(row),
                           SettleWaybills::Ticked::Amounts{nulls & 1 ? QVariant() : QVariant(m_rows.m_amount[r]),
                                                           nulls & 2 ? QVariant() : QVariant(m_rows.m_freight[r])}});
        }
    return out;
}
