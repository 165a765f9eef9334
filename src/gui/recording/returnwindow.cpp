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

ReturnWindow::ReturnWindow(QWidget *parent) : QDialog(parent), ui(new Ui::ReturnWindow)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("ReturnWindow"));
    WindowLook::apply(this);
    WindowLook::setTitleButtons(this, TitleButtons::MinimiseClose);
    ui->labelHint->setFont(xinweiFont());
    ui->Edit1->setMaxLength(32767);
    ui->Edit10->setMaxLength(32767);

    keepOpenOnEscape(this);
    prepareCustomerHistoryLine(ui->customerHistoryLabel);
    m_chain = new EnterChain(this);
    m_chain->setOrder({ui->Edit1, ui->ComboBox1, ui->DateTimePicker1, ui->Edit10, ui->BitBtn1});
    m_chain->setAction(ui->Edit1, [this] {
        Edit1KeyDown();
        return false;
    });
    m_chain->pressOnEnter(ui->BitBtn3);  // Enter on a focused "退出" presses it too
    AmountFilter::install(ui->Edit10);

    connect(ui->ComboBox1, &DropDownComboBox::aboutToDropDown, this, &ReturnWindow::ComboBox1DropDown);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &ReturnWindow::BitBtn1Click);
    connect(ui->BitBtn3, &QPushButton::clicked, this, &ReturnWindow::BitBtn3Click);
}

ReturnWindow::~ReturnWindow() { delete ui; }

void ReturnWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        WindowLook::centre(this);
        FormShow();
    }
}

void ReturnWindow::clearForm()
{
    for (QLineEdit *edit : {ui->Edit1, ui->Edit2, ui->Edit3, ui->Edit4, ui->Edit5, ui->Edit6, ui->Edit7,
                            ui->Edit8, ui->Edit9, ui->Edit10})
        edit->clear();
    ui->ComboBox1->clearAll();
    ui->DateTimePicker1->setDate(Today::date());
    ui->customerHistoryLabel->clear();
    ui->Edit1->setFocus(Qt::OtherFocusReason);
}

void ReturnWindow::FormShow() { clearForm(); }

std::optional<Waybills::Waybill> ReturnWindow::waybillCheck()
{
    const std::optional<Waybills::Waybill> w = Waybills::byNumber(ui->Edit1->text());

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
    clearForm();
    return std::nullopt;
}

void ReturnWindow::Edit1KeyDown()
{
    const std::optional<Waybills::Waybill> w = waybillCheck();
    if (!w)
        return;
    const std::pair<QLineEdit *, QString> boxes[] = {
        {ui->Edit2, w->shipped}, {ui->Edit3, w->carrier}, {ui->Edit4, w->customer}, {ui->Edit5, w->address},
        {ui->Edit6, w->phone},   {ui->Edit7, w->amount},  {ui->Edit8, w->freight},  {ui->Edit9, w->goods}};
    for (const auto &[box, text] : boxes) {
        box->setText(text);
        box->setCursorPosition(0);  // a long address shows its beginning
    }
    // What the ledger knows of this waybill's customer (name and telephone).
    showCustomerHistory(ui->customerHistoryLabel, w->customer, w->phone);
    ui->ComboBox1->setFocus(Qt::TabFocusReason);
}

void ReturnWindow::ComboBox1DropDown()
{
    ui->ComboBox1->setItemsKeepingText(DM1->distinctTexts(QStringLiteral("退货原因")));
}

void ReturnWindow::BitBtn1Click()
{
    // Checks first, outside any transaction. The return acts on the number in
    // Edit1 as it stands now, whatever the details boxes show.
    if (ui->Edit1->text().isEmpty()) {
        Messages::error(QStringLiteral("对不起！货单编号不能为空！"), QStringLiteral("提示"));
        ui->Edit1->setFocus(Qt::OtherFocusReason);
        return;
    }
    bool found = false;
    try {
        found = waybillCheck().has_value();
    } catch (const std::exception &e) {
        // The ledger could not be asked (the server gone): the form keeps what was typed.
        reportFailedSave(e);
        return;
    }
    if (!found)
        return;
    AmountCheck::zeroIfEmpty(ui->Edit10);
    if (!AmountCheck::accept(ui->Edit10, QStringLiteral("退货运费")))
        return;
    if (!Messages::question(QStringLiteral("确实要对该货单号进行退货处理吗？"), QStringLiteral("询问")))
        return;

    try {
        // Gone since the check (another program on the same file): nothing to report as done.
        if (!Waybills::recordReturn({ui->Edit1->text(), ui->ComboBox1->currentText(), ui->DateTimePicker1->date(),
                                     loginState().LoginOperatorName, ui->Edit10->text()}))
            throw UserError(QStringLiteral("此货单编号不存在！"));
    } catch (const std::exception &e) {
        // Rolled back; the form keeps what was typed.
        reportFailedSave(e);
        return;
    }
    Messages::information(QStringLiteral("退货录入成功！"), QStringLiteral("提示"));
    clearForm();
}

void ReturnWindow::BitBtn3Click() { close(); }
