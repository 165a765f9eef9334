#pragma once
#include "core/ledger/waybills.h"

#include <QDialog>
#include <optional>

class LedgerConnection;

class EnterChain;
namespace Ui {
class ReturnWindow;
}

// Returns "退货": a waybill looked up by its number is recorded as returned, with
// reason, date, operator and the freight of the way back. Made once at start-up
// and shown modally (exec()); every showing and every recorded return leave a
// cleared form.
class ReturnWindow : public QDialog {
    Q_OBJECT
public:
    explicit ReturnWindow(LedgerConnection &ledger, QWidget *parent = nullptr);
    ~ReturnWindow() override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    // Empty boxes, today's date, the caret in the number: for each showing and
    // after each recorded return.
    void resetForm();
    void lookUpWaybill();  // on Enter in the number
    void fillReturnReasons();
    void save();

private:
    // Looks the number in numberEdit up. A waybill that is not recorded, already
    // returned or already settled is refused with its message and the form is
    // cleared; nothing then. Else the waybill, for the details boxes.
    std::optional<Waybills::Waybill> checkWaybill();

    LedgerConnection &m_ledger;

    Ui::ReturnWindow *ui;
    EnterChain *m_chain;
};
