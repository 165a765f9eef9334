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

ShipmentWindow::ShipmentWindow(QWidget *parent) : QDialog(parent), ui(new Ui::ShipmentWindow)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("ShipmentWindow"));
    WindowLook::apply(this);
    WindowLook::setTitleButtons(this, TitleButtons::MinimiseClose);
    for (QLineEdit *edit : {ui->Edit1, ui->Edit2, ui->Edit3, ui->Edit4, ui->Edit5, ui->Edit6, ui->Edit7})
        edit->setMaxLength(32767);

    keepOpenOnEscape(this);
    m_chain = new EnterChain(this);
    m_chain->setOrder({ui->Edit7, ui->Edit6, ui->Edit2, ui->Edit3, ui->Edit4, ui->ComboBox3, ui->Edit1,
                       ui->Edit5, ui->ComboBox1, ui->DateTimePicker1, ui->BitBtn1});
    m_chain->setAction(ui->Edit6, [this] {
        Edit6KeyDown();
        return false;
    });
    m_chain->pressOnEnter(ui->BitBtn3);  // Enter on a focused "退出" presses it too
    AmountFilter::install(ui->Edit4);
    AmountFilter::install(ui->Edit5);

    connect(ui->ComboBox1, &DropDownComboBox::aboutToDropDown, this, &ShipmentWindow::ComboBox1DropDown);
    connect(ui->ComboBox3, &DropDownComboBox::aboutToDropDown, this, &ShipmentWindow::ComboBox3DropDown);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &ShipmentWindow::BitBtn1Click);
    connect(ui->BitBtn3, &QPushButton::clicked, this, &ShipmentWindow::BitBtn3Click);
    connect(ui->SpeedButton1, &QToolButton::clicked, this, &ShipmentWindow::SpeedButton1Click);
    // The number is checked whenever the focus leaves it for another control of
    // this window: by Enter, Tab or a click, "退出" included. A message box or
    // another window taking the focus is not leaving it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (old == ui->Edit1 && now && now != ui->Edit1 && isVisible() && isAncestorOf(now))
            Edit1Exit(now);
        // Leaving the name or the telephone tells what the ledger knows of the customer.
        if ((old == ui->Edit6 || old == ui->Edit3) && now != old && isVisible())
            showCustomerHistory(ui->customerHistoryLabel, ui->Edit6->text(), ui->Edit3->text());
    });
    prepareCustomerHistoryLine(ui->customerHistoryLabel);
}

ShipmentWindow::~ShipmentWindow() { delete ui; }

void ShipmentWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        WindowLook::centre(this);
        FormShow();
    }
}

void ShipmentWindow::clearForm()
{
    ui->DateTimePicker1->setDate(Today::date());
    for (QLineEdit *edit : {ui->Edit1, ui->Edit2, ui->Edit3, ui->Edit4, ui->Edit5, ui->Edit6, ui->Edit7})
        edit->clear();
    ui->ComboBox1->clearAll();
    ui->ComboBox3->clearAll();
    ui->customerHistoryLabel->clear();
    ui->Edit7->setFocus(Qt::OtherFocusReason);
}

void ShipmentWindow::FormShow() { clearForm(); }

void ShipmentWindow::ComboBox1DropDown()
{
    ui->ComboBox1->setItemsKeepingText(DM1->distinctTexts(QStringLiteral("物流公司")));
}

void ShipmentWindow::ComboBox3DropDown()
{
    ui->ComboBox3->setItemsKeepingText(DM1->distinctTexts(QStringLiteral("货物名称")));
}

void ShipmentWindow::Edit6KeyDown()
{
    // Address and telephone from an earlier waybill of this customer, or empty.
    // The lookup only helps the typing: when the ledger cannot be asked (the
    // server away) that is said, and the caret goes on all the same.
    guarded([this] {
        const Waybills::Contact c = Waybills::customerContact(ui->Edit6->text());
        ui->Edit2->setText(c.address);
        ui->Edit3->setText(c.phone);
    });
    ui->Edit2->setFocus(Qt::TabFocusReason);
    ui->Edit2->selectAll();
}

void ShipmentWindow::Edit1Exit(QWidget *now)
{
    if (!Waybills::isRecorded(ui->Edit1->text()))
        return;
    Messages::error(QStringLiteral("此货单编号已经存在！"), QStringLiteral("提示"));
    ui->Edit1->clear();
    ui->Edit1->setFocus(Qt::OtherFocusReason);
    // A click that was leaving a recorded number does not go on to press its button.
    if (qobject_cast<QAbstractButton *>(now))
        cancelPressOn(now);
}

void ShipmentWindow::BitBtn1Click()
{
    // Checks first, outside any transaction.
    if (ui->Edit1->text().isEmpty()) {
        Messages::error(QStringLiteral("对不起！货单编号不能为空！"), QStringLiteral("提示"));
        ui->Edit1->setFocus(Qt::OtherFocusReason);
        return;
    }
    AmountCheck::zeroIfEmpty(ui->Edit4);
    AmountCheck::zeroIfEmpty(ui->Edit5);
    if (!AmountCheck::accept(ui->Edit4, QStringLiteral("代收金额"))
        || !AmountCheck::accept(ui->Edit5, QStringLiteral("运费")))
        return;
    bool recorded = false;
    try {
        recorded = Waybills::isRecorded(ui->Edit1->text());
    } catch (const std::exception &e) {
        // The ledger could not be asked (the server gone): the form keeps what was typed.
        reportFailedSave(e);
        return;
    }
    const auto numberTaken = [this] {
        Messages::error(QStringLiteral("此货单编号已经存在！"), QStringLiteral("提示"));
        ui->Edit1->clear();
        ui->Edit1->setFocus(Qt::OtherFocusReason);
    };
    if (recorded) {
        numberTaken();
        return;
    }

    try {
        Waybills::recordShipment({ui->Edit7->text(), ui->Edit1->text(), ui->ComboBox1->currentText(),
                                  ui->Edit6->text(), ui->Edit2->text(), ui->Edit3->text(), ui->Edit4->text(),
                                  ui->Edit5->text(), ui->DateTimePicker1->date(), loginState().LoginOperatorName,
                                  ui->ComboBox3->currentText()});
    } catch (const DbError &e) {
        // Rolled back; the form keeps what was typed. A number another PC saved
        // between the check and this save is refused as the check refuses it.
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
    clearForm();
}

void ShipmentWindow::BitBtn3Click() { close(); }

void ShipmentWindow::SpeedButton1Click() { emit importRequested(); }
