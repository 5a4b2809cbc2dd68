// Draws Bollard's pictures, run by the build: the toolbar strip (twelve 32 x 32 pictograms on the light grey
// that the toolbar makes transparent, and the same strip at twice the size for high-density screens) and the
// program icon in the sizes the icon theme wants.
//
//   bollard_draw_art OUTPUT_FOLDER SIZE...
//
// Everything is drawn from shapes on a 32-unit grid (the icon on a 64-unit grid), so every size is sharp.

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QString>

#include <array>
#include <cstdio>
#include <functional>

namespace
{

// The strip's background, which the toolbar keys out: no picture may use it.
const QColor kKey(192, 192, 192);

const QColor kOutline(46, 52, 54);
const QColor kPaper(255, 255, 255);
const QColor kLines(136, 138, 133);
const QColor kBlue(52, 101, 164);
const QColor kLightBlue(114, 159, 207);
const QColor kGreen(78, 154, 6);
const QColor kDarkGreen(58, 110, 4);
const QColor kRed(204, 0, 0);
const QColor kYellow(237, 212, 0);
const QColor kDarkYellow(196, 160, 0);
const QColor kBrown(143, 89, 2);
const QColor kMetal(186, 189, 182);

QPen Pen(const QColor& colour, double dWidth)
{
    return QPen(colour, dWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A sheet of paper with a few lines of text.
void Sheet(QPainter& p, const QRectF& rc)
{
    p.setPen(Pen(kOutline, 1.2));
    p.setBrush(kPaper);
    p.drawRect(rc);
    p.setPen(Pen(kLines, 1.4));
    for (double y = rc.top() + 4; y < rc.bottom() - 2.5; y += 3.5)
        p.drawLine(QPointF(rc.left() + 3, y), QPointF(rc.right() - 3, y));
}

// One link of a chain, centred on c, lying at 45 degrees.
void ChainLink(QPainter& p, QPointF c, double dLength, double dWidth)
{
    p.save();
    p.translate(c);
    p.rotate(-45);
    const QRectF rc(-dLength / 2, -dWidth / 2, dLength, dWidth);
    p.setBrush(Qt::NoBrush);
    p.setPen(Pen(kOutline, 5));
    p.drawRoundedRect(rc, dWidth / 2, dWidth / 2);
    p.setPen(Pen(kGreen, 2.6));
    p.drawRoundedRect(rc, dWidth / 2, dWidth / 2);
    p.restore();
}

void DrawConnect(QPainter& p)
{
    ChainLink(p, QPointF(11.5, 20.5), 18, 9);
    ChainLink(p, QPointF(20.5, 11.5), 18, 9);
}

void DrawDisconnect(QPainter& p)
{
    // The same chain, its links apart and a red spark between them.
    ChainLink(p, QPointF(10, 22), 11, 7);
    ChainLink(p, QPointF(22, 10), 11, 7);
    p.setPen(Pen(kRed, 2.2));
    p.drawLine(QPointF(11.5, 11.5), QPointF(14.5, 14.5));
    p.drawLine(QPointF(17.5, 17.5), QPointF(20.5, 20.5));
    p.drawLine(QPointF(9.5, 16), QPointF(13, 16));
    p.drawLine(QPointF(19, 16), QPointF(22.5, 16));
}

void DrawCopy(QPainter& p)
{
    Sheet(p, QRectF(4.5, 3.5, 15, 19));
    Sheet(p, QRectF(12.5, 9.5, 15, 19));
}

void DrawPaste(QPainter& p)
{
    p.setPen(Pen(kOutline, 1.2));
    p.setBrush(kBrown);
    p.drawRoundedRect(QRectF(5.5, 5.5, 21, 24), 2, 2);
    Sheet(p, QRectF(9.5, 10.5, 13, 16));
    p.setPen(Pen(kOutline, 1.2));
    p.setBrush(kMetal);
    p.drawRoundedRect(QRectF(11.5, 2.5, 9, 6), 1.5, 1.5);
}

void Folder(QPainter& p)
{
    QPainterPath back;
    back.moveTo(3.5, 8.5);
    back.lineTo(11.5, 8.5);
    back.lineTo(14, 11);
    back.lineTo(27.5, 11);
    back.lineTo(27.5, 26.5);
    back.lineTo(3.5, 26.5);
    back.closeSubpath();
    p.setPen(Pen(kOutline, 1.2));
    p.setBrush(kDarkYellow);
    p.drawPath(back);
    p.setBrush(kYellow);
    p.drawRect(QRectF(3.5, 14.5, 24, 12));
}

void DrawNewFolder(QPainter& p)
{
    Folder(p);
    // A green plus at the lower right.
    p.setPen(Pen(kOutline, 6.5));
    p.drawLine(QPointF(24, 19), QPointF(24, 29));
    p.drawLine(QPointF(19, 24), QPointF(29, 24));
    p.setPen(Pen(kGreen, 3.5));
    p.drawLine(QPointF(24, 19), QPointF(24, 29));
    p.drawLine(QPointF(19, 24), QPointF(29, 24));
}

void DrawRename(QPainter& p)
{
    // A text field with part of its text selected and the text cursor after it.
    p.setPen(Pen(kOutline, 1.2));
    p.setBrush(kPaper);
    p.drawRect(QRectF(2.5, 9.5, 27, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(kLightBlue);
    p.drawRect(QRectF(5, 12.5, 13, 7));
    p.setPen(Pen(kBlue, 1.6));
    p.drawLine(QPointF(6.5, 16), QPointF(16.5, 16));
    p.setPen(Pen(kOutline, 1.6));
    p.drawLine(QPointF(22, 6.5), QPointF(22, 25.5));
    p.drawLine(QPointF(19.5, 6.5), QPointF(24.5, 6.5));
    p.drawLine(QPointF(19.5, 25.5), QPointF(24.5, 25.5));
}

void DrawDelete(QPainter& p)
{
    for (const auto& [colour, dWidth] : {std::pair{kOutline, 8.0}, std::pair{kRed, 5.0}})
    {
        p.setPen(Pen(colour, dWidth));
        p.drawLine(QPointF(8, 8), QPointF(24, 24));
        p.drawLine(QPointF(24, 8), QPointF(8, 24));
    }
}

void DrawProperties(QPainter& p)
{
    // A card with a list of ticked settings.
    p.setPen(Pen(kOutline, 1.2));
    p.setBrush(kPaper);
    p.drawRect(QRectF(4.5, 3.5, 23, 25));
    for (int n = 0; n < 3; ++n)
    {
        const double y = 7.5 + n * 7;
        p.setPen(Pen(kOutline, 1));
        p.setBrush(n == 1 ? kPaper : kBlue);
        p.drawRect(QRectF(7.5, y, 5, 5));
        p.setPen(Pen(kLines, 1.6));
        p.drawLine(QPointF(15.5, y + 2.5), QPointF(24.5, y + 2.5));
    }
}

void DrawChmod(QPainter& p)
{
    // A padlock.
    p.setBrush(Qt::NoBrush);
    p.setPen(Pen(kOutline, 5));
    p.drawArc(QRectF(9.5, 3.5, 13, 16), 0, 180 * 16);
    p.drawLine(QPointF(9.5, 11.5), QPointF(9.5, 15));
    p.drawLine(QPointF(22.5, 11.5), QPointF(22.5, 15));
    p.setPen(Pen(kMetal, 2.4));
    p.drawArc(QRectF(9.5, 3.5, 13, 16), 0, 180 * 16);
    p.drawLine(QPointF(9.5, 11.5), QPointF(9.5, 15));
    p.drawLine(QPointF(22.5, 11.5), QPointF(22.5, 15));
    p.setPen(Pen(kOutline, 1.2));
    p.setBrush(kYellow);
    p.drawRoundedRect(QRectF(5.5, 14.5, 21, 15), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(kOutline);
    p.drawEllipse(QPointF(16, 20), 2.2, 2.2);
    p.drawRect(QRectF(15, 20, 2, 5.5));
}

void DrawFind(QPainter& p)
{
    p.setPen(Pen(kOutline, 6));
    p.drawLine(QPointF(19.5, 19.5), QPointF(27, 27));
    p.setPen(Pen(kBrown, 3.4));
    p.drawLine(QPointF(20.5, 20.5), QPointF(27, 27));
    p.setPen(Pen(kOutline, 3));
    p.setBrush(kLightBlue);
    p.drawEllipse(QPointF(13, 13), 8.5, 8.5);
    p.setPen(Pen(kPaper, 1.6));
    p.drawArc(QRectF(8, 8, 10, 10), 100 * 16, 70 * 16);
}

void DrawFilter(QPainter& p)
{
    // A funnel.
    QPainterPath funnel;
    funnel.moveTo(3.5, 5.5);
    funnel.lineTo(28.5, 5.5);
    funnel.lineTo(18.5, 17);
    funnel.lineTo(18.5, 26);
    funnel.lineTo(13.5, 29);
    funnel.lineTo(13.5, 17);
    funnel.closeSubpath();
    p.setPen(Pen(kOutline, 1.4));
    p.setBrush(kLightBlue);
    p.drawPath(funnel);
    p.setPen(Pen(kBlue, 2));
    p.drawLine(QPointF(7, 8), QPointF(25, 8));
}

void DrawAbout(QPainter& p)
{
    p.setPen(Pen(kOutline, 1.2));
    p.setBrush(kBlue);
    p.drawEllipse(QPointF(16, 16), 13, 13);
    p.setPen(Qt::NoPen);
    p.setBrush(kPaper);
    p.drawEllipse(QPointF(16, 9.5), 2.4, 2.4);
    p.drawRoundedRect(QRectF(14, 13.5, 4, 11.5), 1, 1);
}

// In the order of the toolbar's buttons.
const std::array<std::function<void(QPainter&)>, 12> kPictures = {
    DrawConnect, DrawDisconnect, DrawCopy,  DrawPaste, DrawNewFolder, DrawRename,
    DrawDelete,  DrawProperties, DrawChmod, DrawFind,  DrawFilter,    DrawAbout,
};

// The strip at nScale times 32 pixels a picture. Each picture is drawn smooth on a transparent square, then put
// on the key colour with hard edges: a half-covered edge pixel blended with the grey would leave a grey fringe
// once the grey is made transparent.
QImage DrawStrip(int nScale)
{
    const int nExtent = 32 * nScale;
    QImage strip(nExtent * static_cast<int>(kPictures.size()), nExtent, QImage::Format_RGB888);
    strip.fill(kKey);
    for (std::size_t i = 0; i < kPictures.size(); ++i)
    {
        QImage picture(nExtent, nExtent, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        {
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(nScale, nScale);
            kPictures[i](painter);
        }
        for (int y = 0; y < nExtent; ++y)
        {
            for (int x = 0; x < nExtent; ++x)
            {
                const QColor colour = picture.pixelColor(x, y);
                if (colour.alpha() < 128) continue;
                QColor opaque(colour.red(), colour.green(), colour.blue());
                if (opaque == kKey) opaque.setRed(kKey.red() + 1);
                strip.setPixelColor(static_cast<int>(i) * nExtent + x, y, opaque);
            }
        }
    }
    return strip;
}

// The program icon on a 64-unit grid: a mooring bollard on a quay, a rope round it, against the sea.
QImage DrawIcon(int nSize)
{
    QImage icon(nSize, nSize, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(nSize / 64.0, nSize / 64.0);

    QLinearGradient sea(0, 4, 0, 60);
    sea.setColorAt(0, QColor(80, 150, 215));
    sea.setColorAt(1, QColor(22, 70, 128));
    p.setPen(Pen(QColor(16, 50, 96), 1.5));
    p.setBrush(sea);
    p.drawRoundedRect(QRectF(3, 3, 58, 58), 11, 11);

    // The quay along the bottom.
    QPainterPath quay;
    quay.moveTo(3.75, 44);
    quay.lineTo(60.25, 44);
    quay.lineTo(60.25, 50);
    quay.arcTo(QRectF(38.25, 38.25, 22, 22), 0, -90);
    quay.lineTo(14.75, 60.25);
    quay.arcTo(QRectF(3.75, 38.25, 22, 22), 270, -90);
    quay.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(168, 164, 156));
    p.drawPath(quay);
    p.setBrush(QColor(120, 116, 110));
    p.drawRect(QRectF(3.75, 44, 56.5, 2.5));

    // The bollard: foot, post and head.
    const QColor iron(40, 42, 46);
    p.setPen(Pen(QColor(20, 20, 22), 1));
    p.setBrush(iron);
    p.drawRoundedRect(QRectF(19, 40, 26, 6), 2, 2);
    p.drawRect(QRectF(24, 24, 16, 17));
    p.drawRoundedRect(QRectF(18, 16, 28, 9), 4.5, 4.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(110, 114, 120));
    p.drawRoundedRect(QRectF(21, 17.5, 10, 3), 1.5, 1.5);

    // The rope: a turn round the post, then away to a ship off to the right.
    const QColor rope(230, 196, 140);
    const QColor ropeShade(150, 112, 60);
    QPainterPath line;
    line.moveTo(41, 31);
    line.cubicTo(49, 35, 55, 31, 60.5, 22);
    for (const auto& [colour, dWidth] : {std::pair{ropeShade, 5.5}, std::pair{rope, 3.5}})
    {
        p.setBrush(Qt::NoBrush);
        p.setPen(Pen(colour, dWidth));
        p.drawPath(line);
        p.drawArc(QRectF(20, 27, 24, 8), 180 * 16, 180 * 16);
    }
    return icon;
}

bool Save(const QImage& image, const QString& strPath)
{
    if (image.save(strPath, "PNG")) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(strPath));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER SIZE...\n", argv[0]);
        return 2;
    }
    const QString strFolder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(strFolder)) return 1;
    bool fOk = Save(DrawStrip(1), strFolder + "/toolbar.png") && Save(DrawStrip(2), strFolder + "/toolbar@2x.png");
    for (int i = 2; i < argc && fOk; ++i)
    {
        const int nSize = QString::fromLocal8Bit(argv[i]).toInt();
        fOk = nSize > 0 && Save(DrawIcon(nSize), strFolder + QStringLiteral("/bollard-%1.png").arg(nSize));
    }
    return fOk ? 0 : 1;
}
