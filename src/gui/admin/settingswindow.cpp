#include "gui/admin/settingswindow.h"
#include "core/db/ledgerrows.h"
#include "ui_settingswindow.h"

#include "gui/admin/permissionboxes.h"
#include "gui/admin/operatordialog.h"
#include "gui/widgets/enterchain.h"
#include "gui/widgets/errorreport.h"
#include "gui/widgets/messages.h"
#include "gui/widgets/rowgrid.h"
#include "gui/widgets/windowlook.h"
#include "core/ledger/customerhistory.h"
#include "core/db/ledgerconnection.h"
#include "core/ledger/operators.h"
#include "core/ledger/shopsettings.h"
#include "core/db/values.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QShowEvent>
#include <QSqlRecord>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <iterator>

namespace {

// Every cell of the operator list is centred.
class CentredDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->displayAlignment = Qt::AlignCenter;
    }
};

}

SettingsWindow::SettingsWindow(LedgerConnection &ledger, OperatorDialog *editDialog, QWidget *parent) : QWidget(parent), m_ledger(ledger), m_editDialog(editDialog), ui(new Ui::SettingsWindow), m_list(new LedgerRowsModel(this))
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("SettingsWindow"));
    WindowLook::apply(this);
    m_boxes = PermissionBoxes::of(*ui);
    // Here the boxes only show the selected operator's grants; they are changed
    // in the operator dialogs.
    for (QCheckBox *box : m_boxes) {
        box->setEnabled(false);
        WindowLook::keepLegibleWhenDisabled(box);
    }
    for (QWidget *page : {ui->operatorsTab, ui->companyTab, ui->refusalTab})
        page->setAutoFillBackground(true);

    QTableView *grid = ui->operatorGrid;
    grid->setModel(m_list);
    grid->setItemDelegate(new CentredDelegate(grid));
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->viewport()->installEventFilter(this);
    connect(grid->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int size) {
                if (!m_fitting && column >= 0 && column < m_widths.size())
                    m_widths[column] = size;
            });
    connect(grid, &QTableView::clicked, this, &SettingsWindow::showGrants);

    connect(ui->settingsTabs, &QTabWidget::currentChanged, this, &SettingsWindow::colourTabs);
    colourTabs();

    connect(ui->addOperatorButton, &QPushButton::clicked, this, &SettingsWindow::addOperator);
    connect(ui->editOperatorButton, &QPushButton::clicked, this, &SettingsWindow::editOperator);
    connect(ui->deleteOperatorButton, &QPushButton::clicked, this, &SettingsWindow::deleteOperator);
    connect(ui->saveCompanyButton, &QPushButton::clicked, this, &SettingsWindow::saveCompanyName);
    pressButtonsOnEnter(this, {ui->addOperatorButton, ui->editOperatorButton, ui->deleteOperatorButton,
                               ui->saveCompanyButton, ui->saveRefusalButton});
    // When the customer's record at shipment entry turns red.
    guarded([this] {
        const CustomerHistory::Warning w = CustomerHistory::warning(m_ledger);
        ui->refusalDaysSpin->setValue(w.days);
        ui->refusalPercentSpin->setValue(w.percent);
    });
    connect(ui->saveRefusalButton, &QPushButton::clicked, this, [this] {
        if (guarded([this] {
                CustomerHistory::saveWarning(m_ledger, {ui->refusalDaysSpin->value(), ui->refusalPercentSpin->value()});
            }))
            Messages::information(QStringLiteral("修改成功！"), QStringLiteral("提示"));
    });

    // Dialogs and message boxes closing over the window are seen application-wide.
    qApp->installEventFilter(this);
}

SettingsWindow::~SettingsWindow() { delete ui; }

void SettingsWindow::placeWindow()
{
    if (auto child = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        child->resize(505, 464);
        child->move(220, 50);
    } else {
        resize(505, 464);
    }
}

void SettingsWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    placeWindow();
    guarded([this] { resetForm(); });
}

void SettingsWindow::colourTabs()
{
    QTabBar *bar = ui->settingsTabs->tabBar();
    for (int i = 0; i < bar->count(); ++i)
        bar->setTabTextColor(i, i == bar->currentIndex() ? QColor(Qt::blue) : QColor(0, 128, 0));
}

void SettingsWindow::resetForm()
{
    ui->settingsTabs->setCurrentIndex(0);
    requeryList();
    loadGrants();
    ui->companyEdit->setText(ShopSettings::read(m_ledger).shopName);
}

void SettingsWindow::requeryList()
{
    Operators::listOthers(m_ledger, *m_list);
    m_listOpen = true;
    m_list->setHeaderData(0, Qt::Horizontal, QStringLiteral("操作员编号"));
    fitColumns();
    if (m_list->rowCount() > 0)
        ui->operatorGrid->setCurrentIndex(m_list->index(0, 0));
}

void SettingsWindow::requeryLater()
{
    if (m_requeryQueued)
        return;
    m_requeryQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_requeryQueued = false;
            // A restore closes the ledger and ends the program: nothing to read.
            if (!m_ledger.connected())
                return;
            m_requerying = true;
            guarded([this] { requeryList(); });
            m_requerying = false;
        },
        Qt::QueuedConnection);
}

bool SettingsWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        // A dialog or message box that covered the window has closed: the list
        // is read again, as it is stored now (the error report of a failed
        // re-read does not start another one).
        if (w->isWindow() && qobject_cast<QDialog *>(w) && m_listOpen && !m_requerying && isVisible())
            requeryLater();
    } else if (watched == ui->operatorGrid->viewport() && event->type() == QEvent::Resize) {
        fitColumns();
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsWindow::fitColumns()
{
    // The designed widths and what each column holds: no column is narrower
    // than that, whatever the font (a five-character name shows whole).
    using Content = RowGrid::Content;
    static const RowGrid::ColumnFit fits[] = {{110, Content::Free}, {100, Content::Name}};
    RowGrid *grid = ui->operatorGrid;
    QHeaderView *header = grid->horizontalHeader();
    const int count = qMin(qMin(header->count(), int(m_widths.size())), int(std::size(fits)));
    if (count == 0)
        return;
    QVector<int> minimum(count);
    for (int i = 0; i < count; ++i)
        minimum[i] = qMax(grid->fittedWidth(i, fits[i]), header->minimumSectionSize());
    // The grid's width is shared in proportion to the columns' widths; a column
    // whose share would fall below its minimum keeps the minimum, and the others
    // share what is left. When even the minimums do not fit, the grid scrolls.
    QVector<bool> atMinimum(count, false);
    int room = 0, total = 0;
    for (bool again = true; again;) {
        again = false;
        room = grid->viewport()->width();
        total = 0;
        for (int i = 0; i < count; ++i) {
            if (atMinimum[i])
                room -= minimum[i];
            else
                total += qMax(m_widths.at(i), 1);
        }
        for (int i = 0; i < count; ++i) {
            if (!atMinimum[i] && (total == 0 || qMax(m_widths.at(i), 1) * qMax(room, 0) / total < minimum[i])) {
                atMinimum[i] = true;
                again = true;
            }
        }
    }
    int last = -1;
    for (int i = 0; i < count; ++i)
        if (!atMinimum[i])
            last = i;
    m_fitting = true;
    int used = 0;
    for (int i = 0; i < count; ++i) {
        int width = minimum[i];
        if (!atMinimum[i]) {
            width = i == last ? room - used : qMax(m_widths.at(i), 1) * room / total;
            used += width;
        }
        header->resizeSection(i, width);
    }
    m_fitting = false;
}

QString SettingsWindow::selectedNumber() const
{
    if (m_list->rowCount() == 0)
        return {};
    const QModelIndex current = ui->operatorGrid->currentIndex();
    const int row = current.isValid() ? current.row() : 0;
    return m_list->text(row, QStringLiteral("操作员"));
}

void SettingsWindow::loadGrants() { PermissionBoxes::load(m_ledger, selectedNumber(), m_boxes); }

void SettingsWindow::showGrants()
{
    guarded([this] { loadGrants(); });
}

void SettingsWindow::addOperator()
{
    {
        OperatorDialog dialog(m_ledger, OperatorDialog::Mode::Add);
        dialog.exec();
    }
    guarded([this] { requeryList(); });
}

void SettingsWindow::editOperator()
{
    if (m_list->rowCount() == 0)
        return;
    const QString number = selectedNumber();
    // The main window's, made at start-up; a settings window given none (a
    // test) makes one of its own the first time.
    if (!m_editDialog)
        m_editDialog = new OperatorDialog(m_ledger, OperatorDialog::Mode::Edit, this);
    m_editDialog->setOperator(number);
    m_editDialog->exec();
    guarded([this] { requeryList(); });
}

void SettingsWindow::deleteOperator()
{
    if (m_list->rowCount() == 0)
        return;
    // The number is taken before the question: the list is read again when the box closes.
    const QString number = selectedNumber();
    const bool yes = Messages::yesNo(QStringLiteral("确实要删除该操作人员？！请谨慎操作！"),
                                     QStringLiteral("删除询问"));
    guarded([&] {
        if (yes)
            Operators::remove(m_ledger, number);
        requeryList();
    });
}

void SettingsWindow::saveCompanyName()
{
    if (ui->companyEdit->text().isEmpty()) {
        Messages::error(QStringLiteral("请填写公司名称！"), QStringLiteral("提示"));
        ui->companyEdit->setFocus(Qt::OtherFocusReason);
        guarded([this] { requeryList(); });
        return;
    }
    bool changed = false;
    try {
        changed = ShopSettings::saveShopName(m_ledger, ui->companyEdit->text());
    } catch (const std::exception &e) {
        reportFailedSave(e);
        guarded([this] { requeryList(); });
        return;
    }
    // A ledger without its settings row (emptied by another tool) takes no name:
    // nothing was saved, and saying so is the truth.
    if (!changed) {
        Messages::error(QStringLiteral("修改失败！"), QStringLiteral("错误"));
        ui->companyEdit->setFocus(Qt::OtherFocusReason);
        guarded([this] { requeryList(); });
        return;
    }
    Messages::information(QStringLiteral("修改成功！"), QStringLiteral("提示"));
    guarded([this] { requeryList(); });
}
