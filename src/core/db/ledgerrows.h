#pragma once
#include "core/db/ledgerstatement.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <memory>
#include <vector>

// The rows of a statement as a table for a list to show: a column per column
// of the result, each value as its text (NULL as ""). The first rows are read
// at once and the rest as the list scrolls (fetchMore), or all at once.
class LedgerRowsModel : public QAbstractTableModel {
public:
    explicit LedgerRowsModel(QObject *parent = nullptr);
    ~LedgerRowsModel() override;

    // Shows the rows of a statement that has been bound and not yet run.
    // Throws DbError when it fails.
    void show(std::unique_ptr<LedgerStatement> statement);
    // Reads every row that is left, and lets go of the statement.
    void readAll();
    // No rows; the statement is let go of.
    void clear();

    // The text of a row's column, by the column's name in the statement.
    QString text(int row, const QString &column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex &parent = {}) const override;
    void fetchMore(const QModelIndex &parent = {}) override;

private:
    void readRows(int count);

    std::unique_ptr<LedgerStatement> m_statement;  // while rows are left to read
    QStringList m_columns;
    QStringList m_titles;
    std::vector<QStringList> m_rows;
};
