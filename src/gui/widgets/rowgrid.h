#pragma once
#include <QTableView>
#include <QVector>

// A list whose rows are picked whole (the enquiry grid, the settlement list, the
// operator list): the picked row stays highlighted, Tab goes on to the next
// control, and Home and End go to the first and the last row, as in the lists
// of the old program.
class RowGrid : public QTableView {
    Q_OBJECT
public:
    explicit RowGrid(QWidget *parent = nullptr);

    // What a column typically holds. Its width was chosen for another font, so
    // a column is made wide enough for a typical text of its kind and for its
    // title in the font in use. Free text (addresses, notes) keeps its width and
    // shows the rest as a tip.
    enum class Content { Free, Name, Phone, Date, Amount, WaybillNumber, Postcode };
    struct ColumnFit {
        int designed;
        Content content;
        int extra = 0;  // room for more than the text in a cell (a check box)
    };
    // The designed width, or more where the title or the typical text needs it.
    int fittedWidth(int column, const ColumnFit &fit) const;
    // Sets each column, in order, to its fitted width.
    void fitColumns(const QVector<ColumnFit> &fits);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;

private:
    static QString typicalText(Content content);
};
