#pragma once
#include <QDialog>
#include <QPointer>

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
    explicit ShipmentWindow(QWidget *parent = nullptr);
    ~ShipmentWindow() override;

signals:
    // "批量导入" was pressed: the opener shows the batch import window modally;
    // this window keeps its fields meanwhile.
    void importRequested();

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void FormShow();
    void ComboBox1DropDown();
    void ComboBox3DropDown();
    void Edit6KeyDown();  // the customer lookup, on Enter
    void Edit1Exit(QWidget *now);
    void BitBtn1Click();
    void BitBtn3Click();
    void SpeedButton1Click();

private:
    void clearForm();

    Ui::ShipmentWindow *ui;
    EnterChain *m_chain;
};
