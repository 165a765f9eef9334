/*
 * Shows the audit trail in a grid, filtered by date range, operator, action and waybill number,
 * and exports it. The constructor fills the filter combos and wires Enter and the buttons. It then
 * runs a first search over the last month. search builds an AuditTrail::Filter from the controls
 * and lets AuditTrail::entries refill the shared LedgerRowsModel, which reads further rows only as
 * the grid needs them. Before exporting, exportList drains that model through listedRows.
 */
#include "gui/admin/auditlogwindow.h"
#include "core/db/ledgerconnection.h"
#include "ui_auditlogwindow.h"

#include "core/ledger/audittrail.h"
#include "core/db/today.h"
#include "formats/exporttable.h"
#include "formats/exportwriters.h"
#include "gui/widgets/enterchain.h"
#include "gui/widgets/exportchooser.h"
#include "gui/widgets/errorreport.h"
#include "gui/widgets/messages.h"
#include "gui/widgets/windowlook.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QSqlQuery>
#include "core/db/ledgerrows.h"

namespace {
// First entry of the action combo, so index 0 means no action filter; search checks the index, not
// this text.
const QString AllActions = QStringLiteral("（全部）");
// Column headings in grid order; search heads and sizes exactly Titles.size() columns.
const QStringList &Titles = AuditTrail::listTitles();
}

const QStringList &AuditLogWindow::actions()
{
    // Listed in the action combo after the all-actions entry; the chosen name goes into
    // filter.action unchanged.
    static const QStringList names = {
        QStringLiteral("修改记录"),   QStringLiteral("撤消退货"),   QStringLiteral("撤消结款"),
        QStringLiteral("删除记录"),   QStringLiteral("结款"),       QStringLiteral("对账单结款"),
        QStringLiteral("批量导入"),   QStringLiteral("新增操作员"), QStringLiteral("修改操作员"),
        QStringLiteral("删除操作员"), QStringLiteral("修改密码"),   QStringLiteral("数据恢复"),
        QStringLiteral("数据初始化")};
    return names;
}

AuditLogWindow::AuditLogWindow(LedgerConnection &ledger, QWidget *parent)
    : QWidget(parent), m_ledger(ledger), ui(new Ui::AuditLogWindow), m_model(new LedgerRowsModel(this))
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("AuditLogWindow"));
    WindowLook::apply(this);
    ui->actionCombo->addItem(AllActions);
    ui->actionCombo->addItems(actions());
    // The first search covers one month back from today up to today.
    ui->fromDatePicker->setDate(Today::date().addMonths(-1));
    ui->toDatePicker->setDate(Today::date());
    ui->logGrid->setModel(m_model);
    ui->logGrid->verticalHeader()->hide();
    ui->logGrid->verticalHeader()->setDefaultSectionSize(ui->logGrid->fontMetrics().height() + 6);

    // The operators who appear in the trail, for the operator filter.
    ui->operatorCombo->addItem(QString());
    // These follow an empty first entry, which is the one selected at start, so the first search
    // passes an empty operator.
    ui->operatorCombo->addItems(AuditTrail::operatorsInTrail(m_ledger));

    auto *chain = new EnterChain(this);
    chain->setOrder({ui->fromDatePicker, ui->toDatePicker, ui->operatorCombo, ui->actionCombo, ui->numberEdit,
                     ui->searchButton});
    // Enter in the number box runs the search.
    chain->setAction(ui->numberEdit, [this] {
        guarded([this] { search(); });
        return false;
    });
    chain->pressOnEnter(ui->exportButton);
    chain->pressOnEnter(ui->closeButton);
    connect(ui->searchButton, &QPushButton::clicked, this, [this] { guarded([this] { search(); }); });
    connect(ui->exportButton, &QPushButton::clicked, this, &AuditLogWindow::exportList);
    connect(ui->closeButton, &QPushButton::clicked, this, &AuditLogWindow::closeWindow);
    guarded([this] { search(); });
}

AuditLogWindow::~AuditLogWindow() { delete ui; }

void AuditLogWindow::search()
{
    AuditTrail::Filter filter{ui->fromDatePicker->date(), ui->toDatePicker->date(),
                              ui->operatorCombo->currentText().trimmed(), QString(),
                              ui->numberEdit->text().trimmed()};
    // Index 0 is AllActions, which leaves filter.action as the empty QString given above.
    if (ui->actionCombo->currentIndex() > 0)
        filter.action = ui->actionCombo->currentText();
    // The list reads the rest of the rows as it scrolls.
    AuditTrail::entries(m_ledger, filter, *m_model);
    for (int c = 0; c < Titles.size(); ++c)
        m_model->setHeaderData(c, Qt::Horizontal, Titles.at(c));
    const QFontMetrics fm = ui->logGrid->fontMetrics();
    // Sample texts per column, in order. Each column gets the wider of its sample and its title,
    // plus 16. For example, a 120 px sample and a 48 px title give 136.
    const int widths[] = {fm.horizontalAdvance(QStringLiteral("2008-03-15 10:20:30")), fm.horizontalAdvance(QStringLiteral("00000")),
                          fm.horizontalAdvance(QStringLiteral("系统管理员")), fm.horizontalAdvance(QStringLiteral("修改操作员")),
                          fm.horizontalAdvance(QStringLiteral("SF1234567890")), 260, 260};
    for (int c = 0; c < Titles.size(); ++c)
        ui->logGrid->setColumnWidth(c, qMax(widths[c], fm.horizontalAdvance(Titles.at(c))) + 16);
    if (m_model->rowCount() > 0)
        ui->logGrid->selectRow(0);
}

int AuditLogWindow::listedRows()
{
    // Drains the lazily filled model, so rowCount is the whole result rather than only the rows
    // scrolled in so far.
    while (m_model->canFetchMore())
        m_model->fetchMore();
    return m_model->rowCount();
}

void AuditLogWindow::exportList()
{
    const std::optional<ExportTarget> target = chooseExportTarget(QStringLiteral("导出到文件"), QStringLiteral("操作日志"));
    if (!target)
        return;
    // The rows not yet listed are read from the ledger first.
    if (!guarded([this] { listedRows(); }))
        return;
    const std::unique_ptr<ExportRowSource> source = AuditTrail::exportSource(*m_model);
    exportAndReport(*target, *source);
}

void AuditLogWindow::closeWindow()
{
    WindowLook::closeChild(this);
}
