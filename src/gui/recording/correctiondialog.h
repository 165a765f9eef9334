#pragma once
#include <QDate>
#include <QDialog>

class LedgerConnection;

namespace Ui {
class CorrectionDialog;
}

// The correction window "修改记录": the shipment details of one waybill, filled by
// the enquiry window from its selected row. The waybill number and the two flags
// are only shown. Made once by the main window and handed to the enquiry.
class CorrectionDialog : public QDialog {
    Q_OBJECT
public:
    explicit CorrectionDialog(LedgerConnection &ledger, QWidget *parent = nullptr);
    ~CorrectionDialog() override;

    struct Waybill {
        QString number, postcode, carrier, customer, address, phone, amount, freight, goods;
        QDate shipped;
        bool returned = false, settled = false;
        qint64 version = 0;  // the row version the fields were read at
    };
    void fill(const Waybill &w);
    // After exec(): true when the ledger changed under the waybill shown (it was
    // corrected, or found deleted), so the opener reads its rows again.
    bool ledgerChanged() const { return m_changed; }
    Ui::CorrectionDialog *form() const { return ui; }

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void save();

private:
    LedgerConnection &m_ledger;
    Ui::CorrectionDialog *ui;
    qint64 m_version = 0;
    bool m_changed = false;
};
