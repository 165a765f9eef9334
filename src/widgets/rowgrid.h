#pragma once
#include <QTableView>

// A list whose rows are picked whole (the enquiry grid, the settlement list, the
// operator list): the picked row stays highlighted, Tab goes on to the next
// control, and Home and End go to the first and the last row, as in the lists
// of the old program.
class RowGrid : public QTableView {
    Q_OBJECT
public:
    explicit RowGrid(QWidget *parent = nullptr);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
};
