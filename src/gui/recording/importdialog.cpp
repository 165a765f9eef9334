#include "gui/recording/importdialog.h"
#include "ui_importdialog.h"

#include "gui/widgets/enterchain.h"
#include "gui/widgets/errorreport.h"
#include "gui/widgets/messages.h"
#include "gui/widgets/windowlook.h"
#include "core/db/dberror.h"
#include "core/ledger/audittrail.h"
#include "core/db/ledgerconnection.h"
#include "core/ledger/waybillimport.h"
#include "core/db/ledgerstatement.h"
#include "core/db/transaction.h"
#include "core/db/values.h"
#include "formats/xlsreader.h"
#include "gui/recording/amountcheck.h"

#include <QApplication>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QShowEvent>
#include <QStyle>
#include <optional>
#include <vector>

namespace {

// The files the import reads; which kind a file is, its bytes decide.
const QString ImportFilter = QStringLiteral(
    "Excel 工作簿 (*.xlsx *.xls)|*.xlsx *.xls|CSV 文件 (*.csv)|*.csv|所有文件 (*)|*");

}

namespace {

// The progress of a long import cannot be cancelled or closed: the import is
// bounded (a sheet holds at most 1,048,575 waybill rows) and all of it, or
// all before a refused row, is committed at once.
class Uncancellable : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            return true;
        return false;
    }
};

}

ImportDialog::ImportDialog(LedgerConnection &ledger, QWidget *parent) : QDialog(parent), m_ledger(ledger), ui(new Ui::ImportDialog)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("ImportDialog"));
    WindowLook::setTitleButtons(this, TitleButtons::Close);
    // The standard button-face colour, not the entry windows' background.
    setFont(WindowLook::songFont());
    QPalette face = palette();
    face.setColor(QPalette::Window, style()->standardPalette().color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);
    QPalette blue = ui->instructionsGroup->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    ui->instructionsGroup->setPalette(blue);
    QPalette red = ui->instructionsLabel->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    ui->instructionsLabel->setPalette(red);
    ui->pathEdit->setMaxLength(32767);
    ui->sheetEdit->setMaxLength(32767);

    m_chain = new EnterChain(this);
    m_chain->setOrder({ui->pathEdit, ui->sheetEdit, ui->startImportButton});
    m_chain->pressOnEnter(ui->closeButton);  // Enter on a focused "退出" presses it

    connect(ui->browseButton, &QToolButton::clicked, this, &ImportDialog::browse);
    connect(ui->startImportButton, &QPushButton::clicked, this, &ImportDialog::startImport);
    connect(ui->closeButton, &QPushButton::clicked, this, &QWidget::close);
}

ImportDialog::~ImportDialog() { delete ui; }

void ImportDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        WindowLook::centre(this);
        resetForm();
    }
}

void ImportDialog::resetForm()
{
    ui->pathEdit->clear();
    ui->sheetEdit->setText(QStringLiteral("sheet1"));
    ui->pathEdit->setFocus(Qt::OtherFocusReason);
}

void ImportDialog::browse()
{
    const QString path = Messages::openFile(QStringLiteral("请选择相应的Excel文件"), ImportFilter);
    if (!path.isEmpty())
        ui->pathEdit->setText(path);
}

void ImportDialog::startImport()
{
    const QString path = ui->pathEdit->text().trimmed();
    if (path.isEmpty()) {
        Messages::warning(QStringLiteral("请正确选择相关EXCEL文件的路径！"), QStringLiteral("警告"));
        ui->pathEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (ui->sheetEdit->text().isEmpty())
        ui->sheetEdit->setText(QStringLiteral("sheet1"));

    ImportOutcome outcome;
    // The import tells in its outcome what went wrong with the sheet or the
    // ledger; whatever else it throws is reported here and ends the import.
    const bool ran = guarded([&] {
        // Shown only when the sheet takes longer than half a second.
        QProgressDialog progress(this);
        progress.setWindowTitle(windowTitle());
        progress.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        progress.setWindowModality(Qt::ApplicationModal);
        progress.setCancelButton(nullptr);
        progress.setAutoReset(false);
        progress.setAutoClose(false);
        progress.setMinimumDuration(500);
        progress.setLabelText(QStringLiteral("正在从EXCEL文件导入发货记录……"));
        progress.setMinimumWidth(320);
        Uncancellable guard;
        progress.installEventFilter(&guard);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The cursor comes back however the import ends, an unforeseen throw included.
        const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        outcome = importWaybills(m_ledger, path, ui->sheetEdit->text(), [&progress](int done, int total) {
            if (progress.maximum() != std::max(total, 1))
                progress.setRange(0, std::max(total, 1));
            if (done >= total)
                progress.setLabelText(QStringLiteral("正在保存到数据库……"));
            progress.setValue(done);
        });
    });
    if (!ran)
        return;
    if (!outcome.ok) {
        Messages::error(outcome.message, Messages::AppTitle, outcome.details);
        return;
    }
    Messages::information(QStringLiteral("从EXCEL批量导入记录成功!"), QStringLiteral("提示"));
    close();
}
