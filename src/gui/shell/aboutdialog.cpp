/*
 * Builds the about box: its picture is painted in code, the title and version are set in blue Song
 * type, and the data folder is shown with a note when user storage is in use. A left-button
 * release over the title, the version or the box's background closes it. Background clicks arrive
 * through Qt's mouse propagation, which the picture and the title group stop; the two labels are
 * watched by an event filter, so they close the box either way.
 */
#include "gui/shell/aboutdialog.h"
#include "ui_aboutdialog.h"

#include "core/db/paths.h"
#include "gui/widgets/windowlook.h"

#include <QDir>

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>

namespace {
const QColor PaleBlue(232, 242, 255);
const QColor TitleBlue(0, 0, 255);

// Only a left-button release counts, so a press or any other button passes through unchanged.
bool isLeftRelease(QEvent *event)
{
    return event->type() == QEvent::MouseButtonRelease
           && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
}
}

QPixmap AboutDialog::picture()
{
    // These sizes must match the label's fixed size set in the constructor.
    const int w = 140, h = 158;
    // The pixmap starts uninitialised; the gradient fill below covers all of it.
    QPixmap pixmap(w, h);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(30, 80, 150));
    sky.setColorAt(1, QColor(120, 175, 225));
    p.fillRect(0, 0, w, h, sky);

    // A parcel with its waybill.
    const QRectF box(28, 58, 84, 62);
    p.setPen(QPen(QColor(110, 70, 30), 1.5));
    p.setBrush(QColor(214, 165, 100));
    p.drawRect(box);
    QPainterPath lid;
    lid.moveTo(box.topLeft());
    // The lid and side are offset 14 px right and 16 px up, drawing the box in oblique view.
    lid.lineTo(box.left() + 14, box.top() - 16);
    lid.lineTo(box.right() + 14, box.top() - 16);
    lid.lineTo(box.topRight());
    lid.closeSubpath();
    p.setBrush(QColor(236, 190, 128));
    p.drawPath(lid);
    QPainterPath side;
    side.moveTo(box.topRight());
    side.lineTo(box.right() + 14, box.top() - 16);
    side.lineTo(box.right() + 14, box.bottom() - 16);
    side.lineTo(box.bottomRight());
    side.closeSubpath();
    p.setBrush(QColor(180, 132, 72));
    p.drawPath(side);
    p.setPen(QPen(QColor(150, 110, 60), 4));
    p.drawLine(QPointF(box.center().x(), box.top()), QPointF(box.center().x(), box.bottom()));

    const QRectF label(40, 76, 40, 30);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    p.drawRect(label);
    p.setPen(QPen(QColor(200, 30, 30), 1.2));
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(label.left() + 5, label.top() + 7 + i * 6),
                   QPointF(label.right() - (i % 2 ? 12 : 5), label.top() + 7 + i * 6));

    // Coins: the money collected on delivery.
    p.setPen(QPen(QColor(150, 110, 0), 1.2));
    for (int i = 0; i < 3; ++i) {
        p.setBrush(QColor(255, 205, 40));
        // Three ellipses stepping 4 px right and 7 px up (y 118, 111, 104), each drawn over the
        // one before.
        p.drawEllipse(QRectF(16 + i * 4, 118 - i * 7, 30, 10));
    }

    p.setPen(Qt::white);
    p.setFont(WindowLook::songFont(17, true));
    p.drawText(QRectF(0, 4, w, 28), Qt::AlignCenter, QStringLiteral("货到付款"));
    p.setFont(WindowLook::songFont(12, true));
    p.drawText(QRectF(0, 132, w, 22), Qt::AlignCenter, QStringLiteral("Quorvel"));
    // The painter is ended before the pixmap is returned.
    p.end();
    return pixmap;
}

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent), ui(new Ui::AboutDialog)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("AboutDialog"));
    WindowLook::apply(this);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, PaleBlue);
    setPalette(pal);
    // Only the close button is offered in the title bar.
    WindowLook::setTitleButtons(this, TitleButtons::Close);

    ui->pictureLabel->setPixmap(picture());
    ui->pictureLabel->setFixedSize(140, 158);
    for (QLabel *l : {ui->titleLabel, ui->versionLabel}) {
        QPalette lp = l->palette();
        lp.setColor(QPalette::WindowText, TitleBlue);
        l->setPalette(lp);
    }
    ui->titleLabel->setFont(WindowLook::songFont(24, true));
    ui->versionLabel->setFont(WindowLook::songFont(19, true));
    // Where the ledger and its backups are kept: the program folder, or the
    // user's own folder when the program's cannot be written.
    ui->dataFolderLabel->setText(QStringLiteral("数据文件夹：%1%2")
                                     .arg(QDir::toNativeSeparators(AppPaths::dataDir()),
                                          AppPaths::usesUserDataDir()
                                              ? QStringLiteral("\n（程序所在的文件夹不能写入，数据保存在用户自己的文件夹中）")
                                              : QString()));
    ui->dataFolderLabel->setMaximumWidth(360);

    // The picture and the frame keep their clicks; the title and the version close
    // the box, as its own background does.
    ui->pictureLabel->setAttribute(Qt::WA_NoMousePropagation);
    ui->titleGroup->setAttribute(Qt::WA_NoMousePropagation);
    ui->titleLabel->installEventFilter(this);
    ui->versionLabel->installEventFilter(this);
}

AboutDialog::~AboutDialog() { delete ui; }

void AboutDialog::showEvent(QShowEvent *event)
{
    // Only shows the program asks for, not a window-system restore, fix the size to the hint and
    // recentre the box.
    if (!event->spontaneous()) {
        setFixedSize(sizeHint());
        WindowLook::centre(this);
    }
    QDialog::showEvent(event);
}

bool AboutDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Only the two labels are watched; every other event goes to the base filter.
    if ((watched == ui->titleLabel || watched == ui->versionLabel) && isLeftRelease(event)) {
        close();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void AboutDialog::mouseReleaseEvent(QMouseEvent *event)
{
    // Other buttons get the default handling.
    if (event->button() == Qt::LeftButton) {
        close();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}
