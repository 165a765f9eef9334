/*
 * Lists waybills that match the conditions set on screen (a shipping date range, one attribute
 * equal to a value, and a settlement or return state) and acts on the row picked in the grid. The
 * grid and its footer both read m_result, a WaybillResult bound to the ledger. search() turns the
 * conditions into a query, opens the result, and records a text form of the conditions; printing
 * later uses that text as its heading. Undoing a return or settlement, deleting and correcting all
 * take the selected row, check the operator's permission, ask for confirmation where needed, pass
 * the row's version to the ledger, and then requery. Exporting and printing first refresh the rows
 * so they match the ledger.
 */
#include "gui/settlement/enquirywindow.h"
#include "ui_enquirywindow.h"

#include "gui/widgets/dropdowncombo.h"
#include "gui/widgets/enterchain.h"
#include "gui/widgets/exportchooser.h"
#include "gui/widgets/errorreport.h"
#include "gui/widgets/messages.h"
#include "gui/widgets/statuswidgets.h"
#include "core/ledger/shopsettings.h"
#include "core/db/today.h"
#include "gui/widgets/windowlook.h"
#include "core/db/dberror.h"
#include "core/db/ledgerconnection.h"
#include "core/ledger/operators.h"
#include "core/db/values.h"
#include "formats/exporttable.h"
#include "formats/exportwriters.h"
#include "core/ledger/receivablesanalysis.h"
#include "core/ledger/waybilltables.h"
#include "gui/recording/correctiondialog.h"
#include "gui/reports/tableprint.h"
#include "gui/settlement/waybillgrid.h"
#include "gui/shell/logindialog.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <cmath>
#include <iterator>

// m_correction may be null; correctWaybill() then creates a CorrectionDialog and keeps it for
// later use.
EnquiryWindow::EnquiryWindow(LedgerConnection &ledger, CorrectionDialog *correction, QWidget *parent) : QWidget(parent), m_ledger(ledger), m_correction(correction), ui(new Ui::EnquiryWindow), m_result(ledger)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("EnquiryWindow"));
    WindowLook::apply(this);
    setAttribute(Qt::WA_DeleteOnClose);

    // searchFor() indexes stateRadios with filter.state, so the position of each radio in this
    // list is what a filter's state value selects.
    m_conditionControls.fromDatePicker = ui->fromDatePicker;
    m_conditionControls.toDatePicker = ui->toDatePicker;
    m_conditionControls.allDatesCheck = ui->allDatesCheck;
    m_conditionControls.fieldCombo = ui->fieldCombo;
    m_conditionControls.valueCombo = ui->valueCombo;
    m_conditionControls.allValuesCheck = ui->allValuesCheck;
    m_conditionControls.stateRadios = {ui->allStatesRadio, ui->outstandingRadio, ui->settledRadio, ui->returnedRadio};

    // The grid and the footer hold pointers to m_result, which is why the destructor deletes them
    // before the members go.
    ui->waybillGrid->setResult(&m_result);
    m_footer = new FooterRow(ui->waybillGrid, &m_result, ui->listGroup);
    m_footer->setFont(font());
    ui->listLayout->addWidget(m_footer);

    // Each toolbar button gets an icon drawn from its single glyph on a tile of the given colour.
    const struct {
        QToolButton *button;
        const char *glyph;
        QColor tile;
    } buttons[] = {
        {ui->searchButton, "查", QColor(0, 131, 143)},  {ui->undoReturnButton, "退", QColor(230, 81, 0)},
        {ui->undoSettlementButton, "结", QColor(46, 125, 50)},  {ui->correctButton, "改", QColor(21, 101, 192)},
        {ui->deleteButton, "删", QColor(198, 40, 40)},  {ui->exportButton, "导", QColor(94, 53, 177)},
        {ui->closeButton, "出", QColor(96, 96, 96)},  {ui->printButton, "印", QColor(55, 71, 79)},
    };
    for (const auto &b : buttons) {
        b.button->setIcon(glyphIcon(QString::fromUtf8(b.glyph), b.tile));
        b.button->setIconSize(QSize(18, 18));
    }
    connect(ui->searchButton, &QToolButton::clicked, this, &EnquiryWindow::search);
    connect(ui->undoReturnButton, &QToolButton::clicked, this, &EnquiryWindow::undoReturn);
    connect(ui->undoSettlementButton, &QToolButton::clicked, this, &EnquiryWindow::undoSettlement);
    // Export and print are wrapped in guarded() here because neither method guards itself; the
    // other slots guard inside, and search() catches its own errors.
    connect(ui->exportButton, &QToolButton::clicked, this, [this] { guarded([this] { exportWaybills(); }); });
    connect(ui->deleteButton, &QToolButton::clicked, this, &EnquiryWindow::deleteWaybill);
    connect(ui->closeButton, &QToolButton::clicked, this, &EnquiryWindow::closeWindow);
    connect(ui->correctButton, &QToolButton::clicked, this, &EnquiryWindow::correctWaybill);
    connect(ui->printButton, &QToolButton::clicked, this, [this] { guarded([this] { printWaybills(); }); });
    pressButtonsOnEnter(this, {ui->searchButton, ui->undoReturnButton, ui->undoSettlementButton, ui->correctButton,
                               ui->deleteButton, ui->exportButton, ui->closeButton, ui->printButton});
    for (QComboBox *box : {ui->fieldCombo, ui->valueCombo})
        keepTypedText(box);
    // Picking an attribute refills the value list; typing one does not.
    onItemPicked(ui->fieldCombo, this, [this](int index) { refillValues(index); });
    // A double-click on a row opens the same correction as the 改 button.
    connect(ui->waybillGrid, &QAbstractItemView::doubleClicked, this, &EnquiryWindow::correctWaybill);
    connect(ui->waybillGrid, &WaybillGrid::findRequested, this, &EnquiryWindow::openFind);
    auto *find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    // With this context, Ctrl+F works wherever the focus sits inside this window, not only on the
    // window itself.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, &EnquiryWindow::openFind);
}

EnquiryWindow::~EnquiryWindow()
{
    // The grid and its footer read the result, a member that goes before the
    // window's child widgets do: they go first.
    delete m_footer;
    delete ui->waybillGrid;
    delete ui;
}

WaybillGrid *EnquiryWindow::grid() const { return ui->waybillGrid; }

// The form is filled and searched only on the first show, so a later show keeps the user's
// conditions and the current list.
void EnquiryWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        guarded([this] { resetForm(); });
    }
}

// Both pickers start at today but are not used while 全部日期 is checked. constFirst() needs
// enquiryAttributes() to hold at least one attribute.
void EnquiryWindow::resetForm()
{
    ui->fromDatePicker->setDate(Today::date());
    ui->toDatePicker->setDate(Today::date());
    ui->allDatesCheck->setChecked(true);
    ui->allValuesCheck->setChecked(true);
    ui->allStatesRadio->setChecked(true);
    // The value list is filled here by a direct call, matching the first attribute selected on the
    // next line.
    ui->fieldCombo->clear();
    ui->fieldCombo->addItems(Waybills::enquiryAttributes());
    ui->fieldCombo->setCurrentIndex(0);
    fillValues(Waybills::enquiryAttributes().constFirst());
    search();
}

// The list and the typed text are cleared first, so an attribute not in enquiryAttributes() leaves
// the value box empty instead of showing stale values.
void EnquiryWindow::fillValues(const QString &attribute)
{
    ui->valueCombo->clear();
    ui->valueCombo->setEditText(QString());
    if (!Waybills::enquiryAttributes().contains(attribute))
        return;
    // The distinct values come from the attribute's index, in its order.
    setListItems(ui->valueCombo, m_ledger.distinctTexts(attribute));
}

// index is a row of fieldCombo, and its text is the attribute name to look up.
void EnquiryWindow::refillValues(int index)
{
    guarded([&] { fillValues(ui->fieldCombo->itemText(index)); });
}

Waybills::Conditions EnquiryWindow::conditions() const
{
    return readConditions(m_conditionControls);
}

// The search runs in two stages. If building the query from the controls throws a UserError, the
// old list is closed and focus goes to the attribute box. Otherwise the result is opened.
void EnquiryWindow::search()
{
    Waybills::Search query;
    try {
        query = Waybills::enquiry(conditions());
    } catch (const UserError &e) {
        // As when the ledger refuses a search: the list is emptied, so no action
        // works on rows that no longer answer the conditions on screen.
        m_result.close();
        Messages::error(e.message(), Messages::AppTitle);  // as the error report of a refused search
        ui->fieldCombo->setFocus();
        return;
    }
    try {
        // The description is cleared before the open and set only after the open succeeds, so it
        // never describes a list that failed to open.
        m_listedConditions.clear();
        m_result.open(query.statement, query.values);
        m_listedConditions = describeConditions();
    } catch (const std::exception &e) {
        reportError(e);
    }
}

// Returns -1 only when the list is empty. If rows exist but none is current, row 0 is taken: five
// rows and no selection gives 0.
int EnquiryWindow::selectedRow() const
{
    if (m_result.rowCount() == 0)
        return -1;
    const int row = ui->waybillGrid->currentRow();
    return row >= 0 ? row : 0;
}

// Looks up the permission for the session's operator. On refusal, shows a message naming the
// permission, for example 删除记录.
bool EnquiryWindow::permitted(const QString &permission)
{
    if (Operators::hasPermission(m_ledger, m_ledger.session().operatorNumber, permission))
        return true;
    Messages::error(QStringLiteral("对不起！您没有%1的权限！").arg(permission), QStringLiteral("提示"));
    return false;
}

void EnquiryWindow::undoReturn()
{
    undoState(QStringLiteral("退货标志"), QStringLiteral("撤消退货"), QStringLiteral("确实要撤消这笔退货？"),
              Waybills::undoReturn,
              QStringLiteral("撤消成功！现在的状态是“未退货”"));
}

void EnquiryWindow::undoSettlement()
{
    undoState(QStringLiteral("结款标志"), QStringLiteral("撤消结款"), QStringLiteral("确实要撤消这笔结款记录？"),
              Waybills::undoSettlement,
              QStringLiteral("撤消成功！现在的状态是“未结款”"));
}

// Shared by both undo actions. flag names the column that must be set on the row; if it is not
// set, nothing happens and no message is shown. The waybill number and the row's version let the
// ledger report whether it made the change, whether the waybill is gone, or whether it was changed
// elsewhere.
void EnquiryWindow::undoState(const QString &flag, const QString &permission, const QString &question,
                              Waybills::Change (*undo)(LedgerConnection &, const QString &number, qint64 version), const QString &done)
{
    guarded([&] {
        const int row = selectedRow();
        WaybillResult &result = m_result;
        if (row < 0 || !result.flag(row, flag))
            return;
        if (!permitted(permission))
            return;
        if (!Messages::question(question, QStringLiteral("询问")))
            return;
        switch (undo(m_ledger, result.field(row, QStringLiteral("货单号码")), result.version(row))) {
        case Waybills::Change::Made:
            Messages::information(done, QStringLiteral("提示"));
            break;
        case Waybills::Change::Gone:  // deleted by another window since it was listed
            Messages::error(QStringLiteral("此货单编号不存在！"), QStringLiteral("提示"));
            break;
        case Waybills::Change::Changed:
            Messages::error(Waybills::changedElsewhere(), QStringLiteral("提示"));
            break;
        }
        // The list is requeried in each of the three cases, so the grid shows the ledger's current
        // state.
        result.requery();
    });
}

// Removes the selected row from the result after permission and confirmation.
void EnquiryWindow::deleteWaybill()
{
    guarded([&] {
        const int row = selectedRow();
        if (row < 0)
            return;
        if (!permitted(QStringLiteral("删除记录")))
            return;
        if (!Messages::question(QStringLiteral("确实要删除这笔记录？"), QStringLiteral("询问")))
            return;
        // When the ledger reports the row as changed elsewhere, nothing is deleted and the list is
        // requeried to show the current data.
        if (m_result.deleteRow(row) == Waybills::Change::Changed) {
            Messages::error(Waybills::changedElsewhere(), QStringLiteral("提示"));
            m_result.requery();
            return;
        }
        // The selection stays on the same index, clamped to the new last row. With three rows,
        // deleting row 2 selects row 1.
        ui->waybillGrid->selectRow(qMin(row, m_result.rowCount() - 1));
        Messages::information(QStringLiteral("删除成功！"), QStringLiteral("提示"));
    });
}

// Copies the selected row, including its version, into the correction dialog.
void EnquiryWindow::correctWaybill()
{
    guarded([&] {
        const int row = selectedRow();
        if (row < 0 || !permitted(QStringLiteral("修改记录")))
            return;
        WaybillResult &r = m_result;
        const QString shipped = r.field(row, QStringLiteral("发货日期"));
        CorrectionDialog::Waybill w;
        // The shipping date must read as yyyy-MM-dd. Any other text throws a UserError, and the
        // dialog is not opened.
        w.shipped = QDate::fromString(shipped, QStringLiteral("yyyy-MM-dd"));
        if (!w.shipped.isValid())
            throw UserError(QStringLiteral("发货日期“%1”不是有效的日期，无法修改这笔记录。").arg(shipped));
        w.number = r.field(row, QStringLiteral("货单号码"));
        w.carrier = r.field(row, QStringLiteral("物流公司"));
        w.customer = r.field(row, QStringLiteral("客户名称"));
        w.address = r.field(row, QStringLiteral("客户地址"));
        w.phone = r.field(row, QStringLiteral("客户电话"));
        w.amount = r.field(row, QStringLiteral("代收金额"));
        w.freight = r.field(row, QStringLiteral("运费"));
        w.goods = r.field(row, QStringLiteral("货物名称"));
        w.postcode = r.field(row, QStringLiteral("邮编"));
        w.returned = r.flag(row, QStringLiteral("退货标志"));
        w.settled = r.flag(row, QStringLiteral("结款标志"));
        w.version = r.version(row);
        if (!m_correction)
            m_correction = new CorrectionDialog(m_ledger, this);
        m_correction->fill(w);
        m_correction->exec();
        // The list is requeried only when the dialog reports that it changed the ledger.
        if (m_correction->ledgerChanged())
            guarded([this] { m_result.requery(); });
    });
}

// Requires at least one listed row and the export permission. Cancelling the file chooser ends the
// export quietly.
void EnquiryWindow::exportWaybills()
{
    if (selectedRow() < 0 || !permitted(QStringLiteral("导出记录")))
        return;
    const std::optional<ExportTarget> target = chooseExportTarget(QStringLiteral("导出到文件"), QStringLiteral("file1"));
    if (!target)
        return;

    WaybillResult &r = m_result;
    // The rows and the footer are read now, alike: another window may have
    // changed a listed waybill since it was shown.
    r.invalidate();
    ui->waybillGrid->viewport()->update();
    // A waybill deleted since (by another window) is left out, as it is of the sums.
    const WaybillTables::Listed listed = WaybillTables::listed(r);
    const std::unique_ptr<ExportRowSource> source = WaybillTables::exportSource(r, listed);

    // The progress range is the number of rows actually exported. The callback returns false after
    // 取消, which makes the export stop, and a cancelled status returns without a message.
    QProgressDialog progress(QStringLiteral("正在导出数据……"), QStringLiteral("取消"), 0, int(listed.rows.size()), this);
    progress.setWindowTitle(QStringLiteral("导出到文件"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    // The window takes no input before the modal progress shows (a click on
    // 退出 would delete it under the export): setValue lets events through
    // only once the dialog is up.
    const ExportResult result = Export::exportToFile(target->path, target->format, *source, [&progress](int done) {
        progress.setValue(done);
        return !progress.wasCanceled();
    });
    // The progress dialog is closed before any message box opens.
    progress.reset();
    if (result.status == ExportResult::Cancelled)
        return;
    if (!result.ok()) {
        reportError(UserError(result.errorText));
        return;
    }
    Messages::information(QStringLiteral("导出数据成功！"), QStringLiteral("提示"));
}

void EnquiryWindow::closeWindow() { WindowLook::closeChild(this); }

// Searches for the text starting from the current row and selects the matching row. Returns false
// when no row matches.
bool EnquiryWindow::findNext(const QString &text)
{
    const int row = m_result.find(text, ui->waybillGrid->currentRow());
    if (row < 0)
        return false;
    ui->waybillGrid->selectRow(row);
    return true;
}

// The dialog is built once, as a child of this window, and kept in m_find. Later calls only show
// it, raise it and focus it. The existing text is selected so that typing replaces it.
void EnquiryWindow::openFind()
{
    if (!m_find) {
        m_find = new QDialog(this);
        m_find->setObjectName(QStringLiteral("findDialog"));
        m_find->setWindowTitle(QStringLiteral("查找"));
        WindowLook::apply(m_find);
        auto *layout = new QHBoxLayout(m_find);
        auto *label = new QLabel(QStringLiteral("查找内容"), m_find);
        m_findText = new QLineEdit(m_find);
        m_findText->setObjectName(QStringLiteral("findText"));
        m_findText->setMinimumWidth(200);
        label->setBuddy(m_findText);
        auto *next = new QPushButton(QStringLiteral("查找下一个"), m_find);
        next->setObjectName(QStringLiteral("findNext"));
        // As the default button, 查找下一个 is pressed by Enter in the text box.
        next->setDefault(true);
        auto *closeButton = new QPushButton(QStringLiteral("关闭"), m_find);
        layout->addWidget(label);
        layout->addWidget(m_findText);
        layout->addWidget(next);
        layout->addWidget(closeButton);
        connect(closeButton, &QPushButton::clicked, m_find, &QDialog::close);
        connect(next, &QPushButton::clicked, this, [this] {
            const QString text = m_findText->text();
            // An empty search text does nothing and shows no message.
            if (text.isEmpty())
                return;
            if (!guarded([&] {
                    if (!findNext(text))
                        Messages::information(QStringLiteral("找不到“%1”。").arg(text), QStringLiteral("查找"));
                }))
                return;
        });
    }
    m_find->show();
    m_find->raise();
    m_find->activateWindow();
    m_findText->setFocus();
    m_findText->selectAll();
}

// Builds the single line used as the print heading. The state is the text of whichever of the
// three narrower radios is checked, or 显示全部 when none is. With the value check off, the middle
// part reads as the attribute, then 等于, then the value in quotes.
QStringList EnquiryWindow::describeConditions() const
{
    QString state = QStringLiteral("显示全部");
    for (QRadioButton *b : {ui->outstandingRadio, ui->settledRadio, ui->returnedRadio})
        if (b->isChecked())
            state = b->text();
    const QString dates = ui->allDatesCheck->isChecked()
                              ? QStringLiteral("全部日期")
                              : QStringLiteral("%1 至 %2").arg(Values::dateText(ui->fromDatePicker->date()),
                                                               Values::dateText(ui->toDatePicker->date()));
    const QString other = ui->allValuesCheck->isChecked()
                              ? QStringLiteral("全部")
                              : QStringLiteral("%1 等于“%2”").arg(ui->fieldCombo->currentText(),
                                                                 ui->valueCombo->currentText());
    return {QStringLiteral("发货日期：%1；其他条件：%2；单据状态：%3").arg(dates, other, state)};
}

QStringList EnquiryWindow::listedConditions() const { return m_listedConditions; }

// Sets the controls from a filter and then searches.
void EnquiryWindow::searchFor(const WaybillFilter &filter)
{
    m_conditionControls.stateRadios[filter.state]->setChecked(true);
    // An empty attribute in the filter means any value.
    const bool anyAttribute = filter.attribute.isEmpty();
    ui->allValuesCheck->setChecked(anyAttribute);
    if (!anyAttribute) {
        const int index = int(Waybills::enquiryAttributes().indexOf(filter.attribute));
        // The value list is refilled only when the attribute actually changes. An attribute not in
        // the list still has its text written into the box.
        if (index >= 0 && ui->fieldCombo->currentIndex() != index) {
            ui->fieldCombo->setCurrentIndex(index);
            fillValues(filter.attribute);
        }
        ui->fieldCombo->setEditText(filter.attribute);
        ui->valueCombo->setEditText(filter.value);
    }
    // A date range missing either end counts as all dates.
    const bool anyDate = !filter.from.isValid() || !filter.to.isValid();
    ui->allDatesCheck->setChecked(anyDate);
    if (!anyDate) {
        // QDateEdit clamps setDate to its range, so both pickers are widened to cover from and to
        // before the dates are set.
        for (QDateEdit *picker : {ui->fromDatePicker, ui->toDatePicker}) {
            if (filter.from < picker->minimumDate())
                picker->setMinimumDate(filter.from);
            if (filter.to > picker->maximumDate())
                picker->setMaximumDate(filter.to);
        }
        ui->fromDatePicker->setDate(filter.from);
        ui->toDatePicker->setDate(filter.to);
    }
    search();
}

// Does nothing when the list is empty. The heading comes from the conditions recorded by the last
// successful search, not from the current state of the controls.
void EnquiryWindow::printWaybills()
{
    WaybillResult &r = m_result;
    if (r.rowCount() == 0)
        return;
    // As for an export: the rows and the sums as the ledger holds them now; a
    // waybill deleted since (by another window) is left out of both.
    r.invalidate();
    ui->waybillGrid->viewport()->update();
    const WaybillTables::Listed listed = WaybillTables::listed(r);
    PrintTable t = WaybillTables::printTable(r, listed, m_listedConditions);
    // The shop name is read from the ledger on each print, so a renamed shop shows up without
    // reopening the window.
    t.shop = ShopSettings::read(m_ledger).shopName;
    t.printed = Today::date();
    // Shows the preview, or writes the PDF to the test target when TablePrint::Seam has a path
    // set.
    TablePrint::preview(t, this);
}
