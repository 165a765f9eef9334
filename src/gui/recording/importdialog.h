#pragma once
#include <QDialog>
#include <QString>

class LedgerConnection;

class EnterChain;
namespace Ui {
class ImportDialog;
}

// "批量导入发货记录": shipments in bulk from a workbook or .csv file. Made once
// at start-up and shown modally (exec()) over the shipment window; each showing
// starts from an empty path and the sheet name "sheet1". A successful import
// closes it; a failed one leaves the path and sheet name as they were.
class ImportDialog : public QDialog {
    Q_OBJECT
public:
    explicit ImportDialog(LedgerConnection &ledger, QWidget *parent = nullptr);
    ~ImportDialog() override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    // An empty path, the sheet name "sheet1", the caret in the path: for each showing.
    void resetForm();
    void browse();
    void startImport();

private:
    LedgerConnection &m_ledger;
    Ui::ImportDialog *ui;
    EnterChain *m_chain;
};
