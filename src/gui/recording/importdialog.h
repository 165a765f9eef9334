#pragma once
#include <QDialog>
#include <QString>
#include <functional>

class EnterChain;
namespace Ui {
class ImportDialog;
}

// How a batch import ended.
struct ImportOutcome {
    bool ok = false;  // every waybill row of the sheet stored
    int stored = 0;   // rows committed to the ledger
    QString message;  // why it stopped, for the user; empty when ok
    QString details;  // the database engine's own text, when it refused
};

// The batch import without its window: reads the named worksheet (found
// ignoring the case of A-Z) of the workbook (.xlsx, .xls) or text file (.csv,
// whose one sheet any name finds) at path and stores one waybill
// per row that carries a 货单号码, all in one transaction. The first row names
// the columns. Refusals of the file, the sheet or its columns write nothing; a
// row the ledger refuses stops the import there, and the rows before it are
// committed. progress, when given, is told (rows done, rows in all) as the rows
// go in, and (all, all) just before the commit.
ImportOutcome importWaybills(const QString &path, const QString &sheetName,
                             const std::function<void(int done, int total)> &progress = {});

// "批量导入发货记录": shipments in bulk from a workbook or .csv file. Made once
// at start-up and shown modally (exec()) over the shipment window; each showing
// starts from an empty path and the sheet name "sheet1". A successful import
// closes it; a failed one leaves the path and sheet name as they were.
class ImportDialog : public QDialog {
    Q_OBJECT
public:
    explicit ImportDialog(QWidget *parent = nullptr);
    ~ImportDialog() override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    // An empty path, the sheet name "sheet1", the caret in the path: for each showing.
    void resetForm();
    void browse();
    void startImport();

private:
    Ui::ImportDialog *ui;
    EnterChain *m_chain;
};
