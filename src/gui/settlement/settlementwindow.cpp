#include "gui/settlement/settlementwindow.h"
#include "ui_settlementwindow.h"

#include "gui/widgets/dropdowncombo.h"
#include "gui/widgets/enterchain.h"
#include "gui/widgets/errorreport.h"
#include "gui/widgets/messages.h"
#include "gui/widgets/rowgrid.h"
#include "core/ledger/shopsettings.h"
#include "core/db/today.h"
#include "gui/widgets/windowlook.h"
#include "core/db/dberror.h"
#include "core/db/ledgerconnection.h"
#include "core/db/values.h"
#include "core/ledger/waybills.h"
#include "gui/settlement/settlementmodel.h"
#include "core/ledger/audittrail.h"
#include "gui/shell/logindialog.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QShowEvent>
#include <QSet>
#include <QStyle>

#include <algorithm>

SettlementWindow::SettlementWindow(LedgerConnection &ledger, QWidget *parent)
    : QWidget(parent), m_ledger(ledger), ui(new Ui::SettlementWindow), m_model(new SettlementModel(this))
{
    ui->setupUi(this);
    setUpForm();
    pressButtonsOnEnter(this, {ui->searchButton, ui->settleButton, ui->closeButton, ui->selectAllButton,
                               ui->clearAllButton, ui->statementButton});
}

SettlementWindow::~SettlementWindow() { delete ui; }

void SettlementWindow::setUpForm()
{
    setObjectName(QStringLiteral("SettlementWindow"));
    WindowLook::apply(this);
    resize(1012, 592);

    m_conditionControls.fromDatePicker = ui->fromDatePicker;
    m_conditionControls.toDatePicker = ui->toDatePicker;
    m_conditionControls.allDatesCheck = ui->allDatesCheck;
    m_conditionControls.fieldCombo = ui->fieldCombo;
    m_conditionControls.valueCombo = ui->valueCombo;
    m_conditionControls.allValuesCheck = ui->allValuesCheck;

    // A customer list runs to tens of thousands of entries.
    for (QComboBox *box : {ui->fieldCombo, ui->valueCombo})
        keepTypedText(box);
    ui->noteEdit->setMaxLength(32767);

    RowGrid *view = ui->waybillGrid;
    view->setModel(m_model);
    QHeaderView *header = view->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // What each column typically holds, in list order; the number carries the row's check box.
    using Content = RowGrid::Content;
    const Content contents[SettlementModel::ColumnCount] = {
        Content::WaybillNumber, Content::Date,  Content::Name,   Content::Name, Content::Free,
        Content::Phone,         Content::Amount, Content::Amount, Content::Name};
    QVector<RowGrid::ColumnFit> fits;
    for (int c = 0; c < SettlementModel::ColumnCount; ++c)
        fits.append({SettlementModel::columnWidth(c), contents[c], c == SettlementModel::Number ? checkBoxWidth() : 0});
    view->fitColumns(fits);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->installEventFilter(this);

    connect(m_model, &SettlementModel::totalsChanged, this, &SettlementWindow::showTotals);
    // Picking an attribute refills the value list; typing one does not.
    onItemPicked(ui->fieldCombo, this, [this](int index) { refillValues(index); });
    connect(ui->searchButton, &QPushButton::clicked, this, &SettlementWindow::search);
    connect(ui->settleButton, &QPushButton::clicked, this, &SettlementWindow::settle);
    connect(ui->closeButton, &QPushButton::clicked, this, &SettlementWindow::closeWindow);
    connect(ui->statementButton, &QPushButton::clicked, this, &SettlementWindow::statementRequested);
    connect(ui->selectAllButton, &QToolButton::clicked, this, &SettlementWindow::selectAll);
    connect(ui->clearAllButton, &QToolButton::clicked, this, &SettlementWindow::clearAll);
    connect(ui->printSlipButton, &QPushButton::clicked, this,
            [this] { guarded([this] { printSlip(); }); });
}

bool SettlementWindow::event(QEvent *event)
{
    // Inside the main window: a title bar with minimise and close only.
    if (event->type() == QEvent::ParentChange)
        WindowLook::minimiseAndCloseInFrame(this);
    return QWidget::event(event);
}

void SettlementWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The list is filled when the window first appears; bringing a minimised
    // window back keeps the ticks and the note as they were.
    if (event->spontaneous() || m_shown)
        return;
    m_shown = true;
    if (auto sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        sub->resize(1020, 622);
        sub->move(0, 0);
    }
    guarded([this] { resetForm(); });
}

void SettlementWindow::resetForm()
{
    const QDate today = Today::date();
    ui->fromDatePicker->setDate(today);
    ui->toDatePicker->setDate(today);
    ui->allDatesCheck->setChecked(true);
    ui->allValuesCheck->setChecked(true);
    ui->fieldCombo->clear();
    ui->fieldCombo->addItems(Waybills::settlementAttributes());
    ui->fieldCombo->setCurrentIndex(0);
    ui->tickedCountEdit->clear();
    ui->tickedAmountEdit->clear();
    ui->noteEdit->clear();
    ui->tickedFreightEdit->clear();
    fillValues(0);
    listWaybills();
}

void SettlementWindow::fillValues(int attribute)
{
    if (attribute < 0 || attribute >= Waybills::settlementAttributes().size())
        return;
    // The name comes from the fixed list, never from typed text.
    setListItems(ui->valueCombo, m_ledger.distinctTexts(Waybills::settlementAttributes().at(attribute)));
}

void SettlementWindow::refillValues(int index)
{
    guarded([&] { fillValues(index); });
}

void SettlementWindow::listWaybills()
{
    Waybills::Search list;
    try {
        list = Waybills::settlementList(readConditions(m_conditionControls));
    } catch (const UserError &e) {
        Messages::error(e.message(), Messages::AppTitle);  // as the error report of a refused search
        return;
    }

    // The list is a copy of the rows as text; nothing refers back to the query.
    m_model->setRows(SettlementModel::read(m_ledger, list.statement, list.values));
    widenColumns();
}

int SettlementWindow::checkBoxWidth() const
{
    return ui->waybillGrid->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, ui->waybillGrid) + 8;
}

void SettlementWindow::widenColumns()
{
    // Short texts of a fixed form (numbers, dates, telephones, amounts) are
    // shown whole: a column grows to the widest of the first rows. Names and
    // addresses keep their widths and show the rest as a tip.
    static const int fitted[] = {SettlementModel::Number, SettlementModel::ShipDate, SettlementModel::Carrier,
                                 SettlementModel::Phone,  SettlementModel::Amount,   SettlementModel::Freight,
                                 SettlementModel::Clerk};
    constexpr int kSampled = 200;
    QTableView *view = ui->waybillGrid;
    QHeaderView *header = view->horizontalHeader();
    const QFontMetrics metrics(view->font());
    const int rows = std::min(m_model->rowCount(), kSampled);
    for (int c : fitted) {
        int need = 0;
        for (int r = 0; r < rows; ++r)
            need = std::max(need, metrics.horizontalAdvance(m_model->text(r, c)));
        need += 12 + (c == SettlementModel::Number ? checkBoxWidth() : 0);
        if (need > header->sectionSize(c))
            header->resizeSection(c, need);
    }
}

void SettlementWindow::search()
{
    guarded([this] { listWaybills(); });
}

void SettlementWindow::showTotals()
{
    ui->tickedAmountEdit->setText(Values::sumText(m_model->amountSum()));
    ui->tickedFreightEdit->setText(Values::sumText(m_model->freightSum()));
    ui->tickedCountEdit->setText(QString::number(m_model->checkedCount()));
}

void SettlementWindow::clearTotals()
{
    ui->tickedCountEdit->clear();
    ui->tickedAmountEdit->clear();
    ui->noteEdit->clear();
    ui->tickedFreightEdit->clear();
}

void SettlementWindow::selectAll() { m_model->setAllChecked(true); }

void SettlementWindow::clearAll() { m_model->setAllChecked(false); }

bool SettlementWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Space ticks or unticks the selected row, whichever of its cells is current.
    if (watched == ui->waybillGrid && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Space && !(key->modifiers() & ~Qt::KeypadModifier)) {
            const QModelIndex current = ui->waybillGrid->currentIndex();
            if (current.isValid())
                m_model->toggle(current.row());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SettlementWindow::settle()
{
    const QString count = ui->tickedCountEdit->text();
    if (count.isEmpty() || count == QLatin1String("0"))
        return;
    SettleWaybills::Request request;
    request.waybills = m_model->checkedWaybills();
    request.note = ui->noteEdit->text();
    request.changedSince = QStringLiteral("退货、结款、删除或改了金额");
    std::optional<PrintTable> slip;
    // The batch's trail row, in the same transaction; its slip, of the waybills
    // actually settled.
    request.alongside = [this, &request, &slip](const QStringList &skipped) {
        AuditTrail::record(m_ledger, SettlementSlip::listTrailEntry(m_model->checkedNumbers(), m_model->amountSum(),
                                                                    m_model->freightSum(), skipped, request.note));
        slip = slipFor(skipped, request.note);
    };
    switch (SettleWaybills::confirmAndSettle(m_ledger, request)) {
    case SettleWaybills::Outcome::Settled:
        if (slip) {
            m_lastBatch = std::move(slip);
            ui->printSlipButton->setEnabled(true);
        }
        m_model->clear();
        clearTotals();
        break;
    case SettleWaybills::Outcome::NothingSettled:
        // The note stays for the next batch and the list is read again, as the
        // ledger holds it now.
        guarded([this] { listWaybills(); });
        break;
    case SettleWaybills::Outcome::NotAsked:
    case SettleWaybills::Outcome::Failed:
        break;  // the list, the ticks and the note stay for another try
    }
}

void SettlementWindow::closeWindow()
{
    WindowLook::closeChild(this);
}

PrintTable SettlementWindow::slipFor(const QStringList &skipped, const QString &note) const
{
    PrintTable t = SettlementSlip::forList(m_model->checkedRows(), skipped, Today::date(),
                                           m_ledger.session().operatorName, note);
    t.shop = ShopSettings::read(m_ledger).shopName;
    t.printed = Today::date();
    return t;
}

void SettlementWindow::printSlip()
{
    if (m_lastBatch)
        TablePrint::preview(*m_lastBatch, this);
}
