#pragma once
#include <QDialog>
#include <QPointer>

class LedgerConnection;

class EnterChain;
namespace Ui {
class ShipmentWindow;
}

// Shipment entry "发货": one consignment per save, keyed in with Enter from box
// to box. Made once at start-up and shown modally (exec()); every showing starts
// from a cleared form, and a save leaves it open and cleared for the next one.
class ShipmentWindow : public QDialog {
    Q_OBJECT
public:
    explicit ShipmentWindow(LedgerConnection &ledger, QWidget *parent = nullptr);
    ~ShipmentWindow() override;

signals:
    // "批量导入" was pressed: the opener shows the batch import window modally;
    // this window keeps its fields meanwhile.
    void importRequested();

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    // Empty boxes, today's date, the caret in the post code: for each showing
    // and after each save.
    void resetForm();
    void fillCarriers();
    void fillGoods();
    void lookUpCustomer();  // on Enter in the customer's name
    // The focus left the number for now, another control of this window: a
    // number already recorded is refused there.
    void checkNumber(QWidget *now);
    void save();
    void requestImport();

private:
    LedgerConnection &m_ledger;
    Ui::ShipmentWindow *ui;
    EnterChain *m_chain;
};
