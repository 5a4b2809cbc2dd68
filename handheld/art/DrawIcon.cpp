// Draws Capstan's program icon, run by the build: a ship's capstan on a wooden deck with a rope wound round its
// drum, against the sea, in the sizes the icon theme wants.
//
//   capstan_draw_icon OUTPUT_FOLDER SIZE...
//
// Drawn from shapes on a 64-unit grid, so every size is sharp.

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QString>

#include <cstdio>
#include <utility>

namespace
{

QPen Pen(const QColor& colour, double dWidth)
{
    return QPen(colour, dWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QImage DrawIcon(int nSize)
{
    QImage icon(nSize, nSize, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(nSize / 64.0, nSize / 64.0);

    // The sea behind, in a rounded square.
    QLinearGradient sea(0, 4, 0, 60);
    sea.setColorAt(0, QColor(92, 178, 190));
    sea.setColorAt(1, QColor(24, 92, 110));
    p.setPen(Pen(QColor(14, 60, 72), 1.5));
    p.setBrush(sea);
    p.drawRoundedRect(QRectF(3, 3, 58, 58), 11, 11);

    // The deck: planks along the bottom.
    QPainterPath deck;
    deck.moveTo(3.75, 46);
    deck.lineTo(60.25, 46);
    deck.lineTo(60.25, 50);
    deck.arcTo(QRectF(38.25, 38.25, 22, 22), 0, -90);
    deck.lineTo(14.75, 60.25);
    deck.arcTo(QRectF(3.75, 38.25, 22, 22), 270, -90);
    deck.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(176, 128, 72));
    p.drawPath(deck);
    p.setPen(Pen(QColor(120, 82, 40), 1));
    p.drawLine(QPointF(4, 52.5), QPointF(60, 52.5));
    p.drawLine(QPointF(8, 57.5), QPointF(56, 57.5));

    // The capstan: a foot, a waisted drum and a flat head with the sockets of its bars.
    const QColor iron(44, 48, 54);
    const QColor ironLight(118, 126, 136);
    p.setPen(Pen(QColor(18, 20, 24), 1));
    p.setBrush(iron);
    p.drawRoundedRect(QRectF(17, 42, 30, 6), 2, 2);
    QPainterPath drum;
    drum.moveTo(21, 42);
    drum.cubicTo(25, 34, 25, 26, 22, 19);
    drum.lineTo(42, 19);
    drum.cubicTo(39, 26, 39, 34, 43, 42);
    drum.closeSubpath();
    p.drawPath(drum);
    p.drawEllipse(QRectF(14, 12, 36, 9));
    p.setPen(Qt::NoPen);
    p.setBrush(ironLight);
    p.drawEllipse(QRectF(19, 13.5, 26, 5));
    p.setBrush(iron);
    for (const double x : {24.0, 32.0, 40.0})
        p.drawEllipse(QPointF(x, 16), 1.6, 1.2);

    // Three turns of rope round the waist, and the rope's end running off to the right.
    const QColor rope(236, 204, 148);
    const QColor ropeShade(156, 116, 62);
    for (const auto& [colour, dWidth] : {std::pair{ropeShade, 4.4}, std::pair{rope, 2.6}})
    {
        p.setBrush(Qt::NoBrush);
        p.setPen(Pen(colour, dWidth));
        for (const double y : {26.0, 30.5, 35.0})
            p.drawArc(QRectF(22, y - 3, 20, 6), 180 * 16, 180 * 16);
        QPainterPath end;
        end.moveTo(41.5, 35.5);
        end.cubicTo(50, 38, 55, 34, 60.5, 27);
        p.drawPath(end);
    }
    return icon;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER SIZE...\n", argv[0]);
        return 2;
    }
    const QString strFolder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(strFolder)) return 1;
    for (int i = 2; i < argc; ++i)
    {
        const int nSize = QString::fromLocal8Bit(argv[i]).toInt();
        const QString strPath = strFolder + QStringLiteral("/capstan-%1.png").arg(nSize);
        if (nSize <= 0 || !DrawIcon(nSize).save(strPath, "PNG"))
        {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(strPath));
            return 1;
        }
    }
    return 0;
}
