/*
 * Status-bar widgets and an icon maker. MarqueeLabel scrolls red text right to left on a 20 ms
 * timer. ClockLabel shows the date in Chinese long format and the time, refreshed every second.
 * glyphIcon draws a white character on a rounded, shaded tile at 16, 32 and 64 pixels.
 */
#include "widgets/statuswidgets.h"

#include "widgets/windowlook.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

MarqueeLabel::MarqueeLabel(QWidget *parent) : QWidget(parent)
{
    setFont(WindowLook::songFont(14));
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Qt::red);
    setPalette(p);
    setMinimumHeight(QFontMetrics(font()).height() + 2);
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &MarqueeLabel::step);
}

// Each new text starts at the right edge. Empty text stops the timer, so step no longer runs.
void MarqueeLabel::setText(const QString &text)
{
    m_text = text;
    m_offset = width();
    if (m_text.isEmpty())
        m_timer.stop();
    else
        m_timer.start();
    update();
}

// Moves one pixel left per tick, which is 50 px a second at 20 ms. Once the text's right end
// passes the left edge, it starts again at the right edge. Example: width 200 and text 80 px wide
// go from 200 down to -81, then back to 200.
void MarqueeLabel::step()
{
    const int textWidth = QFontMetrics(font()).horizontalAdvance(m_text);
    if (--m_offset < -textWidth)
        m_offset = width();
    update();
}

void MarqueeLabel::paintEvent(QPaintEvent *)
{
    if (m_text.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect r = rect();
    // The rectangle starts at m_offset, so a negative offset draws the text partly past the left
    // edge.
    painter.drawText(QRect(m_offset, 0, QFontMetrics(font()).horizontalAdvance(m_text) + 4, r.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

ClockLabel::ClockLabel(QWidget *parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setText(now());
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] { setText(now()); });
    m_timer.start();
}

QString ClockLabel::now()
{
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    const QDateTime t = QDateTime::currentDateTime();
    // The hour has no leading zero, for example 9:05:07.
    return chinese.toString(t.date(), QLocale::LongFormat) + QLatin1Char(' ')
           + t.time().toString(QStringLiteral("H:mm:ss"));
}

QIcon glyphIcon(const QString &glyph, const QColor &tile)
{
    QIcon icon;
    // The margin m scales with the size (1 px at 16), the corner radius is size/5 and the glyph
    // font is 62% of the size.
    for (int size : {16, 32, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const qreal m = size / 16.0;
        path.addRoundedRect(QRectF(m, m, size - 2 * m, size - 2 * m), size / 5.0, size / 5.0);
        QLinearGradient g(0, 0, 0, size);
        g.setColorAt(0, tile.lighter(135));
        g.setColorAt(1, tile.darker(115));
        p.fillPath(path, g);
        p.setPen(QPen(tile.darker(160), m * 0.8));
        p.drawPath(path);
        QFont f = WindowLook::songFont(int(size * 0.62), true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, glyph);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}
