/*
 * Loads the program's pictures from the resource folder: the icon gathers every bollard-*.png file
 * there, each as one of its sizes, and the toolbar strips load by fixed name.
 */
#include "Artwork.h"

#include <QDir>
#include <QString>

namespace
{

const QString kFolder = QStringLiteral(":/bollard/");

} // namespace

namespace nsArtwork
{

QIcon ProgramIcon()
{
    QIcon icon;
    const QDir folder(kFolder);
    for (const QString& strName : folder.entryList({QStringLiteral("bollard-*.png")}, QDir::Files))
        icon.addFile(folder.filePath(strName));
    return icon;
}

QImage ToolBarStrip()
{
    return QImage(kFolder + QStringLiteral("toolbar.png"));
}

QImage ToolBarStrip2x()
{
    return QImage(kFolder + QStringLiteral("toolbar@2x.png"));
}

} // namespace nsArtwork
