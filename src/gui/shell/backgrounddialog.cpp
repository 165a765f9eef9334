#include "gui/shell/backgrounddialog.h"
#include "ui_backgrounddialog.h"

#include "gui/widgets/enterchain.h"
#include "gui/widgets/messages.h"
#include "core/db/paths.h"
#include "gui/widgets/windowlook.h"
#include "core/db/dberror.h"
#include "core/ledger/shopsettings.h"
#include "formats/inifile.h"

#include <QDir>
#include <QFileInfo>
#include <QShowEvent>

BackgroundDialog::BackgroundDialog(QWidget *parent) : QDialog(parent), ui(new Ui::BackgroundDialog)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("BackgroundDialog"));
    WindowLook::apply(this);
    WindowLook::setTitleButtons(this, TitleButtons::Close);
    connect(ui->SpeedButton1, &QToolButton::clicked, this, &BackgroundDialog::SpeedButton1Click);
    connect(ui->SpeedButton2, &QToolButton::clicked, this, &BackgroundDialog::SpeedButton2Click);
    connect(ui->SpeedButton3, &QToolButton::clicked, this, &BackgroundDialog::SpeedButton3Click);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &BackgroundDialog::BitBtn1Click);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &BackgroundDialog::BitBtn2Click);
    pressButtonsOnEnter(this, {ui->SpeedButton1, ui->SpeedButton2, ui->SpeedButton3, ui->BitBtn1, ui->BitBtn2});
}

BackgroundDialog::~BackgroundDialog() { delete ui; }

void BackgroundDialog::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        FormShow();
        adjustSize();
        WindowLook::centre(this);
    }
    QDialog::showEvent(event);
}

void BackgroundDialog::FormShow()
{
    const ShopSettings::Settings settings = ShopSettings::read();
    ui->Edit1->setText(settings.background);
    ui->Edit2->setText(settings.colour1);
    ui->Edit3->setText(settings.colour2);
    ui->Edit4->setText(IniFile::read(AppPaths::iniPath(), QStringLiteral("程序参数"), QStringLiteral("广告语")));
}

void BackgroundDialog::SpeedButton1Click()
{
    const QString chosen = Messages::openFile(QString(), QStringLiteral("BMP文件|*.bmp"));
    if (!chosen.isEmpty())
        ui->Edit1->setText(chosen);
}

bool BackgroundDialog::chooseColour(QColor *chosen)
{
    const std::optional<QColor> c = Messages::chooseColor(m_colour);
    if (!c)
        return false;
    m_colour = *c;
    *chosen = *c;
    return true;
}

void BackgroundDialog::SpeedButton2Click()
{
    QColor c;
    if (chooseColour(&c))
        ui->Edit2->setText(WindowLook::numberFromColour(c));
}

void BackgroundDialog::SpeedButton3Click()
{
    QColor c;
    if (chooseColour(&c))
        ui->Edit3->setText(WindowLook::numberFromColour(c));
}

void BackgroundDialog::BitBtn1Click()
{
    // Read at every start: a name that is there but no regular file (a pipe, a
    // device, a folder) would hold the start-up or fail it, so it is not kept.
    const QString picture = ui->Edit1->text();
    const QFileInfo pictureFile(picture);
    if (!picture.isEmpty() && (pictureFile.exists() || pictureFile.isSymLink()) && !pictureFile.isFile())
        throw UserError(QStringLiteral("“%1”不是一个图片文件，背景设置没有保存！").arg(QDir::toNativeSeparators(picture)));
    const QString ini = AppPaths::iniPath();
    if (!IniFile::write(ini, QStringLiteral("程序参数"), QStringLiteral("广告语"), ui->Edit4->text()))
        throw UserError(QStringLiteral("无法写入文件“%1”，滚动字幕没有保存！").arg(QDir::toNativeSeparators(ini)));
    ShopSettings::saveLook(ui->Edit1->text(), ui->Edit2->text(), ui->Edit3->text());
    if (Messages::question(
            QStringLiteral("背景图片更换后的效果需要重新启动软件才能看到，您马上重新启动软件吗？"),
            QStringLiteral("询问")))
        emit terminateRequested();
    accept();
}

void BackgroundDialog::BitBtn2Click() { reject(); }
