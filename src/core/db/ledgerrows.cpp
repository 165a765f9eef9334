/*
 * Presents a LedgerStatement's result as a table model that reads its rows lazily. show() runs the
 * statement, takes the column names and the first batch of rows, and keeps the statement only
 * while rows remain. fetchMore() and readAll() pull further rows through readRows(), which lets go
 * of the statement once a step finds no row, so canFetchMore() is true exactly while a statement
 * is held. Every value is kept as text in a QStringList per row. Header titles set through
 * setHeaderData stand in for the column names, and are kept across results.
 */
#include "core/db/ledgerrows.h"

#include <iterator>
#include <limits>

namespace {
// Rows read per step: show() reads Batch rows in all (its first row plus Batch - 1 more), and each
// fetchMore() reads Batch more.
constexpr int Batch = 256;
}

LedgerRowsModel::LedgerRowsModel(QObject *parent) : QAbstractTableModel(parent) {}

LedgerRowsModel::~LedgerRowsModel() = default;

void LedgerRowsModel::show(std::unique_ptr<LedgerStatement> statement)
{
    // One reset spans the whole exchange, so views drop the old rows and columns before the new
    // statement's first step runs.
    beginResetModel();
    m_rows.clear();
    m_statement.reset();
    m_columns.clear();
    try {
        // The first step runs the statement; its columns are known from then on.
        const bool any = statement->next();
        for (int c = 0; c < statement->columnCount(); ++c)
            m_columns << QString::fromUtf8(statement->columnName(c));
        // Only a statement that gave a row is kept; an empty result lets it go here, so
        // canFetchMore() is false from the start.
        if (any) {
            QStringList row;
            for (int c = 0; c < m_columns.size(); ++c)
                row << statement->text(c);
            m_rows.push_back(row);
            m_statement = std::move(statement);
            // Example: the first row plus 255 makes 256 shown; a result of 100 rows ends at its
            // 101st step, and readRows releases the statement.
            readRows(Batch - 1);
        }
    } catch (...) {
        // A failed step leaves no rows and no statement, and the reset is ended before the rethrow
        // so that every beginResetModel has its end; column names already read stay.
        m_rows.clear();
        m_statement.reset();
        endResetModel();
        throw;
    }
    // Titles grow to cover every column but never shrink, so a title set for a position holds for
    // the next result too.
    if (m_titles.size() < m_columns.size())
        m_titles.resize(m_columns.size());
    endResetModel();
}

void LedgerRowsModel::readRows(int count)
{
    // Rows go straight into m_rows, with no notification to views; readAll() and fetchMore() swap
    // m_rows out first so they can announce the insertion themselves.
    for (int n = 0; m_statement && n < count; ++n) {
        if (!m_statement->next()) {
            m_statement.reset();
            break;
        }
        QStringList row;
        row.reserve(m_columns.size());
        for (int c = 0; c < m_columns.size(); ++c)
            row << m_statement->text(c);
        m_rows.push_back(row);
    }
}

void LedgerRowsModel::readAll()
{
    if (!m_statement)
        return;
    const int before = int(m_rows.size());
    std::vector<QStringList> more;
    // The shown rows are set aside while readRows fills an empty vector; swapping back leaves the
    // new rows in `more`, to be added only inside beginInsertRows/endInsertRows.
    std::swap(more, m_rows);
    readRows(std::numeric_limits<int>::max());
    std::swap(more, m_rows);
    if (more.empty())
        return;
    // Example: 256 rows shown and 40 read gives an insertion of rows 256 to 295.
    beginInsertRows({}, before, before + int(more.size()) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    endInsertRows();
}

void LedgerRowsModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_statement.reset();
    endResetModel();
}

QString LedgerRowsModel::text(int row, const QString &column) const
{
    // The first column of that name is used; an unknown name or a row out of range gives "".
    const int c = int(m_columns.indexOf(column));
    if (row < 0 || row >= int(m_rows.size()) || c < 0)
        return {};
    return m_rows[size_t(row)].value(c);
}

int LedgerRowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int LedgerRowsModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_columns.size()); }

QVariant LedgerRowsModel::data(const QModelIndex &index, int role) const
{
    // Only the display and edit roles carry the text; any other role is empty.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole) || index.row() >= int(m_rows.size()))
        return {};
    return m_rows[size_t(index.row())].value(index.column());
}

QVariant LedgerRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers, other roles and sections past the columns are left to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    const QString title = m_titles.value(section);
    return title.isEmpty() ? m_columns.at(section) : title;
}

bool LedgerRowsModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    // A title may be set beyond the present columns; the list grows to hold it and headerData uses
    // it once a result has that many columns.
    if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole) || section < 0)
        return false;
    if (m_titles.size() <= section)
        m_titles.resize(section + 1);
    m_titles[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

// Any valid parent has no rows of its own: the model is flat.
bool LedgerRowsModel::canFetchMore(const QModelIndex &parent) const { return !parent.isValid() && m_statement; }

void LedgerRowsModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || !m_statement)
        return;
    // Same swap as readAll(), but for one Batch at a time, as a scrolling list asks.
    const int before = int(m_rows.size());
    std::vector<QStringList> more;
    std::swap(more, m_rows);
    readRows(Batch);
    std::swap(more, m_rows);
    if (more.empty())
        return;
    beginInsertRows({}, before, before + int(more.size()) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    endInsertRows();
}
