#include "Artwork.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QString>

namespace
{

const QString kFolder = QStringLiteral(":/capstan/");
// The strips hold squares of this many pixels (twice as many in the double-size strip).
constexpr int kExtent = 32;

// Square nIndex of a strip whose first pixel gives the colour that is drawn transparent.
QPixmap Cut(const QImage& strip, int nIndex, int nExtent)
{
    if (strip.isNull() || (nIndex + 1) * nExtent > strip.width()) return {};
    QImage picture = strip.copy(nIndex * nExtent, 0, nExtent, nExtent).convertToFormat(QImage::Format_ARGB32);
    const QRgb key = strip.pixel(0, 0);
    for (int y = 0; y < picture.height(); ++y)
    {
        auto* pLine = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
        {
            if (qRgb(qRed(pLine[x]), qGreen(pLine[x]), qBlue(pLine[x])) == (key | 0xFF000000u)) pLine[x] = 0;
        }
    }
    return QPixmap::fromImage(picture);
}

} // namespace

namespace nsArtwork
{

QIcon ProgramIcon()
{
    QIcon icon;
    const QDir folder(kFolder);
    for (const QString& strName : folder.entryList({QStringLiteral("capstan-*.png")}, QDir::Files))
        icon.addFile(folder.filePath(strName));
    return icon;
}

QIcon Picture(EPicture picture)
{
    static const QImage strip(kFolder + QStringLiteral("toolbar.png"));
    static const QImage strip2x(kFolder + QStringLiteral("toolbar@2x.png"));
    const int nIndex = static_cast<int>(picture);
    QIcon icon;
    for (const QPixmap& pixmap : {Cut(strip, nIndex, kExtent), Cut(strip2x, nIndex, 2 * kExtent)})
    {
        if (!pixmap.isNull()) icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace nsArtwork
