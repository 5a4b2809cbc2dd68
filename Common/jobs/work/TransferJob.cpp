#include "TransferJob.h"

#include "FolderWalk.h"
#include "LocalFile.h"
#include "LocalFolder.h"
#include "LocalPath.h"

#include "ftp/TextHelpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cwchar>
#include <vector>

namespace
{

bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && wcscasecmp(a.c_str(), b.c_str()) == 0;
}

// The folder part of a relative path ("a/b" of "a/b/c.txt"), empty for a plain name.
std::wstring RelativeFolder(const std::wstring& strRelative)
{
    const size_t nSlash = strRelative.rfind(L'/');
    return nSlash == std::wstring::npos ? std::wstring() : strRelative.substr(0, nSlash);
}

// The destination and then every folder from it down to strRelativeFolder, each as fnJoin builds it.
template <class TJoin>
std::vector<std::wstring> FolderLevels(const std::wstring& strDestination, const std::wstring& strRelativeFolder,
                                       TJoin fnJoin)
{
    std::vector<std::wstring> vLevels{strDestination};
    size_t nStart = 0;
    while (nStart < strRelativeFolder.size())
    {
        size_t nEnd = strRelativeFolder.find(L'/', nStart);
        if (nEnd == std::wstring::npos) nEnd = strRelativeFolder.size();
        vLevels.push_back(fnJoin(strDestination, strRelativeFolder.substr(0, nEnd)));
        nStart = nEnd + 1;
    }
    return vLevels;
}

} // namespace

CTransferJob::CTransferJob(int nKind, std::unique_ptr<CTransferList> pList, std::wstring strDestination, IJobHost& host,
                           const CEvent& stop)
    : m_nKind(nKind), m_pList(std::move(pList)), m_strDestination(std::move(strDestination)), m_host(host), m_stop(stop)
{
}

void CTransferJob::Run()
{
    const bool fDelete = m_nKind == JOB_DELETE_REMOTE || m_nKind == JOB_DELETE_LOCAL;
    if (fDelete && StopRequested())
    {
        // The dialog is already closing and waits for nothing but the end of this thread.
        m_pList.reset();
        return;
    }
    if (!m_pList || !IsKnownJobKind(m_nKind) || !Prepare())
    {
        m_pList.reset();
        m_host.End(false);
        return;
    }
    switch (m_nKind)
    {
    case JOB_UPLOAD:
        Upload();
        break;
    case JOB_DOWNLOAD:
        Download();
        break;
    default:
        Delete();
        break;
    }
    m_pList->Clear();
    m_pList.reset();
    m_host.End(true);
}

// ---- preparation ----

bool CTransferJob::Prepare()
{
    // The caller's items: only these are asked about, and only these come before the walk's.
    const std::size_t nCallerItems = m_pList->Size();
    CWalkOptions walk;
    walk.fnStop = [this] { return StopRequested(); };
    switch (m_nKind)
    {
    case JOB_UPLOAD:
        if (!AskAboutUploadNames(nCallerItems)) return false;
        ExpandLocalFolders(*m_pList, walk);
        ReportLeftOut();
        m_host.SetRange(m_pList->GetFileBytes());
        break;
    case JOB_DOWNLOAD:
        LeaveOutUnsafeCallerItems(nCallerItems);
        if (!AskAboutDownloadNames(nCallerItems)) return false;
        ExpandServerFolders(*m_pList, walk);
        ReportLeftOut();
        m_host.SetRange(m_pList->GetFileBytes());
        break;
    case JOB_DELETE_REMOTE:
        walk.fFollowLinks = false;
        ExpandServerFolders(*m_pList, walk);
        ReportLeftOut();
        m_host.SetRange(m_pList->GetItemCount());
        break;
    case JOB_DELETE_LOCAL:
        walk.fFollowLinks = false;
        ExpandLocalFolders(*m_pList, walk);
        ReportLeftOut();
        m_host.SetRange(m_pList->GetItemCount());
        break;
    default:
        return false;
    }
    return true;
}

bool CTransferJob::AskAboutUploadNames(std::size_t nCallerItems)
{
    CServerAccess* pServer = m_pList->GetServer();
    nsFTP::TFileStatusSequence vEntries;
    if (pServer == nullptr || !pServer->ListFolder(m_strDestination, vEntries)) return true;
    for (const auto& pStatus : vEntries)
    {
        for (std::size_t n = 0; n < nCallerItems; ++n)
        {
            const CTransferItem& item = m_pList->At(n);
            if (!SameNameIgnoringCase(item.m_strRelativePath, pStatus->m_strName)) continue;
            if (StopRequested()) return false;
            CReplaceQuestion question;
            question.fFolder = pStatus->m_fIsDirectory;
            question.strName = pStatus->m_strName;
            question.nServerSize = pStatus->m_nSize;
            question.nServerModified = FileTimeTicksFromUnixSeconds(pStatus->m_tModified);
            question.nLocalSize = static_cast<std::int64_t>(item.m_nSize);
            question.nLocalModified = item.m_nModified;
            question.fDownload = false;
            if (!m_host.AskReplace(question)) return false;
        }
    }
    return true;
}

bool CTransferJob::AskAboutDownloadNames(std::size_t nCallerItems)
{
    std::vector<CLocalEntry> vEntries;
    if (!ReadLocalFolder(LocalBytesFromWide(m_strDestination), vEntries)) return true;
    for (const CLocalEntry& entry : vEntries)
    {
        for (std::size_t n = 0; n < nCallerItems; ++n)
        {
            const CTransferItem& item = m_pList->At(n);
            if (item.m_fLeftOut || !SameNameIgnoringCase(item.m_strRelativePath, entry.strName)) continue;
            if (StopRequested()) return false;
            CReplaceQuestion question;
            question.fFolder = item.m_fFolder;
            question.strName = item.m_strRelativePath;
            question.nServerSize = static_cast<std::int64_t>(item.m_nSize);
            question.nServerModified = item.m_nModified;
            question.nLocalSize = static_cast<std::int64_t>(entry.nSize);
            question.nLocalModified = entry.nModified;
            question.fDownload = true;
            if (!m_host.AskReplace(question)) return false;
        }
    }
    return true;
}

void CTransferJob::LeaveOutUnsafeCallerItems(std::size_t nCallerItems)
{
    for (std::size_t n = 0; n < nCallerItems; ++n)
    {
        CTransferItem& item = m_pList->At(n);
        std::wstring strUnused;
        if (JoinLocalPathBelow(m_strDestination, item.m_strRelativePath, strUnused)) continue;
        item.m_fLeftOut = true;
        m_pList->LeaveOut(ELeftOut::UnsafeName, {}, item.m_strRelativePath);
    }
}

void CTransferJob::ReportLeftOut()
{
    // After a Cancel the user wants the job gone, not a list of what it would have skipped.
    if (StopRequested()) return;
    const bool fDelete = m_nKind == JOB_DELETE_REMOTE || m_nKind == JOB_DELETE_LOCAL;
    for (const std::wstring& strText : LeftOutMessages(m_pList->TakeLeftOut(), fDelete))
        m_host.ShowMessage(strText);
}

// ---- upload ----

void CTransferJob::MakeRemoteFolders(const std::wstring& strRelativeFolder)
{
    CServerAccess* pServer = m_pList->GetServer();
    if (pServer == nullptr) return;
    for (const std::wstring& strFolder :
         FolderLevels(m_strDestination, strRelativeFolder,
                      [](const std::wstring&a, const std::wstring&b) { return JoinRemotePath(a, b); }))
    {
        if (strFolder.empty() || strFolder == L"/" || !m_setTriedFolders.insert(strFolder).second) continue;
        pServer->MakeFolderQuietly(strFolder);
    }
}

void CTransferJob::Upload()
{
    for (const CTransferItem* pItem = m_pList->First(true); pItem != nullptr; pItem = m_pList->Next(true))
    {
        if (StopRequested()) break;
        if (pItem->m_fLeftOut) continue;
        MakeRemoteFolders(RelativeFolder(pItem->m_strRelativePath));
        if (!UploadFile(*pItem, JoinRemotePath(m_strDestination, pItem->m_strRelativePath))) break;
    }
}

bool CTransferJob::UploadFile(const CTransferItem& item, const std::wstring& strTarget)
{
    if (StopRequested()) return false;
    CServerAccess* pServer = m_pList->GetServer();
    if (pServer == nullptr) return false;
    // The local file first: when it cannot be read, the server's file of that name must stay as it is (STOR
    // would already have emptied it).
    CLocalFile file;
    if (!file.OpenRead(LocalBytesFromWide(item.m_strFullPath)))
    {
        ShowSystemError(item.m_strFullPath);
        return false;
    }
    std::unique_ptr<nsSocket::IBlockingSocket> pData = pServer->OpenTransfer(strTarget, true);
    if (!pData) return false;
    m_host.CurrentItem(item.m_strFullPath);

    nsFTP::CFTPClient& ftp = pServer->Engine();
    char block[kBlockSize];
    std::uint64_t nCount = 0;
    for (;;)
    {
        const long nRead = file.Read(block, sizeof block);
        if (nRead < 0) ShowSystemError(item.m_strFullPath);
        if (nRead <= 0) break;
        int nSent = 0;
        if (!ftp.WriteTransfer(*pData, block, static_cast<int>(nRead), nSent) || nSent <= 0) break;
        m_nMoved += static_cast<std::uint64_t>(nSent);
        m_host.Progress(m_nMoved);
        nCount += static_cast<std::uint64_t>(nSent);
        if (StopRequested()) break;
    }
    file.Close();
    // The transfer is ended before any message waits for the user, so the server is not kept waiting.
    const bool fStored = ftp.CloseTransfer(std::move(pData));
    if (nCount != item.m_nSize)
    {
        m_host.ShowMessage(L"Failed to upload file:\n" + item.m_strFullPath);
        return false;
    }
    // A refused final reply (a full disk, say) is a failed file too; the engine has shown the reply.
    return fStored;
}

// ---- download ----

void CTransferJob::MakeLocalFolders(const std::wstring& strRelativeFolder)
{
    for (const std::wstring& strFolder :
         FolderLevels(m_strDestination, strRelativeFolder,
                      [](const std::wstring&a, const std::wstring&b) { return JoinLocalPath(a, b); }))
    {
        if (strFolder.empty() || !m_setTriedFolders.insert(strFolder).second) continue;
        ::mkdir(LocalBytesFromWide(strFolder).c_str(), 0777);
    }
}

void CTransferJob::Download()
{
    for (const CTransferItem* pItem = m_pList->First(true); pItem != nullptr; pItem = m_pList->Next(true))
    {
        if (StopRequested()) break;
        std::wstring strTarget;
        // Items whose names could leave the destination were named to the user in the preparation.
        if (pItem->m_fLeftOut || !JoinLocalPathBelow(m_strDestination, pItem->m_strRelativePath, strTarget)) continue;
        MakeLocalFolders(RelativeFolder(pItem->m_strRelativePath));
        if (!DownloadFile(*pItem, strTarget)) break;
    }
}

bool CTransferJob::DownloadFile(const CTransferItem& item, const std::wstring& strTarget)
{
    if (StopRequested()) return false;
    CServerAccess* pServer = m_pList->GetServer();
    if (pServer == nullptr) return false;
    std::unique_ptr<nsSocket::IBlockingSocket> pData = pServer->OpenTransfer(item.m_strFullPath, false);
    if (!pData) return false;
    m_host.CurrentItem(item.m_strFullPath);

    nsFTP::CFTPClient& ftp = pServer->Engine();
    CLocalFile file;
    if (!file.OpenWrite(LocalBytesFromWide(strTarget)))
    {
        ShowSystemError(strTarget);
        ftp.CloseTransfer(std::move(pData));
        return false;
    }
    char block[kBlockSize];
    std::uint64_t nCount = 0;
    bool fWriteFailed = false;
    for (;;)
    {
        int nReceived = 0;
        if (!ftp.ReadTransfer(*pData, block, sizeof block, nReceived) || nReceived <= 0) break;
        if (!file.Write(block, static_cast<std::size_t>(nReceived)))
        {
            ShowSystemError(strTarget);
            fWriteFailed = true;
            break;
        }
        m_nMoved += static_cast<std::uint64_t>(nReceived);
        m_host.Progress(m_nMoved);
        nCount += static_cast<std::uint64_t>(nReceived);
        if (StopRequested()) break;
    }
    // What was received is in the file, also after a Cancel; the file holds nothing else.
    if (!fWriteFailed && !file.Close())
    {
        ShowSystemError(strTarget);
        fWriteFailed = true;
    }
    const bool fRetrieved = ftp.CloseTransfer(std::move(pData));
    // A link's listed size is the link's own, not that of the file it leads to.
    if (fWriteFailed || (!item.m_fLink && nCount != item.m_nSize))
    {
        m_host.ShowMessage(L"Failed to download file:\n" + strTarget);
        return false;
    }
    return fRetrieved;
}

// ---- delete ----

void CTransferJob::Delete()
{
    struct CEntry
    {
        bool fFolder;
        std::wstring strPath;
    };
    std::vector<CEntry> vEntries;
    for (const CTransferItem* pItem = m_pList->First(false); pItem != nullptr; pItem = m_pList->Next(false))
    {
        if (StopRequested()) break;
        if (pItem->m_fLeftOut) continue;
        // A link goes as a link: never RMD or rmdir through it.
        vEntries.push_back({pItem->m_fFolder && !pItem->m_fLink, pItem->m_strFullPath});
    }
    // Longest path first: a folder's content comes before the folder. Equal lengths keep the list's order.
    std::stable_sort(vEntries.begin(), vEntries.end(),
                     [](const CEntry& a, const CEntry& b) { return a.strPath.size() > b.strPath.size(); });

    CServerAccess* pServer = m_pList->GetServer();
    std::uint64_t nDone = 0;
    for (const CEntry& entry : vEntries)
    {
        if (StopRequested()) break;
        m_host.CurrentItem(entry.strPath);
        if (m_nKind == JOB_DELETE_REMOTE)
        {
            if (pServer == nullptr) break;
            if (entry.fFolder)
                pServer->RemoveFolder(entry.strPath);
            else
                pServer->DeleteRemoteFile(entry.strPath);
        }
        else
        {
            const std::string strPath = LocalBytesFromWide(entry.strPath);
            if ((entry.fFolder ? ::rmdir(strPath.c_str()) : ::unlink(strPath.c_str())) != 0)
                ShowSystemError(entry.strPath);
        }
        m_host.Progress(++nDone);
    }
}
