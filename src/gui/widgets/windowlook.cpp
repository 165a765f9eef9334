/*
 * Holds the shared window look: a background colour, two CJK font choices with fallbacks, and
 * helpers that colour, centre, size and set title buttons on windows. setTitleButtons pairs new
 * window flags with a FixedSizeOnShow filter, so a dialog is locked to its laid-out size each time
 * it appears. The colour helpers convert between QColor and an integer with red in the low byte.
 * closeChild and minimiseAndCloseInFrame act on the QMdiSubWindow frame when a widget has one.
 */
#include "gui/widgets/windowlook.h"

#include <QMdiSubWindow>

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// Fixes a window's size each time it is shown, once its layout has set it.
class FixedSizeOnShow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            auto *window = static_cast<QWidget *>(watched);
            // The current size is grown to at least the minimum size hint before it is fixed, so a
            // window shown smaller than its layout needs is not locked too small. The event is
            // passed on unchanged.
            window->setFixedSize(window->size().expandedTo(window->minimumSizeHint()));
        }
        return QObject::eventFilter(watched, event);
    }
};

}

namespace WindowLook {

const QColor Background(240, 202, 166);

QFont songFont(int pixelSize, bool bold)
{
    QFont f;
    // Qt tries the families in order, so the first installed one is used.
    f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                   QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei")});
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

QFont xingkaiFont(int pixelSize)
{
    QFont f;
    f.setFamilies({QStringLiteral("华文行楷"), QStringLiteral("STXingkai"), QStringLiteral("楷体"),
                   QStringLiteral("KaiTi"), QStringLiteral("AR PL UKai CN"),
                   QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});
    f.setPixelSize(pixelSize);
    return f;
}

void apply(QWidget *window)
{
    QPalette p = window->palette();
    p.setColor(QPalette::Window, Background);
    window->setPalette(p);
    window->setAutoFillBackground(true);
    window->setFont(songFont());
}

bool colourFromNumber(const QString &text, QColor *colour)
{
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok);
    if (!ok || n < 0 || n > 0xFFFFFF)
        return false;
    *colour = QColor(int(n & 0xFF), int((n >> 8) & 0xFF), int((n >> 16) & 0xFF));
    return true;
}

QString numberFromColour(const QColor &c)
{
    // This is the inverse of colourFromNumber: Background RGB(240, 202, 166) gives 240 + 202·256 +
    // 166·65536 = 10930928.
    return QString::number(c.red() | (c.green() << 8) | (c.blue() << 16));
}

void centre(QWidget *window)
{
    // A window not yet placed on a screen falls back to the primary screen; with no screen at all,
    // nothing moves.
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    // The frame, title bar included, is centred in the available area, which leaves out task bars.
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}

void setTitleButtons(QWidget *dialog, TitleButtons buttons)
{
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                            | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (buttons == TitleButtons::MinimiseClose)
        flags |= Qt::WindowMinimizeButtonHint;
    dialog->setWindowFlags(flags);
    const QString filterName = QStringLiteral("fixedSizeOnShow");
    // The filter is found by name among the dialog's direct children, so a second call changes the
    // flags without adding a second filter. The dialog owns the filter.
    if (!dialog->findChild<QObject *>(filterName, Qt::FindDirectChildrenOnly)) {
        auto *filter = new FixedSizeOnShow(dialog);
        filter->setObjectName(filterName);
        dialog->installEventFilter(filter);
    }
}

void keepLegibleWhenDisabled(QWidget *widget)
{
    QPalette p = widget->palette();
    // The disabled text roles take the Active colours, so the widget still cannot be used, but its
    // text is not greyed.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, p.color(QPalette::Active, role));
    widget->setPalette(p);
}

void closeChild(QWidget *content)
{
    if (auto frame = qobject_cast<QMdiSubWindow *>(content->parentWidget()))
        frame->close();
    else
        content->close();
}

void minimiseAndCloseInFrame(QWidget *content)
{
    // This does nothing while the widget is not inside a QMdiSubWindow. The flags leave out the
    // maximise button.
    if (auto frame = qobject_cast<QMdiSubWindow *>(content->parentWidget()))
        frame->setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                              | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
}

}
