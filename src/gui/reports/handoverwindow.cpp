/*
 * Shows, for the day and carrier chosen, the number of waybills shipped and their sums, and prints
 * them as the handover list. Each change of day or carrier reads the ledger again for the summary
 * line. Printing reads it once more and builds a PrintTable, which TablePrint previews. The
 * constructor reads the ledger without guarding it, so a failure there reaches whoever makes the
 * window.
 */
#include "gui/reports/handoverwindow.h"
#include "ui_handoverwindow.h"

#include "core/ledger/shopsettings.h"
#include "core/db/ledgerconnection.h"
#include "core/ledger/receivablesanalysis.h"
#include "core/db/today.h"
#include "core/db/values.h"
#include "core/ledger/waybills.h"
#include "core/ledger/waybilltables.h"
#include "gui/widgets/dropdowncombo.h"
#include "gui/widgets/enterchain.h"
#include "gui/widgets/errorreport.h"
#include "gui/widgets/messages.h"
#include "gui/widgets/windowlook.h"

HandoverWindow::HandoverWindow(LedgerConnection &ledger, QWidget *parent) : QDialog(parent), m_ledger(ledger), ui(new Ui::HandoverWindow)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("HandoverWindow"));
    WindowLook::apply(this);
    // The carrier box can be typed into as well as chosen from. Its list is read once, when the
    // window is made.
    keepTypedText(ui->carrierBox);
    ui->dayPicker->setDate(Today::date());
    setListItems(ui->carrierBox, m_ledger.distinctTexts(QStringLiteral("物流公司")));
    pressButtonsOnEnter(this, {ui->printButton, ui->closeButton});
    connect(ui->printButton, &QPushButton::clicked, this, [this] { guarded([this] { printList(); }); });
    connect(ui->closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->dayPicker, &QDateEdit::dateChanged, this, [this] { guarded([this] { showSummary(); }); });
    connect(ui->carrierBox, &QComboBox::currentTextChanged, this, [this] { guarded([this] { showSummary(); }); });
    // The first summary, for today and the carrier shown first. It is not guarded, so a ledger
    // failure throws from the constructor.
    showSummary();
}

HandoverWindow::~HandoverWindow() = default;

void HandoverWindow::showSummary()
{
    const Receivables::Handover h =
        Receivables::readHandover(m_ledger, ui->dayPicker->date(), ui->carrierBox->currentText());
    ui->summaryLabel->setText(QStringLiteral("共 %1 笔；代收金额合计 %2 元，运费合计 %3 元。")
                                  .arg(h.rows.size())
                                  .arg(Receivables::moneyText(h.amountCents), Receivables::moneyText(h.freightCents)));
}

PrintTable HandoverWindow::handoverTable() const
{
    const QDate day = ui->dayPicker->date();
    const QString carrier = ui->carrierBox->currentText();
    // The ledger is read again here, so the printed list matches the ledger at the moment of
    // printing.
    PrintTable t = WaybillTables::handoverTable(Receivables::readHandover(m_ledger, day, carrier), day, carrier);
    t.shop = ShopSettings::read(m_ledger).shopName;
    t.printed = Today::date();
    return t;
}

void HandoverWindow::printList()
{
    const PrintTable t = handoverTable();
    // With no rows, nothing is previewed, and the message names the day and carrier.
    if (t.rowCount == 0) {
        Messages::error(QStringLiteral("%1 %2 没有发货记录，没有可以打印的交接单。")
                            .arg(Values::dateText(ui->dayPicker->date()), ui->carrierBox->currentText()));
        return;
    }
    TablePrint::preview(t, this);
}
