#include "TransferJob.h"

#include "FolderWalk.h"
#include "LocalFile.h"
#include "LocalFolder.h"
#include "LocalPath.h"
#include "LocalTarget.h"
#include "PartialFile.h"

#include "ftp/TextHelpers.h"
#include "ftp/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cwchar>
#include <optional>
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

// The last part of a relative path ("c.txt" of "a/b/c.txt").
std::wstring LastPart(const std::wstring& strRelative)
{
    return strRelative.substr(strRelative.rfind(L'/') + 1);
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
    // What the engine and the system would tell the user on this thread waits for the report at the end.
    const nsFTP::CThreadReport keep(m_log);
    // The stop event ends the engine's waits too, for as long as this job uses it.
    std::optional<nsFTP::CCancelScope> cancel;
    if (m_pList && m_pList->GetServer() != nullptr)
        cancel.emplace(m_pList->GetServer()->Engine(), m_stop.CancelSignal(), kCancelSettle);
    if (!m_pList || !IsKnownJobKind(m_nKind) || !Prepare())
    {
        m_pList.reset();
        m_host.End(false);
        return;
    }
    // What went wrong in the preparation and belongs to no item (the listing of a caller's folder) stands alone.
    m_log.Settle();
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
    ReportAtEnd();
    m_host.End(true);
}

void CTransferJob::ReportAtEnd()
{
    CJobReport report;
    report.fCancelled = StopRequested();
    // What came after the Cancel (a listing cut short) is the Cancel's doing.
    if (report.fCancelled) m_log.Forget();
    report.vFailures = m_log.Take();
    report.nItems = m_nItems;
    report.nNotReached = m_nNotReached;
    report.strLeftOut = std::move(m_strLeftOut);
    if (!report.IsEmpty()) m_host.Report(report);
}

// ---- preparation ----

std::uint64_t CTransferJob::FilesToMove() const
{
    std::uint64_t nFiles = 0;
    for (std::size_t n = 0; n < m_pList->Size(); ++n)
    {
        const CTransferItem& item = m_pList->At(n);
        if (!item.m_fFolder && !item.m_fLeftOut) ++nFiles;
    }
    return nFiles;
}

bool CTransferJob::Prepare()
{
    // The caller's items: only these are asked about, and only these come before the walk's.
    const std::size_t nCallerItems = m_pList->Size();
    CWalkOptions walk;
    walk.fnStop = [this] { return StopRequested(); };
    // A folder that could not be listed: why goes with it, into its failure (a delete's RMD then fails too) or, if
    // nothing else is said of it, a failure of its own.
    walk.fnNotListed = [this](const CTransferItem& folder)
    {
        if (StopRequested())
            m_log.Forget(folder.m_strFullPath);
        else
            m_log.Keep(folder.m_strFullPath);
    };
    switch (m_nKind)
    {
    case JOB_UPLOAD:
        LeaveOutLocalNonFiles(nCallerItems);
        if (!AskAboutUploadNames(nCallerItems)) return false;
        ExpandLocalFolders(*m_pList, walk);
        ReportLeftOut();
        m_host.SetFileTotal(FilesToMove());
        m_host.SetRange(m_pList->GetFileBytes());
        break;
    case JOB_DOWNLOAD:
        LeaveOutUnsafeCallerItems(nCallerItems);
        // A picked link is asked about as what it leads to: a file, or a folder.
        ResolveServerLinks(*m_pList);
        // Before the question, so that nothing is asked about that will not be done; again after the walk, for
        // what it found.
        LeaveOutTargetsInTheWay();
        if (!AskAboutDownloadNames(nCallerItems)) return false;
        ExpandServerFolders(*m_pList, walk);
        LeaveOutTargetsInTheWay();
        ReportLeftOut();
        m_host.SetFileTotal(FilesToMove());
        m_host.SetRange(m_pList->GetFileBytes());
        break;
    case JOB_DELETE_REMOTE:
        // The caller's names pass the check the walk puts the server's through: "" or "../" joined to the
        // folder would delete the folder itself or one above it.
        LeaveOutUnsafeCallerItems(nCallerItems);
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
    if (pServer == nullptr || !pServer->ListFolder(m_strDestination, vEntries))
    {
        // A destination that cannot be listed may not be there yet: the upload makes it. Where it cannot, the first
        // file fails and says why.
        m_log.Forget();
        return true;
    }
    for (const auto& pStatus : vEntries)
    {
        for (std::size_t n = 0; n < nCallerItems; ++n)
        {
            CTransferItem& item = m_pList->At(n);
            if (item.m_fLeftOut || !SameNameIgnoringCase(item.m_strRelativePath, pStatus->m_strName)) continue;
            if (StopRequested()) return false;
            CReplaceQuestion question;
            question.fFolder = pStatus->m_fIsDirectory;
            question.strName = pStatus->m_strName;
            question.nServerSize = pStatus->m_nSize;
            question.nServerModified = FileTimeTicksFromUnixSeconds(pStatus->m_tModified);
            question.nLocalSize = static_cast<std::int64_t>(item.m_nSize);
            question.nLocalModified = item.m_nModified;
            question.fDownload = false;
            // A shorter file on the server may be what an earlier upload got across; the user knows.
            question.fCanResume = !item.m_fFolder && !pStatus->m_fIsDirectory && pStatus->m_nSize > 0 &&
                                  static_cast<std::uint64_t>(pStatus->m_nSize) < item.m_nSize;
            question.nResumeAt = question.fCanResume ? pStatus->m_nSize : 0;
            const EReplaceAnswer eAnswer = m_host.AskReplace(question);
            if (eAnswer == EReplaceAnswer::Cancel) return false;
            item.m_eRestart =
                eAnswer == EReplaceAnswer::Resume && question.fCanResume ? ERestart::Continue : ERestart::FromStart;
        }
    }
    return true;
}

bool CTransferJob::AskAboutDownloadNames(std::size_t nCallerItems)
{
    const std::string strDestination = LocalBytesFromWide(m_strDestination);
    std::vector<CLocalEntry> vEntries;
    if (!ReadLocalFolder(strDestination, vEntries)) return true;
    const CUniqueFd folder(::open(strDestination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const bool fServerResumes = m_pList->GetServer() != nullptr && m_pList->GetServer()->Engine().CanRestartStream();
    for (const CLocalEntry& entry : vEntries)
    {
        for (std::size_t n = 0; n < nCallerItems; ++n)
        {
            CTransferItem& item = m_pList->At(n);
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
            const std::string strLocal = JoinLocalPath(strDestination, LocalBytesFromWide(entry.strName));
            struct stat st
            {
            };
            if (entry.fLink && ::lstat(strLocal.c_str(), &st) == 0)
            {
                // The link is what would be replaced, not what it points at.
                question.fLocalLink = true;
                question.nLocalSize = st.st_size;
                question.nLocalModified = FileTimeTicksFromTimespec(st.st_mtim);
                std::string strTarget(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 1, '\0');
                const ssize_t nLength = ::readlink(strLocal.c_str(), strTarget.data(), strTarget.size());
                if (nLength > 0)
                    question.strLocalLinkTarget =
                        WideFromLocalBytes(std::string_view(strTarget.data(), static_cast<std::size_t>(nLength)));
            }
            if (!item.m_fFolder && fServerResumes && folder.IsOpen())
            {
                const std::optional<std::uint64_t> nPartial = CPartialFile::FindResumable(
                    folder.Get(), LocalBytesFromWide(item.m_strRelativePath), item.m_nSize, item.m_nModified);
                question.fCanResume = nPartial.has_value();
                question.nResumeAt = static_cast<std::int64_t>(nPartial.value_or(0));
            }
            const EReplaceAnswer eAnswer = m_host.AskReplace(question);
            if (eAnswer == EReplaceAnswer::Cancel) return false;
            item.m_eRestart =
                eAnswer == EReplaceAnswer::Resume && question.fCanResume ? ERestart::Continue : ERestart::FromStart;
        }
    }
    return true;
}

void CTransferJob::LeaveOutLocalNonFiles(std::size_t nCallerItems)
{
    for (std::size_t n = 0; n < nCallerItems; ++n)
    {
        CTransferItem& item = m_pList->At(n);
        CLocalEntry entry;
        // A path that is not there at all is the file's own failure, told when it cannot be opened.
        if (item.m_fLeftOut || !StatLocalPath(LocalBytesFromWide(item.m_strFullPath), entry)) continue;
        if (!entry.fSpecial && !entry.fBroken) continue;
        item.m_fLeftOut = true;
        m_pList->LeaveOut(ELeftOut::NotAFile, {}, item.m_strFullPath);
    }
}

void CTransferJob::LeaveOutTargetsInTheWay()
{
    // Breadth-first: a folder comes before what was found in it.
    for (std::size_t n = 0; n < m_pList->Size(); ++n)
    {
        CTransferItem& item = m_pList->At(n);
        if (item.m_fLeftOut) continue;
        if (item.m_nParent != CTransferItem::npos && m_pList->At(item.m_nParent).m_fLeftOut)
        {
            item.m_fLeftOut = true; // named with its folder
            continue;
        }
        std::wstring strTarget;
        if (!JoinLocalPathBelow(m_strDestination, item.m_strRelativePath, strTarget)) continue;
        struct stat st
        {
        };
        if (::lstat(LocalBytesFromWide(strTarget).c_str(), &st) != 0) continue;
        // A file replaces a file or a link as a name; a folder is entered only when it is a real folder.
        const bool fFits = item.m_fFolder ? S_ISDIR(st.st_mode) : (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
        if (fFits) continue;
        item.m_fLeftOut = true;
        m_pList->LeaveOut(ELeftOut::InTheWay, {}, strTarget);
    }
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
    m_strLeftOut = LeftOutMessage(m_pList->TakeLeftOut(), fDelete);
}

void CTransferJob::Tell(const CTransferItem& item, EItemResult eResult, const std::wstring& strTarget,
                        std::uint64_t nSize, std::uint64_t nResumedAt)
{
    if (eResult != EItemResult::LeftOut) ++m_nItems;
    if (eResult == EItemResult::NotReached) ++m_nNotReached;
    // What was said while a Cancel stopped the item, or on the way to an item that was done, is no news.
    if (eResult == EItemResult::Done || eResult == EItemResult::Cancelled) m_log.Forget(item.m_strFullPath);
    CItemResult result;
    result.strPath = item.m_strFullPath;
    result.strTarget = strTarget;
    result.eResult = eResult;
    result.nSize = nSize;
    result.nResumedAt = nResumedAt;
    m_host.ItemEnded(result);
}

void CTransferJob::TellFailed(const CTransferItem& item, const std::wstring& strName, const std::wstring& strOwnText,
                              const std::wstring& strTarget)
{
    if (StopRequested())
    {
        Tell(item, EItemResult::Cancelled, strTarget);
        return;
    }
    m_log.Fail(strName, strOwnText);
    Tell(item, EItemResult::Failed, strTarget);
}

void CTransferJob::TellNotReached(const CTransferItem* pFrom)
{
    for (const CTransferItem* pItem = pFrom; pItem != nullptr; pItem = m_pList->Next(true))
        Tell(*pItem, pItem->m_fLeftOut ? EItemResult::LeftOut : EItemResult::NotReached);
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
    const CTransferItem* pItem = m_pList->First(true);
    for (; pItem != nullptr; pItem = m_pList->Next(true))
    {
        if (pItem->m_fLeftOut)
        {
            Tell(*pItem, EItemResult::LeftOut);
            continue;
        }
        if (StopRequested()) break;
        MakeRemoteFolders(RelativeFolder(pItem->m_strRelativePath));
        if (!UploadFile(*pItem, JoinRemotePath(m_strDestination, pItem->m_strRelativePath)))
        {
            pItem = m_pList->Next(true);
            break;
        }
    }
    TellNotReached(pItem);
}

std::uint64_t CTransferJob::UploadResumeOffset(const std::wstring& strTarget, const CLocalFile& file)
{
    struct stat st
    {
    };
    std::uint64_t nServerSize = 0;
    // The listing's size was good for the question; the offset is the server's exact word now.
    if (::fstat(file.Handle(), &st) != 0 ||
        m_pList->GetServer()->Engine().GetFileSize(strTarget, nServerSize) != nsFTP::EResult::Accepted)
        return 0;
    return nServerSize < static_cast<std::uint64_t>(st.st_size) ? nServerSize : 0;
}

bool CTransferJob::UploadFile(const CTransferItem& item, const std::wstring& strTarget)
{
    if (StopRequested())
    {
        Tell(item, EItemResult::NotReached);
        return false;
    }
    CServerAccess* pServer = m_pList->GetServer();
    if (pServer == nullptr)
    {
        TellFailed(item, strTarget);
        return false;
    }
    // The local file first: when it cannot be read, the server's file of that name must stay as it is (STOR
    // would already have emptied it).
    CLocalFile file;
    if (!file.OpenRead(LocalBytesFromWide(item.m_strFullPath)))
    {
        ShowSystemError(item.m_strFullPath);
        TellFailed(item, strTarget);
        return false;
    }
    nsFTP::CFTPClient& ftp = pServer->Engine();
    std::uint64_t nOffset = item.m_eRestart == ERestart::Continue ? UploadResumeOffset(strTarget, file) : 0;
    // REST and STOR where the server restarts streams; else APPE, which goes on at the server file's end.
    const nsFTP::EDataCommand eCommand = nOffset > 0 && !ftp.CanRestartStream() ? nsFTP::DC_APPE : nsFTP::DC_STOR;
    if (nOffset > 0 && !file.Seek(nOffset))
    {
        ShowSystemError(item.m_strFullPath);
        TellFailed(item, strTarget);
        return false;
    }
    std::unique_ptr<nsSocket::IBlockingSocket> pData = pServer->OpenTransferAt(strTarget, eCommand, nOffset);
    if (!pData)
    {
        TellFailed(item, strTarget);
        return false;
    }
    m_host.CurrentItem(item.m_strFullPath);
    if (nOffset > 0)
    {
        m_nMoved += nOffset;
        m_host.Resumed(m_nMoved);
    }

    char block[kBlockSize];
    std::uint64_t nCount = 0;
    bool fEnd = false;
    bool fStopped = false;
    for (;;)
    {
        const long nRead = file.Read(block, sizeof block);
        if (nRead < 0) ShowSystemError(item.m_strFullPath);
        if (nRead <= 0)
        {
            fEnd = nRead == 0;
            break;
        }
        int nSent = 0;
        if (!ftp.WriteTransfer(*pData, block, static_cast<int>(nRead), nSent) || nSent <= 0) break;
        m_nMoved += static_cast<std::uint64_t>(nSent);
        m_host.Progress(m_nMoved);
        nCount += static_cast<std::uint64_t>(nSent);
        if (StopRequested())
        {
            fStopped = true;
            break;
        }
    }
    // A Cancel after the last block leaves nothing unsent.
    if (fStopped && file.Read(block, 1) == 0) fEnd = true;
    file.Close();
    // The transfer is ended before any message waits for the user, so the server is not kept waiting.
    const bool fStored = ftp.CloseTransfer(std::move(pData));
    const std::uint64_t nTotal = nOffset + nCount;
    if (!fEnd)
    {
        TellFailed(item, strTarget, L"Failed to upload file:\n" + item.m_strFullPath, strTarget);
        return false;
    }
    // A refused final reply (a full disk, say) is a failed file too; the reply says why.
    if (!fStored)
    {
        TellFailed(item, strTarget, {}, strTarget);
        return false;
    }
    std::uint64_t nServerSize = 0;
    if (nOffset > 0 && ftp.GetFileSize(strTarget, nServerSize) == nsFTP::EResult::Accepted && nServerSize != nTotal)
    {
        TellFailed(item, strTarget,
                   L"Failed to upload file:\n" + item.m_strFullPath + L"\nAfter resuming, the file on the server has " +
                       std::to_wstring(nServerSize) + L" bytes instead of " + std::to_wstring(nTotal) + L".",
                   strTarget);
        return false;
    }
    Tell(item, EItemResult::Done, strTarget, nTotal, nOffset);
    return true;
}

// ---- download ----

void CTransferJob::Download()
{
    CLocalTarget target(LocalBytesFromWide(m_strDestination));
    const CTransferItem* pItem = m_pList->First(true);
    for (; pItem != nullptr; pItem = m_pList->Next(true))
    {
        std::wstring strTarget;
        // Items whose names could leave the destination, or whose place there is taken, were named to the user in
        // the preparation.
        if (pItem->m_fLeftOut || !JoinLocalPathBelow(m_strDestination, pItem->m_strRelativePath, strTarget))
        {
            Tell(*pItem, EItemResult::LeftOut);
            continue;
        }
        if (StopRequested()) break;
        if (!DownloadFile(*pItem, strTarget, target))
        {
            pItem = m_pList->Next(true);
            break;
        }
    }
    TellNotReached(pItem);
}

bool CTransferJob::DownloadFile(const CTransferItem& item, const std::wstring& strTarget, CLocalTarget& target)
{
    if (StopRequested())
    {
        Tell(item, EItemResult::NotReached);
        return false;
    }
    CServerAccess* pServer = m_pList->GetServer();
    if (pServer == nullptr)
    {
        TellFailed(item, item.m_strFullPath);
        return false;
    }
    nsFTP::CFTPClient& ftp = pServer->Engine();
    const std::wstring strFolder = RelativeFolder(item.m_strRelativePath);
    const int nFolder = target.OpenFolder(LocalBytesFromWide(strFolder));
    if (nFolder < 0)
    {
        ShowSystemError(strFolder.empty() ? m_strDestination : JoinLocalPath(m_strDestination, strFolder));
        TellFailed(item, item.m_strFullPath);
        return false;
    }
    CPartialFile partial;
    const bool fMayResume = item.m_eRestart != ERestart::FromStart && ftp.CanRestartStream();
    if (!partial.Open(nFolder, LocalBytesFromWide(LastPart(item.m_strRelativePath)), item.m_nSize, item.m_nModified,
                      fMayResume))
    {
        ShowSystemError(strTarget);
        TellFailed(item, item.m_strFullPath);
        return false;
    }
    const std::wstring strPartial =
        JoinLocalPath(strTarget.substr(0, strTarget.rfind(L'/')), WideFromLocalBytes(partial.Name()));
    std::uint64_t nOffset = partial.Offset();
    std::unique_ptr<nsSocket::IBlockingSocket> pData =
        pServer->OpenTransferAt(item.m_strFullPath, nsFTP::DC_RETR, nOffset);
    if (!pData)
    {
        partial.Keep();
        TellFailed(item, item.m_strFullPath);
        return false;
    }
    m_host.CurrentItem(item.m_strFullPath);
    // The server would not go on where the partial file ends: the whole file comes.
    if (nOffset == 0 && partial.Offset() > 0 && !partial.StartOver())
    {
        ShowSystemError(strPartial);
        ftp.CloseTransfer(std::move(pData));
        partial.Keep();
        TellFailed(item, item.m_strFullPath);
        return false;
    }
    if (nOffset > 0)
    {
        m_nMoved += nOffset;
        m_host.Resumed(m_nMoved);
    }

    char block[kBlockSize];
    std::uint64_t nCount = 0;
    bool fEnd = false;
    bool fStopped = false;
    bool fWriteFailed = false;
    for (;;)
    {
        int nReceived = 0;
        if (!ftp.ReadTransfer(*pData, block, sizeof block, nReceived)) break;
        if (nReceived <= 0)
        {
            fEnd = true;
            break;
        }
        if (!partial.Write(block, static_cast<std::size_t>(nReceived)))
        {
            ShowSystemError(strPartial);
            fWriteFailed = true;
            break;
        }
        m_nMoved += static_cast<std::uint64_t>(nReceived);
        m_host.Progress(m_nMoved);
        nCount += static_cast<std::uint64_t>(nReceived);
        if (StopRequested())
        {
            fStopped = true;
            break;
        }
    }
    if (!fWriteFailed && !partial.Flush())
    {
        ShowSystemError(strPartial);
        fWriteFailed = true;
    }
    const bool fRetrieved = ftp.CloseTransfer(std::move(pData));
    const std::uint64_t nTotal = nOffset + nCount;
    // Whole: the data ended (or a Cancel came with the last block), nothing was lost on the way here. A file that
    // grew on the server since it was listed is whole as it is now; one that seems shorter is whole only when
    // the server says it is that short now. A link's listed size is the link's own, not that of the file it
    // leads to, so only the end of the data tells.
    bool fWhole = !fWriteFailed && (fEnd || (fStopped && !item.m_fLink && nTotal == item.m_nSize));
    std::uint64_t nServerSize = 0;
    if (fWhole && !item.m_fLink && nTotal < item.m_nSize)
        fWhole = fRetrieved && ftp.GetFileSize(item.m_strFullPath, nServerSize) == nsFTP::EResult::Accepted &&
                 nServerSize == nTotal;
    if (fWhole && fRetrieved)
    {
        if (!partial.Commit())
        {
            ShowSystemError(strTarget);
            TellFailed(item, item.m_strFullPath);
            return false;
        }
        Tell(item, EItemResult::Done, strTarget, nTotal, nOffset);
        return true;
    }
    partial.Keep();
    // A bad final reply alone says enough by itself.
    std::wstring strText;
    if (!fWhole && !ftp.IsConnected())
    {
        // The user's words for what happened; where the part that arrived waits is no help to someone whose server
        // has gone (and may be a copy the user never sees, handed to another program).
        strText = L"The connection to the server was lost.";
    }
    else if (!fWhole)
    {
        strText = L"Failed to download file:\n" + strTarget;
        if (nTotal > 0)
        {
            strText += L"\nWhat arrived is kept in " + strPartial + L".";
            if (ftp.CanRestartStream()) strText += L" Downloading the file again goes on from there.";
        }
    }
    TellFailed(item, item.m_strFullPath, strText, strTarget);
    return false;
}

// ---- delete ----

void CTransferJob::Delete()
{
    struct CEntry
    {
        bool fFolder;
        const CTransferItem* pItem;
    };
    std::vector<CEntry> vEntries;
    for (const CTransferItem* pItem = m_pList->First(false); pItem != nullptr; pItem = m_pList->Next(false))
    {
        if (StopRequested()) break;
        if (pItem->m_fLeftOut) continue;
        // A link goes as a link: never RMD or rmdir through it.
        vEntries.push_back({pItem->m_fFolder && !pItem->m_fLink, pItem});
    }
    // Longest path first: a folder's content comes before the folder. Equal lengths keep the list's order.
    std::stable_sort(vEntries.begin(), vEntries.end(),
                     [](const CEntry& a, const CEntry& b)
                     { return a.pItem->m_strFullPath.size() > b.pItem->m_strFullPath.size(); });

    CServerAccess* pServer = m_pList->GetServer();
    std::uint64_t nDone = 0;
    std::size_t nNext = 0;
    for (; nNext < vEntries.size(); ++nNext)
    {
        const CEntry& entry = vEntries[nNext];
        const std::wstring& strPath = entry.pItem->m_strFullPath;
        if (StopRequested()) break;
        m_host.CurrentItem(strPath);
        bool fDeleted = false;
        if (m_nKind == JOB_DELETE_REMOTE)
        {
            if (pServer == nullptr) break;
            fDeleted = entry.fFolder ? pServer->RemoveFolder(strPath) : pServer->DeleteRemoteFile(strPath);
        }
        else
        {
            const std::string strBytes = LocalBytesFromWide(strPath);
            fDeleted = (entry.fFolder ? ::rmdir(strBytes.c_str()) : ::unlink(strBytes.c_str())) == 0;
            if (!fDeleted) ShowSystemError(strPath);
        }
        if (fDeleted)
            Tell(*entry.pItem, EItemResult::Done);
        else
            TellFailed(*entry.pItem, strPath);
        m_host.Progress(++nDone);
        // Without the connection every further entry would fail the same way: the rest are not reached.
        if (!fDeleted && pServer != nullptr && m_nKind == JOB_DELETE_REMOTE && !pServer->Engine().IsConnected())
        {
            ++nNext;
            break;
        }
    }
    for (; nNext < vEntries.size(); ++nNext)
        Tell(*vEntries[nNext].pItem, EItemResult::NotReached);
}
