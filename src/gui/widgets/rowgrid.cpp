#include "gui/widgets/rowgrid.h"

#include <QHeaderView>
#include <QStyle>

RowGrid::RowGrid(QWidget *parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(false);
}

// Qt's table takes Home and End to the first and the last cell of the row.
QModelIndex RowGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (action == MoveHome || action == MoveEnd)
        modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(action, modifiers);
}

// Ctrl+Space or a Ctrl+click on the picked row took the highlight away while the
// row stayed current, so an action went to a row that showed as not picked.
QItemSelectionModel::SelectionFlags RowGrid::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    const QItemSelectionModel::SelectionFlags flags = QTableView::selectionCommand(index, event);
    if (flags & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return flags;
}

QString RowGrid::typicalText(Content content)
{
    switch (content) {
    case Content::Name:
        return QStringLiteral("系统管理员");
    case Content::Phone:
        return QStringLiteral("13800138000");
    case Content::Date:
        return QStringLiteral("2008-12-28");
    case Content::Amount:
        return QStringLiteral("99999.99");
    case Content::WaybillNumber:
        return QStringLiteral("SF1234567890");
    case Content::Postcode:
        return QStringLiteral("100000");
    case Content::Free:
        break;
    }
    return {};
}

int RowGrid::fittedWidth(int column, const ColumnFit &fit) const
{
    // A cell's text stands between the margins the item delegate leaves, and
    // the grid line takes a pixel.
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 1;
    // Digits differ in width in most fonts: the typical text is measured with
    // the widest digit in every place, so any number of its length fits.
    QString text = typicalText(fit.content);
    QChar widest = QLatin1Char('0');
    for (char d = '1'; d <= '9'; ++d)
        if (fontMetrics().horizontalAdvance(QLatin1Char(d)) > fontMetrics().horizontalAdvance(widest))
            widest = QLatin1Char(d);
    for (QChar &ch : text)
        if (ch.isDigit())
            ch = widest;
    const int cell = text.isEmpty() ? 0 : fontMetrics().horizontalAdvance(text) + margins + fit.extra;
    const int title = horizontalHeader()->sectionSizeHint(column);
    return qMax(fit.designed, qMax(cell, title));
}

void RowGrid::fitColumns(const QVector<ColumnFit> &fits)
{
    for (int c = 0; c < fits.size(); ++c)
        setColumnWidth(c, fittedWidth(c, fits.at(c)));
}
