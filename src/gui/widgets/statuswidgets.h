#pragma once
#include <QIcon>
#include <QLabel>
#include <QTimer>
#include <QWidget>

// A line of text scrolling from right to left, one step every 20 ms; line
// breaks in the text show as blanks.
class MarqueeLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    explicit MarqueeLabel(QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    int offset() const { return m_offset; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void step();
    QRect inkOf(const QString &text) const;
    QString m_text;
    QRect m_ink;  // where the text's ink lies about its baseline
    int m_offset = 0;
    QTimer m_timer;
};

// The current date and time in the Chinese long formats, kept current by itself.
class ClockLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClockLabel(QWidget *parent = nullptr);
    static QString now();

private:
    QTimer m_timer;
};

// A 32x32 icon: the glyph on a rounded tile of the given colour.
QIcon glyphIcon(const QString &glyph, const QColor &tile);
