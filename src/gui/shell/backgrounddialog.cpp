/*
 * Edits the main window's look and marquee line. Each programmatic show fills the form from the
 * ledger's shop settings and the ini file. Save checks the picture path, writes the marquee to the
 * ini file, stores the picture and colours in the ledger, and then offers to restart. Loading and
 * saving both run inside guarded, and the two colour buttons share the last colour chosen.
 */
#include "gui/shell/backgrounddialog.h"
#include "core/db/ledgerconnection.h"
#include "ui_backgrounddialog.h"

#include "gui/widgets/enterchain.h"
#include "gui/widgets/errorreport.h"
#include "gui/widgets/messages.h"
#include "core/db/paths.h"
#include "gui/widgets/windowlook.h"
#include "core/db/dberror.h"
#include "core/ledger/shopsettings.h"
#include "formats/inifile.h"

#include <QDir>
#include <QFileInfo>
#include <QShowEvent>

BackgroundDialog::BackgroundDialog(LedgerConnection &ledger, QWidget *parent) : QDialog(parent), m_ledger(ledger), ui(new Ui::BackgroundDialog)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("BackgroundDialog"));
    WindowLook::apply(this);
    WindowLook::setTitleButtons(this, TitleButtons::Close);
    connect(ui->browseButton, &QToolButton::clicked, this, &BackgroundDialog::browse);
    connect(ui->captionColourButton, &QToolButton::clicked, this, &BackgroundDialog::chooseCaptionColour);
    connect(ui->labelColourButton, &QToolButton::clicked, this, &BackgroundDialog::chooseLabelColour);
    connect(ui->saveButton, &QPushButton::clicked, this, &BackgroundDialog::save);
    connect(ui->closeButton, &QPushButton::clicked, this, &QDialog::reject);
    // Enter on any of these buttons presses it.
    pressButtonsOnEnter(this, {ui->browseButton, ui->captionColourButton, ui->labelColourButton, ui->saveButton,
                               ui->closeButton});
}

BackgroundDialog::~BackgroundDialog() { delete ui; }

void BackgroundDialog::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        // A ledger that cannot be read is reported; the dialog shows as it is.
        if (!guarded([this] { resetForm(); }))
            return;
        adjustSize();
        WindowLook::centre(this);
    }
    QDialog::showEvent(event);
}

void BackgroundDialog::resetForm()
{
    const ShopSettings::Settings settings = ShopSettings::read(m_ledger);
    ui->pictureEdit->setText(settings.background);
    ui->captionColourEdit->setText(settings.colour1);
    ui->labelColourEdit->setText(settings.colour2);
    // The marquee line lives in the ini file, under section 程序参数 and key 广告语, not in the ledger.
    ui->marqueeEdit->setText(IniFile::read(AppPaths::iniPath(), QStringLiteral("程序参数"), QStringLiteral("广告语")));
}

void BackgroundDialog::browse()
{
    // An empty result means the user cancelled, so the field is left as it was.
    const QString chosen = Messages::openFile(QString(), QStringLiteral("BMP文件|*.bmp"));
    if (!chosen.isEmpty())
        ui->pictureEdit->setText(chosen);
}

bool BackgroundDialog::askColour(QColor *chosen)
{
    // The dialog opens on the last colour chosen by either button; on cancel nothing changes and
    // false is returned.
    const std::optional<QColor> c = Messages::chooseColor(m_colour);
    if (!c)
        return false;
    m_colour = *c;
    *chosen = *c;
    return true;
}

void BackgroundDialog::chooseCaptionColour()
{
    QColor c;
    if (askColour(&c))
        ui->captionColourEdit->setText(WindowLook::numberFromColour(c));
}

void BackgroundDialog::chooseLabelColour()
{
    QColor c;
    if (askColour(&c))
        ui->labelColourEdit->setText(WindowLook::numberFromColour(c));
}

void BackgroundDialog::save()
{
    // A refusal is reported and the dialog stays open with what was chosen.
    guarded([this] {
        // Read at every start: a name that is there but no regular file (a pipe, a
        // device, a folder) would hold the start-up or fail it, so it is not kept.
        const QString picture = ui->pictureEdit->text();
        const QFileInfo pictureFile(picture);
        // Only a name that exists, or is a symlink, but is not a regular file is refused; an empty
        // name or a missing file is accepted. Example: a folder path raises the error.
        if (!picture.isEmpty() && (pictureFile.exists() || pictureFile.isSymLink()) && !pictureFile.isFile())
            throw UserError(
                QStringLiteral("“%1”不是一个图片文件，背景设置没有保存！").arg(QDir::toNativeSeparators(picture)));
        const QString ini = AppPaths::iniPath();
        // The ini file is written before the ledger, so a failed write stops before any setting is
        // stored.
        if (!IniFile::write(ini, QStringLiteral("程序参数"), QStringLiteral("广告语"), ui->marqueeEdit->text()))
            throw UserError(QStringLiteral("无法写入文件“%1”，滚动字幕没有保存！").arg(QDir::toNativeSeparators(ini)));
        ShopSettings::saveLook(m_ledger, ui->pictureEdit->text(), ui->captionColourEdit->text(),
                               ui->labelColourEdit->text());
        if (Messages::question(
                QStringLiteral("背景图片更换后的效果需要重新启动软件才能看到，您马上重新启动软件吗？"),
                QStringLiteral("询问")))
            emit terminateRequested();
        // The dialog closes whether or not the restart was chosen.
        accept();
    });
}
