/*
 * Edits one waybill's shipment details. The enquiry window calls fill with a row, which records
 * the row's version and clears the changed flag. save checks both amounts, passes every field and
 * that version to Waybills::correct, and turns the outcome into a message: Changed keeps the
 * dialog open with what was typed, Gone rejects it, and Made accepts it. m_changed is set in all
 * three cases so that ledgerChanged tells the opener to read its rows again; a thrown exception is
 * reported and leaves the flag as fill left it.
 */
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

CorrectionDialog::CorrectionDialog(LedgerConnection &ledger, QWidget *parent) : QDialog(parent), m_ledger(ledger), ui(new Ui::CorrectionDialog)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("CorrectionDialog"));
    WindowLook::apply(this);
    WindowLook::setTitleButtons(this, TitleButtons::Close);
    // The two flags are shown, never written here.
    for (QWidget *flag : {ui->returnedCheck, ui->settledCheck})
        WindowLook::keepLegibleWhenDisabled(flag);
    keepOpenOnEscape(this);
    auto *chain = new EnterChain(this);
    chain->setOrder({ui->numberEdit, ui->shipDatePicker, ui->carrierEdit, ui->customerEdit, ui->addressEdit,
                     ui->phoneEdit, ui->amountEdit, ui->freightEdit, ui->goodsEdit, ui->postcodeEdit,
                     ui->saveButton});
    // Enter on a focused close button presses it instead of moving along the chain.
    chain->pressOnEnter(ui->closeButton);
    // Any date the ledger holds is shown as it is, never moved into the picker's range.
    ui->shipDatePicker->setMinimumDate(QDate(100, 1, 1));
    AmountFilter::install(ui->amountEdit);
    AmountFilter::install(ui->freightEdit);
    connect(ui->saveButton, &QPushButton::clicked, this, &CorrectionDialog::save);
    connect(ui->closeButton, &QPushButton::clicked, this, &QDialog::reject);
}

CorrectionDialog::~CorrectionDialog()
{
    delete ui;
}

void CorrectionDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore after minimising, so a
    // dialog the user has moved is not snapped back to the centre.
    if (!event->spontaneous())
        WindowLook::centre(this);
}

void CorrectionDialog::fill(const Waybill &w)
{
    // Cleared for each waybill so that an earlier showing's outcome never carries into this one's
    // ledgerChanged.
    m_changed = false;
    ui->numberEdit->setText(w.number);
    // Sent back with the save; a row stored at another version comes back as Changed, and nothing
    // is written.
    m_version = w.version;
    ui->shipDatePicker->setDate(w.shipped);
    ui->carrierEdit->setText(w.carrier);
    ui->customerEdit->setText(w.customer);
    ui->addressEdit->setText(w.address);
    ui->phoneEdit->setText(w.phone);
    ui->amountEdit->setText(w.amount);
    ui->freightEdit->setText(w.freight);
    ui->goodsEdit->setText(w.goods);
    ui->postcodeEdit->setText(w.postcode);
    ui->returnedCheck->setChecked(w.returned);
    ui->settledCheck->setChecked(w.settled);
    // The number box is display-only, so the caret starts on the first field that can be edited.
    ui->shipDatePicker->setFocus();
}

void CorrectionDialog::save()
{
    AmountCheck::zeroIfEmpty(ui->amountEdit);
    AmountCheck::zeroIfEmpty(ui->freightEdit);
    // Because of the short-circuit, the amount is judged before the freight: when both are bad,
    // only the amount box complains and takes the focus.
    if (!AmountCheck::accept(ui->amountEdit, QStringLiteral("代收金额"))
        || !AmountCheck::accept(ui->freightEdit, QStringLiteral("运费")))
        return;
    Waybills::Change change = Waybills::Change::Made;
    try {
        change = Waybills::correct(m_ledger, {ui->numberEdit->text(), ui->postcodeEdit->text(), ui->carrierEdit->text(),
                                    ui->customerEdit->text(), ui->addressEdit->text(), ui->phoneEdit->text(),
                                    ui->amountEdit->text(), ui->freightEdit->text(), ui->shipDatePicker->date(),
                                    ui->goodsEdit->text(), m_version});
    } catch (const std::exception &e) {
        // m_changed keeps its value, so a failed save alone does not make the opener re-read.
        reportFailedSave(e);
        return;
    }
    if (change == Waybills::Change::Changed) {
        // Another PC changed it since the enquiry listed it: nothing was saved,
        // and the form keeps what was typed (to be typed again after a new search).
        Messages::error(Waybills::changedElsewhere(), QStringLiteral("提示"));
        m_changed = true;
        return;
    }
    if (change == Waybills::Change::Gone) {
        // Deleted by another window since the enquiry listed it: nothing was saved,
        // and there is nothing left to correct.
        Messages::error(QStringLiteral("此货单编号不存在！"), QStringLiteral("提示"));
        m_changed = true;
        // Closes with Rejected, yet ledgerChanged is true, so the opener still re-reads and drops
        // the deleted row.
        reject();
        return;
    }
    Messages::information(QStringLiteral("记录修改成功！"), QStringLiteral("提示"));
    m_changed = true;
    accept();
}
