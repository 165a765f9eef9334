#include "gui/recording/returnwindow.h"
#include "ui_returnwindow.h"

#include "gui/widgets/enterchain.h"
#include "gui/widgets/errorreport.h"
#include "gui/widgets/messages.h"
#include "core/db/today.h"
#include "gui/widgets/windowlook.h"
#include "core/db/dberror.h"
#include "core/db/ledgerconnection.h"
#include "core/ledger/waybills.h"
#include "gui/recording/amountcheck.h"
#include "gui/recording/customerhistoryline.h"
#include "gui/shell/logindialog.h"

#include <QKeyEvent>
#include <QShowEvent>

namespace {
// The instruction above the number box: 华文新魏 at 17 pixels, blue.
QFont xinweiFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("华文新魏"), QStringLiteral("STXinwei"), QStringLiteral("楷体"),
                   QStringLiteral("KaiTi"), QStringLiteral("AR PL UKai CN"), QStringLiteral("Noto Serif CJK SC"),
                   QStringLiteral("Noto Sans CJK SC")});
    f.setPixelSize(17);
    return f;
}

}

ReturnWindow::ReturnWindow(LedgerConnection &ledger, QWidget *parent) : QDialog(parent), m_ledger(ledger), ui(new Ui::ReturnWindow)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("ReturnWindow"));
    WindowLook::apply(this);
    WindowLook::setTitleButtons(this, TitleButtons::MinimiseClose);
    ui->hintLabel->setFont(xinweiFont());
    ui->numberEdit->setMaxLength(32767);
    ui->returnFreightEdit->setMaxLength(32767);

    keepOpenOnEscape(this);
    prepareCustomerHistoryLine(ui->customerHistoryLabel);
    m_chain = new EnterChain(this);
    m_chain->setOrder(
        {ui->numberEdit, ui->returnReasonCombo, ui->returnDatePicker, ui->returnFreightEdit, ui->saveButton});
    m_chain->setAction(ui->numberEdit, [this] {
        lookUpWaybill();
        return false;
    });
    m_chain->pressOnEnter(ui->closeButton);  // Enter on a focused "退出" presses it too
    AmountFilter::install(ui->returnFreightEdit);

    connect(ui->returnReasonCombo, &DropDownComboBox::aboutToDropDown, this, &ReturnWindow::fillReturnReasons);
    connect(ui->saveButton, &QPushButton::clicked, this, &ReturnWindow::save);
    connect(ui->closeButton, &QPushButton::clicked, this, &QWidget::close);
}

ReturnWindow::~ReturnWindow() { delete ui; }

void ReturnWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        WindowLook::centre(this);
        resetForm();
    }
}

void ReturnWindow::resetForm()
{
    for (QLineEdit *edit : {ui->numberEdit, ui->shipDateEdit, ui->carrierEdit, ui->customerEdit, ui->addressEdit,
                            ui->phoneEdit, ui->amountEdit, ui->freightEdit, ui->goodsEdit, ui->returnFreightEdit})
        edit->clear();
    ui->returnReasonCombo->clearAll();
    ui->returnDatePicker->setDate(Today::date());
    ui->customerHistoryLabel->clear();
    ui->numberEdit->setFocus(Qt::OtherFocusReason);
}

std::optional<Waybills::Waybill> ReturnWindow::checkWaybill()
{
    std::optional<Waybills::Waybill> w = Waybills::byNumber(m_ledger, ui->numberEdit->text());

    // A waybill carrying both flags reports the return.
    QString refusal;
    if (!w)
        refusal = QStringLiteral("此货单编号不存在！");
    else if (w->returned)
        refusal = QStringLiteral("此货单编号已经退货完毕！");
    else if (w->settled)
        refusal = QStringLiteral("此货单编号已经结款完毕！");
    if (refusal.isEmpty())
        return w;
    Messages::error(refusal, QStringLiteral("提示"));
    resetForm();
    return std::nullopt;
}

void ReturnWindow::lookUpWaybill()
{
    std::optional<Waybills::Waybill> w;
    if (!guarded([&] { w = checkWaybill(); }) || !w)
        return;
    const std::pair<QLineEdit *, QString> boxes[] = {
        {ui->shipDateEdit, w->shipped}, {ui->carrierEdit, w->carrier}, {ui->customerEdit, w->customer},
        {ui->addressEdit, w->address},  {ui->phoneEdit, w->phone},     {ui->amountEdit, w->amount},
        {ui->freightEdit, w->freight},  {ui->goodsEdit, w->goods}};
    for (const auto &[box, text] : boxes) {
        box->setText(text);
        box->setCursorPosition(0);  // a long address shows its beginning
    }
    // What the ledger knows of this waybill's customer (name and telephone).
    showCustomerHistory(m_ledger, ui->customerHistoryLabel, w->customer, w->phone);
    ui->returnReasonCombo->setFocus(Qt::TabFocusReason);
}

void ReturnWindow::fillReturnReasons()
{
    guarded([this] {
        ui->returnReasonCombo->setItemsKeepingText(m_ledger.distinctTexts(QStringLiteral("退货原因")));
    });
}

void ReturnWindow::save()
{
    // Checks first, outside any transaction. The return acts on the number in
    // numberEdit as it stands now, whatever the details boxes show.
    if (ui->numberEdit->text().isEmpty()) {
        Messages::error(QStringLiteral("对不起！货单编号不能为空！"), QStringLiteral("提示"));
        ui->numberEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    bool found = false;
    try {
        found = checkWaybill().has_value();
    } catch (const std::exception &e) {
        // The ledger could not be asked (the server gone): the form keeps what was typed.
        reportFailedSave(e);
        return;
    }
    if (!found)
        return;
    AmountCheck::zeroIfEmpty(ui->returnFreightEdit);
    if (!AmountCheck::accept(ui->returnFreightEdit, QStringLiteral("退货运费")))
        return;
    if (!Messages::question(QStringLiteral("确实要对该货单号进行退货处理吗？"), QStringLiteral("询问")))
        return;

    try {
        const Waybills::Change change =
            Waybills::recordReturn(m_ledger, {ui->numberEdit->text(), ui->returnReasonCombo->currentText(),
                                              ui->returnDatePicker->date(), m_ledger.session().operatorName,
                                              ui->returnFreightEdit->text()});
        // Gone, returned or settled since the check (another PC, while the
        // question was open): nothing written, and told as the check tells it.
        if (change != Waybills::Change::Made) {
            if (checkWaybill())
                Messages::error(Waybills::changedElsewhere(), QStringLiteral("提示"));
            return;
        }
    } catch (const std::exception &e) {
        // Rolled back; the form keeps what was typed.
        reportFailedSave(e);
        return;
    }
    Messages::information(QStringLiteral("退货录入成功！"), QStringLiteral("提示"));
    resetForm();
}
