// Draws the program's pictures into resources/:
//   icons/quorvelpelorin-N.png  the program's icon (a parcel with its waybill and the
//                               coins collected on delivery) at N = 16 ... 256 pixels
//   pictures/background.png     the built-in background, 1024 x 768, whose right edge
//                               continues into its left and its bottom into its top, so
//                               that the main window can repeat it without seams
//
// Build and run (the pictures are committed; run this only to change them):
//   cmake --build build --target make_pictures
//   QT_QPA_PLATFORM=offscreen build/make_pictures resources

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>

namespace {

// The icon is drawn on a 64-unit square scaled to its size; the smallest sizes
// leave out what would only blur (the waybill's lines, the strap, the third coin).
QImage icon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal k = size / 64.0;
    p.scale(k, k);
    const bool small = size < 32;
    const auto pen = [k](const QColor &c, qreal pixels) { return QPen(c, pixels / k); };

    // A tile in the about box's sky blue.
    QLinearGradient sky(0, 0, 0, 64);
    sky.setColorAt(0, QColor(30, 80, 150));
    sky.setColorAt(1, QColor(120, 175, 225));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRoundedRect(QRectF(1, 1, 62, 62), 10, 10);

    // The parcel: front, lid and side.
    const QRectF box(small ? 9 : 10, 27, small ? 36 : 34, 27);
    const qreal depth = small ? 9 : 10;
    const QColor outline(110, 70, 30);
    p.setPen(pen(outline, small ? 1 : qMax(1.0, size / 48.0)));
    p.setBrush(QColor(214, 165, 100));
    p.drawRect(box);
    QPainterPath lid;
    lid.moveTo(box.topLeft());
    lid.lineTo(box.left() + depth, box.top() - depth);
    lid.lineTo(box.right() + depth, box.top() - depth);
    lid.lineTo(box.topRight());
    lid.closeSubpath();
    p.setBrush(QColor(236, 190, 128));
    p.drawPath(lid);
    QPainterPath side;
    side.moveTo(box.topRight());
    side.lineTo(box.right() + depth, box.top() - depth);
    side.lineTo(box.right() + depth, box.bottom() - depth);
    side.lineTo(box.bottomRight());
    side.closeSubpath();
    p.setBrush(QColor(180, 132, 72));
    p.drawPath(side);
    if (!small) {
        p.setPen(pen(QColor(150, 110, 60), qMax(1.0, size / 24.0)));
        const qreal strap = box.left() + box.width() * 0.72;
        p.drawLine(QPointF(strap, box.top()), QPointF(strap, box.bottom()));
    }

    // The waybill on its front.
    const QRectF label(box.left() + 4, box.top() + 4, box.width() * 0.5, box.height() * 0.52);
    p.setPen(pen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    p.drawRect(label);
    if (!small) {
        p.setPen(pen(QColor(200, 30, 30), qMax(1.0, size / 64.0)));
        const int lines = size >= 64 ? 4 : 2;
        for (int i = 0; i < lines; ++i) {
            const qreal y = label.top() + label.height() * (i + 1) / (lines + 1);
            p.drawLine(QPointF(label.left() + 2.5, y),
                       QPointF(label.right() - (i % 2 ? 6 : 2.5), y));
        }
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 30, 30));
        p.drawRect(QRectF(label.left() + 3, label.center().y() - 1.5, label.width() - 6, 3));
    }

    // Coins stacked in front of it: the money collected on delivery.
    p.setPen(pen(QColor(150, 110, 0), small ? 1 : qMax(1.0, size / 48.0)));
    const int coins = small ? 2 : 3;
    const qreal coinW = small ? 26 : 24, coinH = small ? 10 : 8;
    for (int i = 0; i < coins; ++i) {
        const QRectF coin(34, 52 - i * (coinH * 0.62), coinW, coinH);
        p.setBrush(QColor(255, 205, 40));
        p.drawEllipse(coin);
    }
    if (!small) {
        const QRectF top(34, 52 - (coins - 1) * (coinH * 0.62), coinW, coinH);
        p.setPen(pen(QColor(200, 150, 0), qMax(1.0, size / 64.0)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(top.adjusted(coinW * 0.22, coinH * 0.22, -coinW * 0.22, -coinH * 0.22));
    }
    p.end();
    return image;
}

// Soft diagonal bands over a cream-to-tan shading. Every term is periodic in 1024
// across and 768 down (whole numbers of waves), so the picture wraps at its edges.
QImage background()
{
    const int w = 1024, h = 768;
    QImage image(w, h, QImage::Format_RGB32);
    const QColor light(250, 232, 200), dark(220, 186, 136);
    // Darkest at two thirds of the height, back to the light top at the bottom edge;
    // the turns are flat, so the shading has no kink.
    const auto shade = [](qreal t) {
        const qreal darkest = 0.66;
        const qreal u = t < darkest ? 0.5 * t / darkest : 0.5 + 0.5 * (t - darkest) / (1 - darkest);
        return (1 - qCos(2 * M_PI * u)) / 2;
    };
    for (int y = 0; y < h; ++y) {
        const qreal t = qreal(y) / h;
        const qreal s = shade(t);
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const qreal across = qreal(x) / w;
            // Bands rising to the right, four across and three down, fading in and out
            // three times down the picture, with a finer band beside them.
            const qreal band = qSin(2 * M_PI * (4 * across + 3 * t))
                               * (0.65 + 0.35 * qCos(2 * M_PI * 3 * t))
                               + 0.35 * qSin(2 * M_PI * (8 * across + 5 * t) + 1.0);
            const auto mix = [&](int a, int b, qreal bandDepth) {
                return qBound(0, qRound(a + (b - a) * s - band * bandDepth), 255);
            };
            line[x] = qRgb(mix(light.red(), dark.red(), 3.0), mix(light.green(), dark.green(), 4.0),
                           mix(light.blue(), dark.blue(), 5.0));
        }
    }
    return image;
}

bool save(const QImage &image, const QString &path)
{
    if (image.save(path, "PNG"))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures RESOURCES_FOLDER\n");
        return 2;
    }
    const QDir resources(QString::fromLocal8Bit(argv[1]));
    resources.mkpath(QStringLiteral("icons"));
    resources.mkpath(QStringLiteral("pictures"));
    bool ok = true;
    for (int size : {16, 32, 48, 64, 128, 256})
        ok &= save(icon(size), resources.filePath(QStringLiteral("icons/quorvelpelorin-%1.png").arg(size)));
    ok &= save(background(), resources.filePath(QStringLiteral("pictures/background.png")));
    return ok ? 0 : 1;
}
