#include "gui/recording/shipmentwindow.h"
#include "ui_shipmentwindow.h"

#include "gui/widgets/enterchain.h"
#include "gui/widgets/errorreport.h"
#include "gui/widgets/messages.h"
#include "core/db/today.h"
#include "gui/widgets/windowlook.h"
#include "core/db/ledgerconnection.h"
#include "core/db/dberror.h"
#include "core/ledger/waybills.h"
#include "gui/recording/amountcheck.h"
#include "gui/recording/customerhistoryline.h"
#include "gui/shell/logindialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QShowEvent>
#include <QTimer>

ShipmentWindow::ShipmentWindow(LedgerConnection &ledger, QWidget *parent) : QDialog(parent), m_ledger(ledger), ui(new Ui::ShipmentWindow)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("ShipmentWindow"));
    WindowLook::apply(this);
    WindowLook::setTitleButtons(this, TitleButtons::MinimiseClose);
    for (QLineEdit *edit : {ui->postcodeEdit, ui->customerEdit, ui->addressEdit, ui->phoneEdit, ui->amountEdit,
                            ui->numberEdit, ui->freightEdit})
        edit->setMaxLength(32767);

    keepOpenOnEscape(this);
    m_chain = new EnterChain(this);
    m_chain->setOrder({ui->postcodeEdit, ui->customerEdit, ui->addressEdit, ui->phoneEdit, ui->amountEdit,
                       ui->goodsCombo, ui->numberEdit, ui->freightEdit, ui->carrierCombo, ui->shipDatePicker,
                       ui->saveButton});
    m_chain->setAction(ui->customerEdit, [this] {
        lookUpCustomer();
        return false;
    });
    m_chain->pressOnEnter(ui->closeButton);  // Enter on a focused "退出" presses it too
    AmountFilter::install(ui->amountEdit);
    AmountFilter::install(ui->freightEdit);

    connect(ui->carrierCombo, &DropDownComboBox::aboutToDropDown, this, &ShipmentWindow::fillCarriers);
    connect(ui->goodsCombo, &DropDownComboBox::aboutToDropDown, this, &ShipmentWindow::fillGoods);
    connect(ui->saveButton, &QPushButton::clicked, this, &ShipmentWindow::save);
    connect(ui->closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->importButton, &QToolButton::clicked, this, &ShipmentWindow::requestImport);
    // The number is checked whenever the focus leaves it for another control of
    // this window: by Enter, Tab or a click, "退出" included. A message box or
    // another window taking the focus is not leaving it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (old == ui->numberEdit && now && now != ui->numberEdit && isVisible() && isAncestorOf(now))
            checkNumber(now);
        // Leaving the name or the telephone tells what the ledger knows of the customer.
        if ((old == ui->customerEdit || old == ui->phoneEdit) && now != old && isVisible())
            showCustomerHistory(m_ledger, ui->customerHistoryLabel, ui->customerEdit->text(), ui->phoneEdit->text());
    });
    prepareCustomerHistoryLine(ui->customerHistoryLabel);
}

ShipmentWindow::~ShipmentWindow()
{
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    delete ui;
}

void ShipmentWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        WindowLook::centre(this);
        resetForm();
    }
}

void ShipmentWindow::resetForm()
{
    ui->shipDatePicker->setDate(Today::date());
    for (QLineEdit *edit : {ui->postcodeEdit, ui->customerEdit, ui->addressEdit, ui->phoneEdit, ui->amountEdit,
                            ui->numberEdit, ui->freightEdit})
        edit->clear();
    ui->carrierCombo->clearAll();
    ui->goodsCombo->clearAll();
    ui->customerHistoryLabel->clear();
    ui->postcodeEdit->setFocus(Qt::OtherFocusReason);
}

void ShipmentWindow::fillCarriers()
{
    guarded([this] { ui->carrierCombo->setItemsKeepingText(m_ledger.distinctTexts(QStringLiteral("物流公司"))); });
}

void ShipmentWindow::fillGoods()
{
    guarded([this] { ui->goodsCombo->setItemsKeepingText(m_ledger.distinctTexts(QStringLiteral("货物名称"))); });
}

void ShipmentWindow::lookUpCustomer()
{
    // Address and telephone from an earlier waybill of this customer, or empty.
    // The lookup only helps the typing: when the ledger cannot be asked (the
    // server away) that is said, and the caret goes on all the same.
    guarded([this] {
        const Waybills::Contact c = Waybills::customerContact(m_ledger, ui->customerEdit->text());
        ui->addressEdit->setText(c.address);
        ui->phoneEdit->setText(c.phone);
    });
    ui->addressEdit->setFocus(Qt::TabFocusReason);
    ui->addressEdit->selectAll();
}

void ShipmentWindow::checkNumber(QWidget *now)
{
    bool recorded = false;
    if (!guarded([&] { recorded = Waybills::isRecorded(m_ledger, ui->numberEdit->text()); })) {
        // The ledger could not be asked: said so, and the click that was
        // leaving the number stops there, as a refused number stops it.
        cancelPressOn(now);
        return;
    }
    if (!recorded)
        return;
    Messages::error(QStringLiteral("此货单编号已经存在！"), QStringLiteral("提示"));
    ui->numberEdit->clear();
    ui->numberEdit->setFocus(Qt::OtherFocusReason);
    // A click that was leaving a recorded number does not go on to press its button.
    if (qobject_cast<QAbstractButton *>(now))
        cancelPressOn(now);
}

void ShipmentWindow::save()
{
    // Checks first, outside any transaction.
    if (ui->numberEdit->text().isEmpty()) {
        Messages::error(QStringLiteral("对不起！货单编号不能为空！"), QStringLiteral("提示"));
        ui->numberEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    AmountCheck::zeroIfEmpty(ui->amountEdit);
    AmountCheck::zeroIfEmpty(ui->freightEdit);
    if (!AmountCheck::accept(ui->amountEdit, QStringLiteral("代收金额"))
        || !AmountCheck::accept(ui->freightEdit, QStringLiteral("运费")))
        return;
    const auto numberTaken = [this] {
        Messages::error(QStringLiteral("此货单编号已经存在！"), QStringLiteral("提示"));
        ui->numberEdit->clear();
        ui->numberEdit->setFocus(Qt::OtherFocusReason);
    };
    // A number already recorded (here or by another PC a moment before) is
    // refused by the number's unique index, in the insert itself: no lookup
    // beforehand, which would cost the network a round trip for nothing.
    try {
        Waybills::recordShipment(m_ledger, {ui->postcodeEdit->text(), ui->numberEdit->text(), ui->carrierCombo->currentText(),
                                  ui->customerEdit->text(), ui->addressEdit->text(), ui->phoneEdit->text(),
                                  ui->amountEdit->text(), ui->freightEdit->text(), ui->shipDatePicker->date(),
                                  m_ledger.session().operatorName, ui->goodsCombo->currentText()});
    } catch (const DbError &e) {
        // Rolled back; the form keeps what was typed.
        if (e.alreadyExists())
            numberTaken();
        else
            reportFailedSave(e);
        return;
    } catch (const std::exception &e) {
        reportFailedSave(e);
        return;
    }
    Messages::information(QStringLiteral("发货录入成功！"), QStringLiteral("提示"));
    resetForm();
}

void ShipmentWindow::requestImport() { emit importRequested(); }
