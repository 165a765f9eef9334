#pragma once
#include "gui/widgets/rowgrid.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTableView>
#include <QWidget>

class WaybillResult;

// The enquiry result as a table model: one row per waybill held by the result,
// the grid's twenty columns, values read on demand.
class WaybillModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The title row's sort mark of a column ("▲", "▼2"), empty when it does not sort.
    static constexpr int SortRole = Qt::UserRole + 1;

    explicit WaybillModel(WaybillResult *result, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    WaybillResult *result() const { return m_result; }

private:
    WaybillResult *m_result;
};

// The grid's title row: each title is the column's name; a sorted column shows
// an arrow for its direction and, when several columns sort, its place among them.
class SortHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit SortHeader(QWidget *parent = nullptr);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    QFont markFont() const;
};

// The footer row under the grid: yellow, "合计" under 货单号码 and the sums of the
// three amounts, each cell kept under its column when columns are resized,
// moved or scrolled.
class FooterRow : public QWidget {
    Q_OBJECT
public:
    FooterRow(QTableView *view, WaybillResult *result, QWidget *parent = nullptr);
    QString cellText(int column) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTableView *m_view;
    WaybillResult *m_result;
};

// The result grid: read-only, whole rows, sorting by a click on a title (Ctrl+click
// adds the column to the sort), the whole text of a clipped cell as a tooltip.
// Typing does not search it (Ctrl+F does).
class WaybillGrid : public RowGrid {
    Q_OBJECT
public:
    explicit WaybillGrid(QWidget *parent = nullptr);
    void setResult(WaybillResult *result);
    int currentRow() const;
    void selectRow(int row);
    // A click on the title of column: ascending, then descending; with add the
    // column joins the columns already sorted.
    void sortByTitle(int column, bool add);
    void fitSums();

signals:
    void findRequested();

protected:
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyboardSearch(const QString &search) override;

private:
    void restorePlace(bool again);

    WaybillModel *m_model = nullptr;
    WaybillResult *m_result = nullptr;
    struct Place {
        int row = -1;
        qint64 id = -1;
        int scroll = 0;
    } m_place;
};
