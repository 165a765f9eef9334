#pragma once
#include <optional>
#include "gui/reports/tableprint.h"
#include "core/ledger/statementlist.h"
#include "core/ledger/statementmatch.h"

#include <QAbstractTableModel>
#include <QWidget>
#include <array>
#include <functional>

class LedgerConnection;

class QTableView;

// The lines of one group of a matched statement, as a list; the lines of the
// groups that can be settled carry a tick.
class StatementGroupModel : public QAbstractTableModel, public StatementList {
    Q_OBJECT
public:
    StatementGroupModel(Statement::Result *result, Statement::Group group, QObject *parent = nullptr);
    static int columnWidth(int column);
    // The cell's text, as shown and exported.
    QString text(int row, int column) const;
    Statement::Line &line(int row) const;
    void reset();
    void setAllTicked(bool ticked);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    void ticksChanged();

private:
    Statement::Result *m_result;
    Statement::Group m_group;
};
namespace Ui {
class StatementWindow;
}

// "对账单核对": a carrier's payment statement matched against the ledger. The
// user picks the file and the carrier; the columns are guessed from their
// titles (or taken as last used for the carrier) and can be changed. The lines
// fall into groups, one tab each with its count and sums; "确定结款" settles the
// ticked ones as the settlement window does, and the exceptions export to a
// file with a column that says what is wrong.
class StatementWindow : public QWidget {
    Q_OBJECT
public:
    explicit StatementWindow(LedgerConnection &ledger, QWidget *parent = nullptr);
    ~StatementWindow() override;

    // Reads the statement file at path (what "选择文件…" does once a file is chosen).
    void openStatement(const QString &path);
    const Statement::Result &result() const { return m_result; }
    StatementGroupModel *groupModel(Statement::Group group) const { return m_models[size_t(group)]; }

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void chooseFile();
    void carrierChosen();
    void matchStatement();
    void settle();
    void exportExceptions();
    void showTotals();
    void showSummary();

private:
    void fillCarriers();
    void fillColumnLists();
    void applyRememberedColumns();
    int chosenColumn(Statement::Role role) const;
    void setChosenColumn(Statement::Role role, int column);
    std::array<QString, Statement::RoleCount> chosenTitles() const;
    void showResult();
    void clearResult();
    void closeWindow();
    // The slip of the waybills this window settled last: what the carrier paid for.
    PrintTable settledSlip(const QString &note) const;

    LedgerConnection &m_ledger;

    Ui::StatementWindow *ui;
    std::array<QTableView *, Statement::GroupCount> m_views{};
    std::array<StatementGroupModel *, Statement::GroupCount> m_models{};
    Statement::Sheet m_sheet;
    Statement::Columns m_columns;
    Statement::Result m_result;
    std::array<QString, Statement::RoleCount> m_matchedTitles;  // the columns the result was matched by
    bool m_shown = false;
    std::optional<PrintTable> m_lastSlip;
};
