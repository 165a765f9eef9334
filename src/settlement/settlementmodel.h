#pragma once
#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <vector>

// The rows of the settlement list: a copy of the outstanding waybills as text,
// each with its tick. The totals of the ticked rows are kept as the ticks
// change, so a toggle costs the same with ten rows or two hundred thousand.
//
// Amounts with at most four decimals (every amount a person types) are added
// as whole ten-thousandths, so the totals are exact whatever order the ticks
// come and go in. Should the list hold any other amount, the sums are added
// again in double precision in list order after each change.
class SettlementModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Number, ShipDate, Carrier, Customer, Address, Phone, Amount, Freight, Clerk, ColumnCount };

    // One waybill as the list holds it: the nine texts, and the two numbers
    // that the totals add (a NULL amount counts as 0).
    struct Row {
        QString text[ColumnCount];
        double amount = 0;
        double freight = 0;
    };

    explicit SettlementModel(QObject *parent = nullptr);

    // Replaces the rows; every row starts ticked.
    void setRows(std::vector<Row> rows);
    void clear();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    static const QStringList &columnTitles();
    static int columnWidth(int column);

    bool isChecked(int row) const { return m_checked[size_t(row)] != 0; }
    void setChecked(int row, bool checked);
    void toggle(int row);
    void setAllChecked(bool checked);

    int checkedCount() const { return m_count; }
    double amountSum() const;
    double freightSum() const;
    QString number(int row) const { return m_text[size_t(row) * ColumnCount + Number]; }
    QString text(int row, int column) const { return m_text[size_t(row) * ColumnCount + size_t(column)]; }
    // The waybill numbers of the ticked rows, in list order.
    QStringList checkedNumbers() const;

signals:
    // After every fill, toggle, tick-all and clear-all.
    void totalsChanged();

private:
    // An amount in whole ten-thousandths, or false when it has more decimals
    // (or is too large to count that way).
    static bool toUnits(double v, long long *units);
    void addRow(size_t row, int sign);
    void recountInexact();

    std::vector<QString> m_text;  // ColumnCount texts per row
    std::vector<double> m_amount, m_freight;
    std::vector<long long> m_amountUnits, m_freightUnits;
    std::vector<unsigned char> m_checked;
    int m_rows = 0;
    int m_count = 0;
    // Running sums of the ticked rows in ten-thousandths (used when every amount is exact).
    __int128 m_amountTotal = 0, m_freightTotal = 0;
    // Used instead when the list holds an amount with more than four decimals.
    bool m_allExact = true;
    double m_amountDouble = 0, m_freightDouble = 0;
};
