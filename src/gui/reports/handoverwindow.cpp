#include "gui/reports/handoverwindow.h"
#include "ui_handoverwindow.h"

#include "core/ledger/shopsettings.h"
#include "core/db/ledgerconnection.h"
#include "core/ledger/receivablesanalysis.h"
#include "core/db/today.h"
#include "core/db/values.h"
#include "core/ledger/waybills.h"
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
    keepTypedText(ui->carrierBox);
    ui->dayPicker->setDate(Today::date());
    setListItems(ui->carrierBox, m_ledger.distinctTexts(QStringLiteral("物流公司")));
    pressButtonsOnEnter(this, {ui->printButton, ui->closeButton});
    connect(ui->printButton, &QPushButton::clicked, this, [this] { guarded([this] { printList(); }); });
    connect(ui->closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->dayPicker, &QDateEdit::dateChanged, this, [this] { guarded([this] { showSummary(); }); });
    connect(ui->carrierBox, &QComboBox::currentTextChanged, this, [this] { guarded([this] { showSummary(); }); });
    showSummary();
}

HandoverWindow::~HandoverWindow() { delete ui; }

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
    const Receivables::Handover h = Receivables::readHandover(m_ledger, day, carrier);
    PrintTable t;
    t.title = QStringLiteral("发货交接单");
    t.shop = ShopSettings::read(m_ledger).shopName;
    t.printed = Today::date();
    t.conditions << QStringLiteral("物流公司：%1；发货日期：%2").arg(carrier, Values::dateText(day));
    t.columns.append({QStringLiteral("序号"), true, false});
    const QStringList &titles = Receivables::Handover::titles();
    for (const QString &title : titles) {
        const bool amount = title == QStringLiteral("代收金额") || title == QStringLiteral("运费");
        const bool wraps = title == QStringLiteral("客户名称") || title == QStringLiteral("客户地址")
                           || title == QStringLiteral("货物名称");
        t.columns.append({title, amount, wraps});
    }
    QList<QStringList> rows;
    for (const QStringList &cells : h.rows)
        rows << (QStringList{QString::number(rows.size() + 1)} + cells);
    t.rowCount = int(rows.size());
    t.row = [rows](int i) { return rows.at(i); };
    t.footer = QStringList(t.columns.size(), QString());
    t.footer[1] = QStringLiteral("合计");
    t.footer[6] = Receivables::moneyText(h.amountCents);
    t.footer[7] = Receivables::moneyText(h.freightCents);
    t.summary << QStringLiteral("共 %1 件；代收金额合计 %2 元，运费合计 %3 元。")
                     .arg(rows.size())
                     .arg(Receivables::moneyText(h.amountCents), Receivables::moneyText(h.freightCents));
    t.signatures << QStringLiteral("打包员签字") << QStringLiteral("交接日期") << QStringLiteral("快递员签字")
                 << QStringLiteral("交接时间");
    return t;
}

void HandoverWindow::printList()
{
    const PrintTable t = handoverTable();
    if (t.rowCount == 0) {
        Messages::error(QStringLiteral("%1 %2 没有发货记录，没有可以打印的交接单。")
                            .arg(Values::dateText(ui->dayPicker->date()), ui->carrierBox->currentText()));
        return;
    }
    TablePrint::preview(t, this);
}
