#include "CopyWatcher.h"

#include <QFileSystemWatcher>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace
{

QtMessageHandler g_pPreviousHandler = nullptr;

void DropRefusedWatchWarnings(QtMsgType type, const QMessageLogContext& context, const QString& strText)
{
    if (strText.contains(QLatin1String("inotify_add_watch"))) return;
    if (g_pPreviousHandler != nullptr)
        g_pPreviousHandler(type, context, strText);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, strText)));
}

// A watch the system refuses (the user's limit reached, shared with every other program) is no news: the slow poll
// looks at the copy instead, and the refusal is not written out either.
void AddWatch(QFileSystemWatcher& watcher, const QString& strPath)
{
    g_pPreviousHandler = qInstallMessageHandler(DropRefusedWatchWarnings);
    static_cast<void>(watcher.addPath(strPath));
    qInstallMessageHandler(g_pPreviousHandler);
    g_pPreviousHandler = nullptr;
}

} // namespace

CCopyWatcher::CCopyWatcher(const TOpenedCopies& copies, std::function<void(COpenedCopy&)> fnChanged)
    : m_copies(copies), m_fnChanged(std::move(fnChanged)), m_pWatcher(new QFileSystemWatcher(this))
{
    connect(m_pWatcher, &QFileSystemWatcher::fileChanged, this, &CCopyWatcher::OnPathChanged);
    connect(m_pWatcher, &QFileSystemWatcher::directoryChanged, this, &CCopyWatcher::OnPathChanged);
    connect(&m_timerPoll, &QTimer::timeout, this, &CCopyWatcher::OnPoll);
}

void CCopyWatcher::StartPolling()
{
    if (!m_timerPoll.isActive()) m_timerPoll.start(kPollInterval);
}

void CCopyWatcher::Watch(const COpenedCopy& copy)
{
    // The copy in use goes to the back; the one least lately in use gives up its watches when there are too many.
    std::erase(m_vWatched, copy.strLocal);
    m_vWatched.push_back(copy.strLocal);
    while (m_vWatched.size() > kMaxWatched)
    {
        const std::string strOldest = m_vWatched.front();
        m_vWatched.erase(m_vWatched.begin());
        if (const auto it = m_copies.find(strOldest); it != m_copies.end()) RemoveWatches(*it->second);
    }
    if (!copy.strWatchFolder.isEmpty() && !m_pWatcher->directories().contains(copy.strWatchFolder))
        AddWatch(*m_pWatcher, copy.strWatchFolder);
    // A save by rename ends the watch on the file that was replaced; it is renewed once the new one is there.
    if (!copy.strWatchFile.isEmpty() && !m_pWatcher->files().contains(copy.strWatchFile) &&
        CFileLook::Of(copy.strLocal, false).fExists)
        AddWatch(*m_pWatcher, copy.strWatchFile);
}

void CCopyWatcher::Unwatch(const COpenedCopy& copy)
{
    std::erase(m_vWatched, copy.strLocal);
    RemoveWatches(copy);
}

void CCopyWatcher::RemoveWatches(const COpenedCopy& copy)
{
    if (!copy.strWatchFile.isEmpty() && m_pWatcher->files().contains(copy.strWatchFile))
        m_pWatcher->removePath(copy.strWatchFile);
    // Another watched copy in the same folder keeps the folder's watch.
    const bool fFolderShared = std::any_of(m_vWatched.begin(), m_vWatched.end(),
                                           [&](const std::string& strKey)
                                           {
                                               const auto it = m_copies.find(strKey);
                                               return strKey != copy.strLocal && it != m_copies.end() &&
                                                      it->second->strWatchFolder == copy.strWatchFolder;
                                           });
    if (!fFolderShared && !copy.strWatchFolder.isEmpty() && m_pWatcher->directories().contains(copy.strWatchFolder))
        m_pWatcher->removePath(copy.strWatchFolder);
}

std::size_t CCopyWatcher::WatchedPaths() const
{
    return static_cast<std::size_t>(m_pWatcher->files().size() + m_pWatcher->directories().size());
}

void CCopyWatcher::OnPathChanged(const QString& strPath)
{
    for (const auto& [strKey, pCopy] : m_copies)
    {
        if (strPath == pCopy->strWatchFile || strPath == pCopy->strWatchFolder) m_fnChanged(*pCopy);
    }
}

void CCopyWatcher::OnPoll()
{
    for (const auto& [strKey, pCopy] : m_copies)
    {
        if (!pCopy->fChanged && !CFileLook::Of(pCopy->strLocal, false).SameStat(pCopy->seen)) m_fnChanged(*pCopy);
    }
}
