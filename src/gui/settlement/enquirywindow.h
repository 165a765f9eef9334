#pragma once
#include "core/ledger/waybills.h"
#include "core/ledger/waybillresult.h"
#include "gui/settlement/searchconditions.h"

#include <QWidget>

class CorrectionDialog;
class LedgerConnection;

class QDialog;
class QLineEdit;
class WaybillGrid;
class FooterRow;
namespace Ui {
class EnquiryWindow;
}

// The waybill enquiry "应收款帐单查询": waybills by ship date, one attribute and
// a state, in a read-only grid with a footer of sums; undo a return or a
// settlement, correct, delete, export.
class EnquiryWindow : public QWidget {
    Q_OBJECT
public:
    // correction: the correction dialog the program keeps for the whole run
    // (none: the window makes one the first time it is needed).
    EnquiryWindow(LedgerConnection &ledger, CorrectionDialog *correction, QWidget *parent = nullptr);
    ~EnquiryWindow() override;

    // The conditions on screen.
    Waybills::Conditions conditions() const;

    WaybillGrid *grid() const;
    // The waybills listed.
    WaybillResult &result() { return m_result; }
    FooterRow *footer() const { return m_footer; }
    Ui::EnquiryWindow *form() const { return ui; }
    // Selects the next listed row holding text; false when none does.
    bool findNext(const QString &text);
    // Sets the conditions to the filter's and searches: the list then holds
    // exactly the waybills the filter stands for (the analysis drills in here).
    void searchFor(const WaybillFilter &filter);
    // The conditions of the list shown, as the printed heading gives them.
    QStringList listedConditions() const;

public slots:
    void resetForm();
    void search();  // 查询
    void undoReturn();  // 撤消退货
    void undoSettlement();  // 撤消结款
    void exportWaybills();  // 导出到EXCEL
    void deleteWaybill();  // 删除记录
    void closeWindow();  // 退出
    void correctWaybill();  // 修改记录
    void refillValues(int index);
    void printWaybills();  // 打印

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillValues(const QString &attribute);
    bool permitted(const QString &permission);
    // Undoes a return or a settlement of the selected waybill: the flag must be
    // set, the operator permitted and the question answered OK.
    void undoState(const QString &flag, const QString &permission, const QString &question,
                   Waybills::Change (*undo)(LedgerConnection &, const QString &number, qint64 version), const QString &done);
    int selectedRow() const;
    void openFind();
    QStringList describeConditions() const;

    LedgerConnection &m_ledger;
    CorrectionDialog *m_correction;

    Ui::EnquiryWindow *ui;
    WaybillResult m_result;
    SearchConditionControls m_conditionControls;
    FooterRow *m_footer = nullptr;
    QDialog *m_find = nullptr;
    QLineEdit *m_findText = nullptr;
    bool m_shown = false;
    QStringList m_listedConditions;  // what the last search asked for
};
