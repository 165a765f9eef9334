#pragma once
#include "gui/reports/tableprint.h"
#include "gui/settlement/searchconditions.h"

#include <QStringList>
#include <QWidget>
#include <optional>

class LedgerConnection;

class SettlementModel;
namespace Ui {
class SettlementWindow;
}

// The settlement window "应收款结帐": lists the outstanding waybills for a range
// of ship dates and one attribute, all ticked, with the count and sums of the
// ticked ones; "确定结款" settles every ticked waybill in one transaction.
class SettlementWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettlementWindow(LedgerConnection &ledger, QWidget *parent = nullptr);
    ~SettlementWindow() override;

    SettlementModel *listModel() const { return m_model; }
    // The slip of the batch settled last here; none before a settlement.
    const std::optional<PrintTable> &lastBatch() const { return m_lastBatch; }

signals:
    // "导入对账单": the statement matching window is wanted.
    void statementRequested();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void resetForm();
    void refillValues(int index);
    void search();
    void settle();
    void closeWindow();
    void selectAll();
    void clearAll();
    void showTotals();
    void printSlip();  // 打印结款单

private:
    void setUpForm();
    void fillValues(int attribute);
    void listWaybills();
    void clearTotals();
    void widenColumns();
    int checkBoxWidth() const;  // room a row's check box takes in its first cell
    // The slip of the batch about to be settled: the ticked rows except the skipped.
    PrintTable slipFor(const QStringList &skipped, const QString &note) const;

    LedgerConnection &m_ledger;

    Ui::SettlementWindow *ui;
    SearchConditionControls m_conditionControls;  // no state: the list holds outstanding waybills
    SettlementModel *m_model;
    bool m_shown = false;
    std::optional<PrintTable> m_lastBatch;  // the batch settled last in this window
};
