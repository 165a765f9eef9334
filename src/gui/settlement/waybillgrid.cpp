/*
 * Shows a WaybillResult as a read-only table with sort marks in its title row and a footer of
 * sums. WaybillModel turns the result's reset and row-removal notices into Qt model notifications
 * and reads each cell on demand. SortHeader asks the model for a column's sort mark through
 * SortRole and draws it beside the title. FooterRow repaints its cells under the header sections
 * whenever they move. WaybillGrid::setResult must come before use, because it installs the model
 * and the handlers that note the current waybill on aboutToReset and restore it on reset.
 */
#include "gui/settlement/waybillgrid.h"

#include "gui/widgets/errorreport.h"
#include "core/db/values.h"
#include "core/ledger/waybillresult.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionHeader>
#include <QScrollBar>
#include <QToolTip>

namespace {
using Content = RowGrid::Content;
// The designed widths and what each column typically holds, in grid order.
const RowGrid::ColumnFit kColumns[20] = {
    {70, Content::Name},   {70, Content::Postcode}, {80, Content::WaybillNumber}, {70, Content::Name},
    {80, Content::Free},   {80, Content::Phone},    {60, Content::Amount},        {60, Content::Amount},
    {80, Content::Date},   {70, Content::Name},     {70, Content::Name},          {65, Content::Free},
    {80, Content::Date},   {60, Content::Amount},   {80, Content::Free},          {70, Content::Name},
    {60, Content::Free},   {80, Content::Date},     {80, Content::Free},          {70, Content::Name}};
}

// The model keeps only the pointer, so the result must outlive it; each notice of the result maps
// to one begin or end call, so views see a full reset or the loss of exactly one row.
WaybillModel::WaybillModel(WaybillResult *result, QObject *parent)
    : QAbstractTableModel(parent), m_result(result)
{
    connect(result, &WaybillResult::aboutToReset, this, [this] { beginResetModel(); });
    connect(result, &WaybillResult::reset, this, [this] { endResetModel(); });
    // The invalid index is the table's root, and first and last are the same row, so only that
    // single top-level row is removed.
    connect(result, &WaybillResult::aboutToRemoveRow, this, [this](int row) { beginRemoveRows({}, row, row); });
    connect(result, &WaybillResult::rowRemoved, this, [this] { endRemoveRows(); });
}

int WaybillModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: any valid parent has no children, as a table model must report.
    return parent.isValid() ? 0 : m_result->rowCount();
}

int WaybillModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(WaybillResult::columns().size());
}

QVariant WaybillModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_result->text(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::ForegroundRole:
        // Rows whose waybill no longer exists stay listed but grey; every other row keeps the
        // view's default text colour.
        if (!m_result->exists(index.row()))
            return QColor(Qt::gray);
        break;
    default:
        break;
    }
    return {};
}

QVariant WaybillModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role == Qt::DisplayRole)
        return WaybillResult::columns().value(section);
    if (role == SortRole) {
        // "▲" or "▼", and the column's place when several columns sort ("▼2").
        const auto keys = m_result->sortKeys();
        // With keys [{3, ascending}, {7, descending}], section 7 gives "▼2" and section 3 gives
        // "▲1"; with one key only the arrow shows; an unsorted section falls through to an empty
        // value, which paintSection reads as no mark.
        for (int i = 0; i < keys.size(); ++i)
            if (keys.at(i).column == section)
                return QString(keys.at(i).ascending ? QStringLiteral("▲") : QStringLiteral("▼"))
                       + (keys.size() > 1 ? QString::number(i + 1) : QString());
    }
    return {};
}

SortHeader::SortHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) {}

void SortHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // No model or no mark means the stock section drawing is used, title included.
    const QString mark = model() ? model()->headerData(logicalIndex, Qt::Horizontal, WaybillModel::SortRole).toString()
                                 : QString();
    if (mark.isEmpty() || !rect.isValid()) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    // The section as the style draws it, without its text.
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    // The per-index options carry this section's position and state, so the drawn frame matches
    // unsorted sections.
    initStyleOptionForIndex(&opt, logicalIndex);
    opt.rect = rect;
    // Text is cleared so the style paints only the frame and background; the title is drawn below,
    // clear of the mark.
    opt.text.clear();
    painter->save();
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    painter->restore();
    painter->save();
    painter->setClipRect(rect);
    // The mark at the right edge in a smaller type; the title centred in what is left.
    const QFont small = markFont();
    const int markWidth = QFontMetrics(small).horizontalAdvance(mark) + 4;
    // Example: an 80 px section with a 16 px mark (markWidth 20) leaves a title area from 3 px to
    // 59 px, 56 px wide.
    const QRect titleRect = rect.adjusted(3, 0, -markWidth - 1, 0);
    painter->setPen(palette().color(QPalette::ButtonText));
    const QString title = model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString();
    // Eliding keeps a long title from running under the mark.
    painter->drawText(titleRect, Qt::AlignCenter, fontMetrics().elidedText(title, Qt::ElideRight, titleRect.width()));
    painter->setFont(small);
    painter->setPen(QColor(0, 0, 160));
    painter->drawText(QRect(rect.right() - markWidth, rect.top(), markWidth, rect.height()), Qt::AlignCenter, mark);
    painter->restore();
}

QFont SortHeader::markFont() const
{
    QFont small = font();
    // Three quarters of the header's line height, never under 9 px: a 16 px line gives 12, a 10 px
    // line gives 9.
    small.setPixelSize(qMax(9, fontMetrics().height() * 3 / 4));
    return small;
}

QSize SortHeader::sectionSizeFromContents(int logicalIndex) const
{
    // Room beside the title for the mark of a second sort column, so a sorted
    // title is not cut short either.
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    // Every section is widened by the same amount, sorted or not, so a click that adds a mark does
    // not change the width the header asks for.
    size.rwidth() += QFontMetrics(markFont()).horizontalAdvance(QStringLiteral("▼2")) + 4;
    return size;
}

// Each listener below repaints the footer: resizing, moving or scrolling columns shifts the cells,
// and a reset or row removal changes the sums.
FooterRow::FooterRow(QTableView *view, WaybillResult *result, QWidget *parent)
    : QWidget(parent), m_view(view), m_result(result)
{
    setObjectName(QStringLiteral("footer"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(255, 255, 0));
    setPalette(p);
    QHeaderView *header = view->horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this, qOverload<>(&QWidget::update));
    connect(header, &QHeaderView::sectionMoved, this, qOverload<>(&QWidget::update));
    connect(header, &QHeaderView::geometriesChanged, this, qOverload<>(&QWidget::update));
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    connect(result, &WaybillResult::reset, this, qOverload<>(&QWidget::update));
    connect(result, &WaybillResult::rowRemoved, this, qOverload<>(&QWidget::update));
}

QString FooterRow::cellText(int column) const
{
    // Only the number column and the amount columns have text; every other cell is drawn empty.
    if (column == WaybillResult::Number)
        return QStringLiteral("合计");
    if (WaybillResult::isAmountColumn(column))
        return Values::sumText(m_result->sum(column));
    return {};
}

QSize FooterRow::sizeHint() const
{
    return QSize(100, fontMetrics().height() + 8);
}

void FooterRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QHeaderView *header = m_view->horizontalHeader();
    // Cells line up with the grid's viewport, which starts after the frame.
    QWidget *top = window();
    // The offset from the footer's left edge to the viewport's, found through the common top-level
    // window: viewport at x 215 and footer at x 200 give 15.
    const int x0 = m_view->viewport()->mapTo(top, QPoint(0, 0)).x() - mapTo(top, QPoint(0, 0)).x();
    p.setPen(QColor(160, 160, 120));
    p.drawLine(0, 0, width(), 0);
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        // sectionViewportPosition already accounts for moved sections and horizontal scrolling, so
        // each cell follows its column.
        const QRect cell(x0 + header->sectionViewportPosition(c), 0, header->sectionSize(c), height());
        // Cells wholly outside the footer are skipped.
        if (cell.right() < 0 || cell.left() > width())
            continue;
        p.setPen(QColor(160, 160, 120));
        p.drawLine(cell.right(), 0, cell.right(), height());
        const QString text = cellText(c);
        if (!text.isEmpty()) {
            p.setPen(Qt::black);
            // Two pixels of padding on each side, and the text is elided to the remaining width.
            p.drawText(cell.adjusted(2, 0, -2, 0), Qt::AlignCenter,
                       fontMetrics().elidedText(text, Qt::ElideRight, cell.width() - 4));
        }
    }
}

WaybillGrid::WaybillGrid(QWidget *parent) : RowGrid(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every row has the same fixed height: the font's line height plus 6.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setFixedWidth(14);
    setHorizontalHeader(new SortHeader(this));
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Qt's own sorting stays off; a title click sorts the result itself through sortByTitle.
    setSortingEnabled(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        // The Ctrl state is read when the click arrives, so Ctrl+click adds the column to the
        // sort.
        sortByTitle(section, QApplication::keyboardModifiers() & Qt::ControlModifier);
    });
}

void WaybillGrid::setResult(WaybillResult *result)
{
    m_result = result;
    // Where the grid stands, noted before the model lets go of its rows.
    connect(result, &WaybillResult::aboutToReset, this, [this] {
        const int row = currentRow();
        m_place.row = row;
        // The waybill id is taken only for a row inside the result; otherwise it is -1.
        m_place.id = row >= 0 && row < m_result->rowCount() ? m_result->idAt(row) : -1;
        m_place.scroll = verticalScrollBar()->value();
    });
    // Created after the aboutToReset handler is connected: Qt calls slots in connection order, so
    // the place is noted while the model still holds the old rows.
    m_model = new WaybillModel(result, this);
    setModel(m_model);
    fitColumns(QVector<ColumnFit>(std::begin(kColumns), std::end(kColumns)));
    // Connected after the model's own reset handler, so restorePlace runs once endResetModel has
    // made the new rows visible; the reset's argument arrives as again.
    connect(result, &WaybillResult::reset, this, &WaybillGrid::restorePlace);
}

void WaybillGrid::restorePlace(bool again)
{
    // Sums are refitted on every reset, even for an empty result.
    fitSums();
    const int count = m_result->rowCount();
    if (count == 0)
        return;
    // A new search starts at its first row. The same list read again (after a
    // correction or an undo) or sorted stays on the waybill that was picked;
    // when that waybill has left the list, on the one that took its place.
    int row = 0;
    if (again && m_place.row >= 0) {
        // Example: the picked waybill was on row 12 and is gone from a list now 10 rows long, so
        // rowOfId gives -1 and row 9 is selected.
        row = m_result->rowOfId(m_place.id);
        if (row < 0)
            row = qMin(m_place.row, count - 1);
        // Updating the geometries first lets the scroll bar take the new row count, so the old
        // scroll value is not clamped to the old range.
        updateGeometries();
        verticalScrollBar()->setValue(m_place.scroll);
    }
    // A new search (again false) selects row 0 with no scroll restored; selectRow may scroll
    // further to bring the row into view.
    selectRow(row);
}

void WaybillGrid::fitSums()
{
    // A sum is never cut short: its column widens to hold it.
    for (int c = 0; c < 20; ++c) {
        if (!WaybillResult::isAmountColumn(c))
            continue;
        // Example: a sum text 48 px wide needs a 60 px column.
        const int needed = fontMetrics().horizontalAdvance(Values::sumText(m_result->sum(c))) + 12;
        if (columnWidth(c) < needed)
            setColumnWidth(c, needed);
    }
}

int WaybillGrid::currentRow() const
{
    const QModelIndex i = currentIndex();
    // -1 when nothing is current.
    return i.isValid() ? i.row() : -1;
}

void WaybillGrid::selectRow(int row)
{
    if (row < 0 || row >= model()->rowCount())
        return;
    // Keeps the current column, or column 0 when there is none, since column() is then -1.
    const QModelIndex i = model()->index(row, qMax(0, currentIndex().column()));
    setCurrentIndex(i);
    // The whole row is selected, and any earlier selection is dropped.
    selectionModel()->select(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(i);
}

void WaybillGrid::sortByTitle(int column, bool add)
{
    QList<WaybillResult::SortKey> keys = m_result->sortKeys();
    int at = -1;
    for (int i = 0; i < keys.size(); ++i)
        if (keys.at(i).column == column)
            at = i;
    // With add, a column already in the sort flips its direction and keeps its place; a new column
    // joins last, ascending.
    if (add) {
        if (at >= 0)
            keys[at].ascending = !keys.at(at).ascending;
        else
            keys.append({column, true});
    } else {
        // A plain click flips only when that column is the sole sort key. Example: with [{2,
        // ascending}, {5, ascending}], a plain click on 2 gives [{2, ascending}], not descending.
        const bool ascending = (at >= 0 && keys.size() == 1) ? !keys.at(at).ascending : true;
        keys = {{column, ascending}};
    }
    // The selected waybill stays selected in its new place (restorePlace).
    QApplication::setOverrideCursor(Qt::WaitCursor);
    guarded([&] { m_result->sort(keys); });
    QApplication::restoreOverrideCursor();
}

bool WaybillGrid::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex i = indexAt(help->pos());
        if (i.isValid()) {
            const QString text = i.data().toString();
            // Six pixels are kept back for the cell's margins.
            const int room = columnWidth(i.column()) - 6;
            if (!text.isEmpty() && fontMetrics().horizontalAdvance(text) > room) {
                // Passing the cell's rect lets Qt hide the tooltip once the pointer leaves the
                // cell.
                QToolTip::showText(help->globalPos(), text, viewport(), visualRect(i));
                return true;
            }
        }
        // Any other tooltip is hidden, and true is returned so the base view shows none either.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QTableView::viewportEvent(event);
}

void WaybillGrid::keyPressEvent(QKeyEvent *event)
{
    // The platform's Find sequence and a plain Ctrl+F both ask for the search window instead of
    // reaching the grid.
    if (event->matches(QKeySequence::Find) || (event->key() == Qt::Key_F && event->modifiers() == Qt::ControlModifier)) {
        emit findRequested();
        return;
    }
    RowGrid::keyPressEvent(event);
}

// Qt's table jumps to the next row whose current cell starts with the typed
// text. Here that moved the row the actions work on, and read every row of the
// result for each key: seconds on a large ledger.
void WaybillGrid::keyboardSearch(const QString &) {}
