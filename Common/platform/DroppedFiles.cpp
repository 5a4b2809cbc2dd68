#include "DroppedFiles.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace nsDropped
{

namespace
{

QList<QUrl> Urls(const QMimeData& data)
{
    if (data.hasUrls()) return data.urls();
    QList<QUrl> urls;
    const QString strFormat = QString::fromLatin1(kGnomeCopiedFiles);
    if (!data.hasFormat(strFormat)) return urls;
    const QList<QByteArray> vLines = data.data(strFormat).split('\n');
    // The first line says copy or cut; either way we only read the files.
    for (qsizetype n = 1; n < vLines.size(); ++n)
    {
        const QByteArray line = vLines[n].trimmed();
        if (!line.isEmpty()) urls.append(QUrl::fromEncoded(line));
    }
    return urls;
}

} // namespace

bool HoldsLocalFiles(const QMimeData* pData)
{
    if (pData == nullptr || pData->hasFormat(QString::fromLatin1(kPrivateMarker))) return false;
    if (!pData->hasUrls() && !pData->hasFormat(QString::fromLatin1(kGnomeCopiedFiles))) return false;
    const QList<QUrl> urls = Urls(*pData);
    return !urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

bool ClipboardHoldsLocalFiles()
{
    const QClipboard* pClipboard = QGuiApplication::clipboard();
    return pClipboard != nullptr && HoldsLocalFiles(pClipboard->mimeData());
}

QList<QByteArray> LocalPaths(const QMimeData& data)
{
    QList<QByteArray> vPaths;
    if (data.hasFormat(QString::fromLatin1(kPrivateMarker))) return vPaths;
    for (const QUrl& url : Urls(data))
    {
        // The path's own bytes: a name that is not UTF-8 must still name the same file.
        if (url.isLocalFile()) vPaths.append(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
    }
    return vPaths;
}

} // namespace nsDropped
