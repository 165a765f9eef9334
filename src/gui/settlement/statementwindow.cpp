/*
 * Matches a carrier's payment statement against the ledger and settles the waybills it confirms.
 * StatementWindow reads the file into m_sheet, guesses the columns into m_columns, and lets the
 * user change them through four combo boxes whose first item means no column. Statement::match
 * then fills m_result. Each of the eight StatementGroupModel instances holds a pointer to that one
 * m_result member and lists its group's line indices, so ticks set in any tab live on the shared
 * lines, and replacing m_result only needs a model reset. Settling hands the ticked lines to
 * SettleWaybills::confirmAndSettle and then marks them done, keeping them for the exceptions
 * export.
 */
#include "gui/settlement/statementwindow.h"
#include "ui_statementwindow.h"

#include "core/ledger/shopsettings.h"
#include "core/db/dberror.h"
#include "core/ledger/audittrail.h"
#include "core/ledger/settlementslip.h"
#include "core/db/ledgerconnection.h"
#include "core/db/values.h"
#include "core/ledger/waybills.h"
#include "core/db/today.h"
#include "formats/exportwriters.h"
#include "gui/widgets/enterchain.h"
#include "gui/widgets/exportchooser.h"
#include "gui/widgets/errorreport.h"
#include "gui/widgets/messages.h"
#include "gui/widgets/windowlook.h"
#include "gui/settlement/settlewaybills.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QScopeGuard>
#include <QSet>
#include <QShowEvent>

#include <algorithm>
#include <map>

using Statement::Group;

namespace {

// "A", "B", ..., "Z", "AA": the column's name in a spreadsheet.
QString columnLetter(int column)
{
    // Column numbers in bijective base 26, e.g. column 27: c = 28 gives 'B', then c = 1 gives 'A',
    // so "AB"; column 26 gives "AA".
    QString s;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        s.prepend(QChar(u'A' + (c - 1) % 26));
    return s;
}

// Only these two groups carry ticks; every other group's list has no check boxes.
bool settles(Group g) { return g == Group::Matched || g == Group::AmountDiffers; }

}

// ---- the list of one group ----

StatementGroupModel::StatementGroupModel(Statement::Result *result, Group group, QObject *parent)
    : QAbstractTableModel(parent), m_result(result), m_group(group)
{
}

int StatementGroupModel::columnWidth(int column)
{
    static const int widths[ColumnCount] = {70, 150, 90, 70, 90, 90, 90, 100, 90, 260};
    // Any column outside the table gets 100.
    return column >= 0 && column < ColumnCount ? widths[column] : 100;
}

Statement::Line &StatementGroupModel::line(int row) const
{
    // The row is a position in this group's index list, and that index points into result->lines.
    // The row must be below rowCount(). The line comes back writable even from const methods
    // because only the pointer is const.
    return m_result->lines[size_t(m_result->groups[size_t(m_group)][size_t(row)])];
}

QString StatementGroupModel::text(int row, int column) const
{
    return StatementList::text(line(row), column);
}

void StatementGroupModel::reset()
{
    // Nothing changes between begin and end: the data lives in m_result and is changed elsewhere.
    // The reset only makes the views re-read row counts and cells, so it must follow any change to
    // m_result's groups.
    beginResetModel();
    endResetModel();
}

void StatementGroupModel::setAllTicked(bool ticked)
{
    const int rows = rowCount();
    // Only lines marked tickable change, so lines already settled in this window keep their state.
    for (int r = 0; r < rows; ++r)
        if (line(r).tickable)
            line(r).ticked = ticked;
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, 0), {Qt::CheckStateRole});
    // Emitted even for an empty list, so the totals refresh either way.
    emit ticksChanged();
}

int StatementGroupModel::rowCount(const QModelIndex &parent) const
{
    // Rows are the size of this group's index list, so the count follows m_result after each
    // reset.
    return parent.isValid() ? 0 : int(m_result->groups[size_t(m_group)].size());
}

int StatementGroupModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant StatementGroupModel::data(const QModelIndex &index, int role) const
{
    // Guards against row indices from a view not yet reset after m_result shrank.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return text(index.row(), index.column());
    case Qt::CheckStateRole:
        // The check box sits only in the SheetRow column, and only for the groups that settle.
        if (index.column() == SheetRow && settles(m_group))
            return line(index.row()).ticked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        // Detail and Number are left-aligned; every other column is centred.
        return index.column() == Detail || index.column() == Number ? int(Qt::AlignLeft | Qt::AlignVCenter)
                                                                     : int(Qt::AlignCenter);
    default:
        return {};
    }
}

QVariant StatementGroupModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return columnTitles().at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags StatementGroupModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // A line that stops being tickable, such as one settled here, keeps an unchecked box that can
    // no longer be changed.
    if (index.column() == SheetRow && settles(m_group) && line(index.row()).tickable)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool StatementGroupModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Going through flags() refuses exactly the cells the view offers no check box for.
    if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    // Only Qt::Checked ticks; a partial check state counts as unticked.
    line(index.row()).ticked = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    // Connected to showTotals, so the ticked count and sum follow every click.
    emit ticksChanged();
    return true;
}

// ---- the window ----

StatementWindow::StatementWindow(LedgerConnection &ledger, QWidget *parent) : QWidget(parent), m_ledger(ledger), ui(new Ui::StatementWindow)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("StatementWindow"));
    WindowLook::apply(this);
    resize(1012, 592);
    ui->noteEdit->setMaxLength(32767);

    // Position g here, in m_models and in groupTabs all stand for Group(g), so this order has to
    // follow the Group enum and the tab order.
    m_views = {ui->matchedList,  ui->amountList,  ui->settledList,   ui->returnedList,
               ui->carrierList,  ui->unknownList, ui->duplicateList, ui->unlistedList};
    for (int g = 0; g < Statement::GroupCount; ++g) {
        // Each model points at the m_result member itself, which stays at one address even when it
        // is reassigned.
        auto *model = new StatementGroupModel(&m_result, Group(g), this);
        m_models[size_t(g)] = model;
        QTableView *view = m_views[size_t(g)];
        view->setModel(model);
        QHeaderView *header = view->horizontalHeader();
        header->setStretchLastSection(true);
        for (int c = 0; c < StatementGroupModel::ColumnCount; ++c)
            header->resizeSection(c, StatementGroupModel::columnWidth(c));
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        // Rows get a fixed height of the font's height plus 6 pixels.
        view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
        connect(model, &StatementGroupModel::ticksChanged, this, &StatementWindow::showTotals);
    }

    pressButtonsOnEnter(this, {ui->chooseFileButton, ui->matchButton, ui->settleButton, ui->exportButton,
                               ui->printSlipButton, ui->closeButton, ui->selectAllButton, ui->clearAllButton});
    connect(ui->printSlipButton, &QPushButton::clicked, this, [this] {
        // Nothing to print until a settlement has succeeded in this window.
        if (m_lastSlip)
            guarded([this] { TablePrint::preview(*m_lastSlip, this); });
    });
    connect(ui->chooseFileButton, &QPushButton::clicked, this, &StatementWindow::chooseFile);
    connect(ui->carrierCombo, qOverload<int>(&QComboBox::activated), this, &StatementWindow::carrierChosen);
    connect(ui->dateColumnCombo, qOverload<int>(&QComboBox::activated), this, [this] {
        // The cut-off follows the statement's dates.
        Statement::Columns columns = m_columns;
        // Works on a copy: m_columns keeps the guessed columns, and only the cut-off date is
        // recomputed from the chosen date column.
        columns.at[Statement::DateColumn] = chosenColumn(Statement::DateColumn);
        ui->cutOffDatePicker->setDate(Statement::defaultCutOff(m_sheet, columns, Today::date()));
    });
    connect(ui->matchButton, &QPushButton::clicked, this, [this] { guarded([this] { matchStatement(); }); });
    connect(ui->settleButton, &QPushButton::clicked, this, [this] { guarded([this] { settle(); }); });
    connect(ui->exportButton, &QPushButton::clicked, this, [this] { guarded([this] { exportExceptions(); }); });
    connect(ui->closeButton, &QPushButton::clicked, this, &StatementWindow::closeWindow);
    connect(ui->selectAllButton, &QToolButton::clicked, this,
            [this] { m_models[size_t(ui->groupTabs->currentIndex())]->setAllTicked(true); });
    connect(ui->clearAllButton, &QToolButton::clicked, this,
            [this] { m_models[size_t(ui->groupTabs->currentIndex())]->setAllTicked(false); });
    // Switching tabs shows the new group's count and sums.
    connect(ui->groupTabs, &QTabWidget::currentChanged, this, &StatementWindow::showSummary);
}

StatementWindow::~StatementWindow() { delete ui; }

bool StatementWindow::event(QEvent *event)
{
    // Inside the main window: a title bar with minimise and close only.
    if (event->type() == QEvent::ParentChange)
        WindowLook::minimiseAndCloseInFrame(this);
    return QWidget::event(event);
}

void StatementWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows, such as a restore from minimised, are skipped, and m_shown limits the
    // setup to the first show.
    if (event->spontaneous() || m_shown)
        return;
    m_shown = true;
    if (auto sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        sub->resize(1020, 622);
        sub->move(0, 0);
    }
    // A week back until a statement supplies its own cut-off.
    ui->cutOffDatePicker->setDate(Today::date().addDays(-7));
    // Gives every tab its title with a zero count before any file is read.
    showResult();
    guarded([this] { fillCarriers(); });
}

void StatementWindow::fillCarriers()
{
    QStringList carriers = m_ledger.distinctTexts(QStringLiteral("物流公司"));
    // Waybills with no carrier recorded would otherwise add a blank item.
    carriers.removeAll(QString());
    ui->carrierCombo->clear();
    ui->carrierCombo->addItems(carriers);
}

void StatementWindow::chooseFile()
{
    // Which kind a file is, its bytes decide.
    const QString path = Messages::openFile(
        QStringLiteral("选择对账单"),
        QStringLiteral("对账单 (*.xlsx *.xls *.csv)|*.xlsx *.xls *.csv|所有文件 (*)|*"));
    // An empty path means the dialog was cancelled.
    if (!path.isEmpty())
        guarded([&] { openStatement(path); });
}

void StatementWindow::openStatement(const QString &path)
{
    Statement::Sheet sheet;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The guard restores the cursor even when readFile throws.
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        sheet = Statement::readFile(path);
    } catch (const UserError &e) {
        // A UserError leaves the current sheet and result untouched, since m_sheet is only
        // replaced after a successful read; other exceptions reach the caller.
        Messages::error(e.message(), QStringLiteral("提示"));
        return;
    }
    m_sheet = std::move(sheet);
    m_columns = Statement::guessColumns(m_sheet);
    // The old result was matched from another sheet, so it is dropped.
    clearResult();
    ui->fileEdit->setText(QDir::toNativeSeparators(path));
    ui->noteEdit->setText(QStringLiteral("对账单 ") + m_sheet.fileName);
    // The combo boxes must hold this sheet's columns before applyRememberedColumns selects among
    // them.
    fillColumnLists();
    applyRememberedColumns();
    // A negative header row means no title row was found; the message speaks of the first ten
    // rows.
    if (m_columns.headerRow < 0) {
        ui->headerRowLabel->clear();
        Messages::error(QStringLiteral("对账单“%1”的前十行是空的，没有可以核对的内容。").arg(m_sheet.fileName),
                        QStringLiteral("提示"));
        return;
    }
    // headerRow counts from zero; the label counts from one.
    ui->headerRowLabel->setText(QStringLiteral("标题在第 %1 行").arg(m_columns.headerRow + 1));
    if (chosenColumn(Statement::NumberColumn) < 0) {
        Messages::information(QStringLiteral("对账单“%1”里没有看起来是运单号的列，请在“单号列”中选择运单号所在的列。")
                                  .arg(m_sheet.fileName),
                              QStringLiteral("提示"));
        ui->numberColumnCombo->setFocus();
    }
}

void StatementWindow::fillColumnLists()
{
    const QStringList titles = Statement::titles(m_sheet, m_columns.headerRow);
    // Item 0 is "none", so combo index = column + 1, and chosenColumn returns -1 for it.
    QStringList items{QStringLiteral("（无）")};
    for (int c = 0; c < titles.size(); ++c)
        items << QStringLiteral("%1列 %2").arg(columnLetter(c), titles.at(c)).trimmed();
    for (QComboBox *box : {ui->numberColumnCombo, ui->amountColumnCombo, ui->feeColumnCombo, ui->dateColumnCombo}) {
        box->clear();
        box->addItems(items);
    }
}

void StatementWindow::applyRememberedColumns()
{
    if (m_sheet.rows.isEmpty())
        return;
    // The guess, unless the carrier's statements were read with other columns.
    for (int role = 0; role < Statement::RoleCount; ++role)
        setChosenColumn(Statement::Role(role), m_columns.at[size_t(role)]);
    const auto remembered = Statement::rememberedTitles(m_ledger.database(), ui->carrierCombo->currentText());
    if (remembered) {
        const QStringList titles = Statement::titles(m_sheet, m_columns.headerRow);
        for (int role = 0; role < Statement::RoleCount; ++role) {
            const QString &title = (*remembered)[size_t(role)];
            const int column = Statement::columnTitled(titles, title);
            // A remembered title that columnTitled finds in this sheet wins. For fee and date, an
            // empty remembered title is applied too, with whatever columnTitled returns (-1 shows
            // as none), so a role left unused last time stays unused.
            if (column >= 0 || (title.isEmpty() && (role == Statement::FeeColumn || role == Statement::DateColumn)))
                setChosenColumn(Statement::Role(role), column);
        }
    }
    Statement::Columns columns = m_columns;
    columns.at[Statement::DateColumn] = chosenColumn(Statement::DateColumn);
    // The cut-off follows the date column now chosen, not the guessed one.
    ui->cutOffDatePicker->setDate(Statement::defaultCutOff(m_sheet, columns, Today::date()));
}

static QComboBox *columnCombo(Ui::StatementWindow *ui, Statement::Role role)
{
    QComboBox *const boxes[] = {ui->numberColumnCombo, ui->amountColumnCombo, ui->feeColumnCombo, ui->dateColumnCombo};
    // Indexed by Role without a check, so this order must follow the Role values: number, amount,
    // fee, date.
    return boxes[role];
}

int StatementWindow::chosenColumn(Statement::Role role) const { return columnCombo(ui, role)->currentIndex() - 1; }

void StatementWindow::setChosenColumn(Statement::Role role, int column)
{
    columnCombo(ui, role)->setCurrentIndex(column + 1);
}

std::array<QString, Statement::RoleCount> StatementWindow::chosenTitles() const
{
    const QStringList titles = Statement::titles(m_sheet, m_columns.headerRow);
    std::array<QString, Statement::RoleCount> out;
    for (int role = 0; role < Statement::RoleCount; ++role)
        out[size_t(role)] = titles.value(chosenColumn(Statement::Role(role)));
    return out;
}

void StatementWindow::carrierChosen()
{
    // The carrier's own columns, when its statements were matched before.
    guarded([this] { applyRememberedColumns(); });
    // A result matched for the previous carrier no longer applies.
    clearResult();
}

void StatementWindow::matchStatement()
{
    const QString carrier = ui->carrierCombo->currentText().trimmed();
    const auto refuse = [](const QString &text, QWidget *focus) {
        Messages::error(text, QStringLiteral("提示"));
        focus->setFocus();
    };
    // An empty sheet means no file was read, or it had no rows.
    if (m_sheet.rows.isEmpty())
        return refuse(QStringLiteral("请先选择对账单文件。"), ui->chooseFileButton);
    if (carrier.isEmpty())
        return refuse(QStringLiteral("请选择对账单的物流公司。"), ui->carrierCombo);
    // The copy keeps m_columns' header row; only the role columns come from the combo boxes.
    Statement::Columns columns = m_columns;
    for (int role = 0; role < Statement::RoleCount; ++role)
        columns.at[size_t(role)] = chosenColumn(Statement::Role(role));
    if (columns.at[Statement::NumberColumn] < 0)
        return refuse(QStringLiteral("请在“单号列”中选择运单号所在的列。"), ui->numberColumnCombo);
    if (columns.at[Statement::AmountColumn] < 0)
        return refuse(QStringLiteral("请在“金额列”中选择代收金额所在的列。"), ui->amountColumnCombo);
    // The same column for number and amount is refused.
    if (columns.at[Statement::AmountColumn] == columns.at[Statement::NumberColumn])
        return refuse(QStringLiteral("单号列和金额列不能是同一列。"), ui->amountColumnCombo);

    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        // Cleared first, so if the match throws, the tabs show an empty result rather than a stale
        // one.
        clearResult();
        m_result = Statement::match(m_ledger.database(), m_sheet, columns, carrier, ui->cutOffDatePicker->date());
        // Kept with the result, so the titles remembered at settlement are the ones matched by,
        // even if the combo boxes change later.
        m_matchedTitles = chosenTitles();
    }
    showResult();

    const auto count = [this](Group g) { return int(m_result.groups[size_t(g)].size()); };
    // NotListed lines are not on the statement, so this counts the statement's own lines; zero
    // means no waybill number appeared below the title row.
    const int listed = int(m_result.lines.size()) - count(Group::NotListed);
    if (listed == 0) {
        Messages::information(QStringLiteral("对账单“%1”第 %2 行的标题下面没有货单号码。")
                                  .arg(m_sheet.fileName)
                                  .arg(m_columns.headerRow + 1),
                              QStringLiteral("提示"));
        return;
    }
    // A statement of another carrier: most of its waybills are recorded under another name.
    const int own = count(Group::Matched) + count(Group::AmountDiffers) + count(Group::Settled) + count(Group::Returned);
    // E.g. 3 matched, 1 settled and 10 under other carriers gives own = 4 < 10, so a warning names
    // the carrier with the most lines. The map is never empty here, and on a tie max_element keeps
    // the first name in key order.
    if (count(Group::OtherCarrier) > own) {
        std::map<QString, int> carriers;
        for (int i : m_result.groups[size_t(Group::OtherCarrier)])
            ++carriers[m_result.lines[size_t(i)].carrier];
        const auto most = std::max_element(carriers.begin(), carriers.end(),
                                           [](const auto &a, const auto &b) { return a.second < b.second; });
        Messages::warning(QStringLiteral("对账单里有%1笔单据在账上记为“%2”的单，比记为“%3”的多，请确认物流公司选对了。")
                              .arg(most->second)
                              .arg(most->first, carrier),
                          QStringLiteral("提示"));
    }
}

void StatementWindow::clearResult()
{
    // A fresh Result, then showResult resets every model and sets each tab's count back to zero.
    m_result = Statement::Result();
    showResult();
}

void StatementWindow::showResult()
{
    for (int g = 0; g < Statement::GroupCount; ++g) {
        m_models[size_t(g)]->reset();
        // Each tab reads "group name (count)".
        ui->groupTabs->setTabText(g, QStringLiteral("%1（%2）")
                                         .arg(Statement::groupName(Group(g)))
                                         .arg(m_result.groups[size_t(g)].size()));
    }
    showTotals();
}

void StatementWindow::showTotals()
{
    // The count and sum cover ticked lines across all groups, not just the current tab.
    ui->tickedCountEdit->setText(QString::number(m_result.tickedCount()));
    ui->tickedAmountEdit->setText(Statement::centsText(m_result.tickedLedgerCents()));
    showSummary();
}

void StatementWindow::showSummary()
{
    const int tab = ui->groupTabs->currentIndex();
    // -1 when the tab widget has no tabs.
    if (tab < 0)
        return;
    const Group g = Group(tab);
    const Statement::Sums s = m_result.sums(g);
    using Statement::centsText;
    QString text = QStringLiteral("%1：%2 笔").arg(Statement::groupName(g)).arg(s.count);
    if (g == Group::NotListed) {
        // The cut-off is only valid once a match has run.
        if (m_result.cutOff.isValid())
            text += QStringLiteral("（%1 及以前发货的未结款单据）").arg(m_result.cutOff.toString(QStringLiteral("yyyy-MM-dd")));
        text += QStringLiteral("，账上金额 %1 元").arg(centsText(s.ledgerCents));
    } else {
        text += QStringLiteral("，对账单金额 %1 元，手续费 %2 元，账上金额 %3 元")
                    .arg(centsText(s.statementCents), centsText(s.feeCents), centsText(s.ledgerCents));
        if (g == Group::AmountDiffers)
            text += QStringLiteral("，相差 %1 元").arg(centsText(s.statementCents - s.ledgerCents));
    }
    ui->summaryLabel->setText(text);
}

void StatementWindow::settle()
{
    // With nothing ticked the button does nothing, not even ask.
    if (m_result.tickedCount() == 0)
        return;
    SettleWaybills::Request request;
    request.waybills = m_result.ticked();
    request.note = ui->noteEdit->text();
    request.changedSince = QStringLiteral("退货、结款、删除或改了金额、物流公司");
    // The ticked waybills are checked again against the database with this window's result via
    // changedSinceMatch.
    request.recheck = [this](std::vector<SettleWaybills::Ticked> &waybills) {
        return Statement::changedSinceMatch(m_ledger.database(), m_result, waybills);
    };
    // The columns are kept for the carrier with its settlement, and only then:
    // nothing is written before "确定结款".
    const qint64 tickedCents = m_result.tickedLedgerCents();
    // Captures request by reference, so it may only run while this function is still running, as
    // it does inside confirmAndSettle.
    request.alongside = [this, &request, tickedCents](const QStringList &skipped) {
        Statement::rememberTitles(m_ledger.database(), m_result.carrier, m_matchedTitles);
        // The settlement's trail row, in the same transaction.
        QStringList ticked;
        for (const SettleWaybills::Ticked &t : request.waybills)
            ticked << t.number;
        // The trail entry gets the carrier, every ticked number, their sum, the skipped numbers
        // and the note.
        AuditTrail::record(m_ledger, SettlementSlip::statementTrailEntry(m_result.carrier, ticked, tickedCents,
                                                                         skipped, request.note));
    };
    QStringList skipped;
    const SettleWaybills::Outcome outcome = SettleWaybills::confirmAndSettle(m_ledger, request, &skipped);
    // On Cancel or a rollback, nothing below runs.
    if (outcome != SettleWaybills::Outcome::Settled && outcome != SettleWaybills::Outcome::NothingSettled)
        return;  // the ticks and the note stay for another try
    // The lines stay for the export of the exceptions; a ticked one is now done.
    const QSet<QString> notSettled(skipped.begin(), skipped.end());
    for (Statement::Line &l : m_result.lines) {
        if (!l.ticked)
            continue;
        l.ticked = l.tickable = false;
        l.done = true;
        l.detail = notSettled.contains(l.ledgerNumber) ? QStringLiteral("列出之后已变动，没有结款")
                                                       : QStringLiteral("本次已结款");
    }
    // Rows of several groups changed at once, so every model re-reads.
    for (StatementGroupModel *model : m_models)
        model->reset();
    showTotals();
    // When every ticked waybill was skipped, nothing was paid for, so the slip and its button stay
    // as they were.
    if (outcome == SettleWaybills::Outcome::Settled) {
        m_lastSlip = settledSlip(request.note);
        ui->printSlipButton->setEnabled(true);
    }
}

PrintTable StatementWindow::settledSlip(const QString &note) const
{
    PrintTable t = SettlementSlip::forStatement(m_result, Today::date(), note);
    // The shop name comes from the ledger's settings, not from the result.
    t.shop = ShopSettings::read(m_ledger).shopName;
    t.printed = Today::date();
    return t;
}

void StatementWindow::exportExceptions()
{
    ExportTable exceptions = Statement::exceptionsTable(m_result);
    // Two cases: nothing matched yet, or a match with no exceptions to export.
    if (m_result.lines.empty() || exceptions.rows.isEmpty()) {
        Messages::information(m_result.lines.empty() ? QStringLiteral("请先选择对账单并开始核对。")
                                                     : QStringLiteral("没有需要导出的异常单据。"),
                              QStringLiteral("提示"));
        return;
    }
    const std::optional<ExportTarget> target = chooseExportTarget(QStringLiteral("导出异常"), QStringLiteral("对账异常"));
    // No target means the user cancelled the chooser.
    if (!target)
        return;
    ExportTableSource source(std::move(exceptions));
    exportAndReport(*target, source);
}

void StatementWindow::closeWindow()
{
    WindowLook::closeChild(this);
}
