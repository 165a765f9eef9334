#include "gui/recording/correctiondialog.h"
#include "ui_correctiondialog.h"

#include "gui/widgets/enterchain.h"
#include "gui/widgets/errorreport.h"
#include "gui/widgets/messages.h"
#include "gui/widgets/windowlook.h"
#include "core/db/ledgerconnection.h"
#include "core/ledger/waybills.h"
#include "gui/recording/amountcheck.h"

#include <QShowEvent>

CorrectionDialog *xiugaijilu = nullptr;

CorrectionDialog::CorrectionDialog(QWidget *parent) : QDialog(parent), ui(new Ui::CorrectionDialog)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("CorrectionDialog"));
    WindowLook::apply(this);
    WindowLook::setTitleButtons(this, TitleButtons::Close);
    // The two flags are shown, never written here.
    for (QWidget *flag : {ui->CheckBox1, ui->CheckBox2})
        WindowLook::keepLegibleWhenDisabled(flag);
    if (!xiugaijilu)
        xiugaijilu = this;
    keepOpenOnEscape(this);
    auto *chain = new EnterChain(this);
    chain->setOrder({ui->Edit1, ui->DateTimePicker1, ui->Edit3, ui->Edit4, ui->Edit5, ui->Edit6, ui->Edit7,
                     ui->Edit8, ui->Edit9, ui->Edit2, ui->BitBtn1});
    chain->pressOnEnter(ui->BitBtn3);
    // Any date the ledger holds is shown as it is, never moved into the picker's range.
    ui->DateTimePicker1->setMinimumDate(QDate(100, 1, 1));
    AmountFilter::install(ui->Edit7);
    AmountFilter::install(ui->Edit8);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &CorrectionDialog::BitBtn1Click);
    connect(ui->BitBtn3, &QPushButton::clicked, this, &CorrectionDialog::BitBtn3Click);
}

CorrectionDialog::~CorrectionDialog()
{
    if (xiugaijilu == this)
        xiugaijilu = nullptr;
    delete ui;
}

void CorrectionDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        WindowLook::centre(this);
}

void CorrectionDialog::fill(const Waybill &w)
{
    ui->Edit1->setText(w.number);
    ui->DateTimePicker1->setDate(w.shipped);
    ui->Edit3->setText(w.carrier);
    ui->Edit4->setText(w.customer);
    ui->Edit5->setText(w.address);
    ui->Edit6->setText(w.phone);
    ui->Edit7->setText(w.amount);
    ui->Edit8->setText(w.freight);
    ui->Edit9->setText(w.goods);
    ui->Edit2->setText(w.postcode);
    ui->CheckBox1->setChecked(w.returned);
    ui->CheckBox2->setChecked(w.settled);
    ui->DateTimePicker1->setFocus();
}

void CorrectionDialog::BitBtn1Click()
{
    AmountCheck::zeroIfEmpty(ui->Edit7);
    AmountCheck::zeroIfEmpty(ui->Edit8);
    if (!AmountCheck::accept(ui->Edit7, QStringLiteral("代收金额"))
        || !AmountCheck::accept(ui->Edit8, QStringLiteral("运费")))
        return;
    int changed = 0;
    try {
        changed = Waybills::correct({ui->Edit1->text(), ui->Edit2->text(), ui->Edit3->text(), ui->Edit4->text(),
                                     ui->Edit5->text(), ui->Edit6->text(), ui->Edit7->text(), ui->Edit8->text(),
                                     ui->DateTimePicker1->date(), ui->Edit9->text()});
    } catch (const std::exception &e) {
        reportFailedSave(e);
        return;
    }
    if (changed == 0) {
        // Deleted by another window since the enquiry listed it: nothing was saved,
        // and there is nothing left to correct.
        Messages::error(QStringLiteral("此货单编号不存在！"), QStringLiteral("提示"));
        guarded([] { DM1->ADOQuery3.requery(); });
        reject();
        return;
    }
    Messages::information(QStringLiteral("记录修改成功！"), QStringLiteral("提示"));
    guarded([] { DM1->ADOQuery3.requery(); });
    accept();
}

void CorrectionDialog::BitBtn3Click() { reject(); }
