#pragma once
#include <QDate>
#include <QDialog>

namespace Ui {
class CorrectionDialog;
}

// The correction window "修改记录": the shipment details of one waybill, filled by
// the enquiry window from its selected row. The waybill number and the two flags
// are only shown. A saved correction re-reads the enquiry's result.
class CorrectionDialog : public QDialog {
    Q_OBJECT
public:
    explicit CorrectionDialog(QWidget *parent = nullptr);
    ~CorrectionDialog() override;

    struct Waybill {
        QString number, postcode, carrier, customer, address, phone, amount, freight, goods;
        QDate shipped;
        bool returned = false, settled = false;
    };
    void fill(const Waybill &w);
    Ui::CorrectionDialog *form() const { return ui; }

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void save();

private:
    Ui::CorrectionDialog *ui;
};

// The one correction window of the run, made at start-up.
extern CorrectionDialog *xiugaijilu;
