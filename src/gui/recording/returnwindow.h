#pragma once
#include "core/ledger/waybills.h"

#include <QDialog>
#include <optional>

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
    explicit ReturnWindow(QWidget *parent = nullptr);
    ~ReturnWindow() override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void FormShow();
    void Edit1KeyDown();  // the lookup, on Enter
    void ComboBox1DropDown();
    void BitBtn1Click();
    void BitBtn3Click();

private:
    // Looks the number in Edit1 up. A waybill that is not recorded, already
    // returned or already settled is refused with its message and the form is
    // cleared; nothing then. Else the waybill, for Edit2 to Edit9.
    std::optional<Waybills::Waybill> waybillCheck();
    void clearForm();

    Ui::ReturnWindow *ui;
    EnterChain *m_chain;
};
