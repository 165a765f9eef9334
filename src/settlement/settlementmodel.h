#pragma once
#include <QAbstractTableModel>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <vector>

// The rows of the settlement list: a copy of the outstanding waybills as text,
// each with its tick. The texts of all rows live in one character array, so a
// list of a hundred thousand rows costs no allocation per row or cell.
//
// The totals of the ticked rows are kept as the ticks change, so a toggle costs
// the same with ten rows or two hundred thousand. Amounts with at most four
// decimals (every amount a person types) are added as whole ten-thousandths, so
// the totals are exact whatever order the ticks come and go in. Should the list
// hold any other amount, the sums are added again in double precision in list
// order after each change.
class SettlementModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Number, ShipDate, Carrier, Customer, Address, Phone, Amount, Freight, Clerk, ColumnCount };

    // The rows being read, before they go into the list.
    class Rows {
    public:
        // Starts a row; its cells follow in column order.
        void beginRow();
        void addText(const char *utf8, int bytes);
        void addText(const QString &text);
        // An amount: its text (empty for NULL) and the number the totals add (0 for NULL).
        void addAmount(bool isNull, double value);
        int size() const { return int(m_amount.size()); }

    private:
        friend class SettlementModel;
        std::vector<char16_t> m_chars;
        std::vector<quint32> m_starts;  // where each cell begins; one more at the end
        std::vector<double> m_amount, m_freight;
        int m_cell = 0;
    };

    explicit SettlementModel(QObject *parent = nullptr);

    // Runs a select of waybills (every value bound) and returns its rows. The
    // statement must name the columns of the list; "select *" does.
    static Rows read(const QSqlDatabase &db, const QString &sql, const QVariantList &values);

    // Replaces the rows; every row starts ticked.
    void setRows(Rows rows);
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
    QString text(int row, int column) const;
    QString number(int row) const { return text(row, Number); }
    // The waybill numbers of the ticked rows, in list order.
    QStringList checkedNumbers() const;

    // Settles every ticked waybill that is still outstanding: settled flag, the
    // date, the operator's name and the note. Runs inside the caller's
    // transaction, one prepared statement bound per row; throws DbError when an
    // update fails. Returns the numbers of the ticked rows that were no longer
    // outstanding (returned, settled or deleted since the list was filled).
    QStringList settleChecked(const QSqlDatabase &db, const QString &date, const QString &clerk,
                              const QString &note) const;

signals:
    // After every fill, toggle, tick-all and clear-all.
    void totalsChanged();

private:
    // An amount in whole ten-thousandths, or false when it has more decimals
    // (or is too large to count that way).
    static bool toUnits(double v, long long *units);
    void recountInexact();

    Rows m_rows;
    std::vector<long long> m_amountUnits, m_freightUnits;
    std::vector<unsigned char> m_checked;
    int m_rowCount = 0;
    int m_count = 0;
    // Running sums of the ticked rows in ten-thousandths (used when every amount is exact).
    __int128 m_amountTotal = 0, m_freightTotal = 0;
    // Used instead when the list holds an amount with more than four decimals.
    bool m_allExact = true;
    double m_amountDouble = 0, m_freightDouble = 0;
};
