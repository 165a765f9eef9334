/*
 * Provides the status-bar pieces: a scrolling text line, a clock and tile icons. MarqueeLabel
 * keeps its text, ink box and x offset in step: setText replaces line breaks, measures the ink,
 * puts the text just past the right edge and starts or stops the 20 ms timer. step moves the text
 * one pixel left per tick, and paintEvent draws it at that offset. ClockLabel rewrites its text
 * once a second from now(), and glyphIcon paints its tile at 16, 32 and 64 px.
 */
#include "gui/widgets/statuswidgets.h"

#include "gui/widgets/windowlook.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

MarqueeLabel::MarqueeLabel(QWidget *parent) : QWidget(parent)
{
    setFont(WindowLook::songFont(14));
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Qt::red);
    setPalette(p);
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &MarqueeLabel::step);
}

QSize MarqueeLabel::sizeHint() const
{
    // The line's own height: the font's line spacing would not fit a 22 px bar.
    return QSize(100, inkOf(QStringLiteral("货到付款gjpqy")).height() + 1);
}

QSize MarqueeLabel::minimumSizeHint() const { return sizeHint(); }

QRect MarqueeLabel::inkOf(const QString &text) const
{
    return QFontMetrics(font()).tightBoundingRect(text);
}

void MarqueeLabel::setText(const QString &text)
{
    // One line: a line break (typed into myini.ini or set here) shows as a blank.
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|[\\r\\n\\v\\f\\x{2028}\\x{2029}]"));
    // The pattern tries \r\n first, so a CRLF pair becomes one blank rather than two.
    m_text = QString(text).replace(breaks, QStringLiteral(" "));
    m_ink = inkOf(m_text);
    // The text starts just beyond the right edge. An empty text stops the timer, so nothing is
    // stepped or painted.
    m_offset = width();
    if (m_text.isEmpty())
        m_timer.stop();
    else
        m_timer.start();
    update();
}

void MarqueeLabel::step()
{
    const int textWidth = QFontMetrics(font()).horizontalAdvance(m_text);
    // Each tick moves the text one pixel; once the whole text has left on the left, it restarts at
    // the right. With a 300 px label and 200 px of text, offset runs from 300 down to -201, about
    // 10 s per pass.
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
    // The ink of the line, not the font's taller line box, is centred, so
    // nothing of it is cut off at the bottom of the bar.
    const int baseline = (height() - m_ink.height()) / 2 - m_ink.top();
    // Example: on a 22 px bar, with ink 14 px tall and its top 12 px above the baseline (top -12),
    // the baseline is (22-14)/2+12 = 16, so the ink spans 4 to 18.
    painter.drawText(QPoint(m_offset, baseline), m_text);
}

ClockLabel::ClockLabel(QWidget *parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    // The text is filled at once, so the label is not blank for the first second.
    setText(now());
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] { setText(now()); });
    m_timer.start();
}

QString ClockLabel::now()
{
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    const QDateTime t = QDateTime::currentDateTime();
    // The long Chinese date is followed by the time with an unpadded hour, such as 9:05:07.
    return chinese.toString(t.date(), QLocale::LongFormat) + QLatin1Char(' ')
           + t.time().toString(QStringLiteral("H:mm:ss"));
}

QIcon glyphIcon(const QString &glyph, const QColor &tile)
{
    QIcon icon;
    // Three pixmaps go into one icon, and QIcon picks among them by the size asked for; the margin
    // m, the corner radius, the outline and the glyph size all scale with size.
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
