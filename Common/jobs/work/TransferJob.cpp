#include "TransferJob.h"

#include "FolderWalk.h"
#include "LocalFile.h"
#include "LocalFolder.h"
#include "LocalPath.h"
#include "LocalTarget.h"
#include "PartialFile.h"
#include "UploadNotes.h"

#include "ftp/TextHelpers.h"
#include "ftp/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cwchar>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace
{

// Bytes per zero-copy step at most: the job's progress and its Cancel are looked at after each.
constexpr int kZeroCopyStep = 64 * 1024;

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

// "name (2).ext", "name (3).ext", ...: the first that fnTaken does not claim; empty when all are. A folder's name,
// or one whose only dot leads it, has no extension to keep.
std::wstring FreeName(const std::wstring& strName, bool fFolder,
                      const std::function<bool(const std::wstring&)>& fnTaken)
{
    constexpr int kMaxTries = 1000;
    std::size_t nDot = fFolder ? std::wstring::npos : strName.rfind(L'.');
    if (nDot == 0 || nDot == std::wstring::npos) nDot = strName.size();
    for (int n = 2; n < kMaxTries; ++n)
    {
        const std::wstring strCandidate =
            strName.substr(0, nDot) + L" (" + std::to_wstring(n) + L")" + strName.substr(nDot);
        if (!fnTaken(strCandidate)) return strCandidate;
    }
    return {};
}

} // namespace

CTransferJob::CTransferJob(int nKind, std::unique_ptr<CTransferList> pList, std::wstring strDestination, IJobHost& host,
                           const CEvent& stop)
    : m_nKind(nKind), m_pList(std::move(pList)), m_strDestination(std::move(strDestination)), m_host(host), m_stop(stop)
{
}

void CTransferJob::UseExtraConnections(TOpenConnection fnOpen, int nExtra)
{
    m_fnOpen = std::move(fnOpen);
    m_nExtra = m_fnOpen ? std::max(nExtra, 0) : 0;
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
    {
        cancel.emplace(m_pList->GetServer()->Engine(), m_stop.CancelSignal(), kCancelSettle);
        m_strServerName = PartialServerName(m_pList->GetServer()->Engine().GetLogonParameters());
    }
    m_mainLane = CLane{m_pList ? m_pList->GetServer() : nullptr, &m_log};
    if (!m_pList || !IsKnownJobKind(m_nKind) || !Prepare())
    {
        m_pList.reset();
        m_host.End(false);
        return;
    }
    // What went wrong in the preparation and belongs to no item (the listing of a caller's folder) stands alone.
    m_log.Settle();
    if (m_nKind == JOB_UPLOAD || m_nKind == JOB_DOWNLOAD)
        TransferFiles();
    else
        Delete();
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
    report.vFailures.insert(report.vFailures.end(), std::make_move_iterator(m_vExtraFailures.begin()),
                            std::make_move_iterator(m_vExtraFailures.end()));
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
            // Never on sizes alone: a shorter server file may be anything. Only an upload of this run that stopped
            // part way, from this very local file, is a known beginning of it.
            const std::optional<std::uint64_t> nSent =
                item.m_fFolder || pStatus->m_fIsDirectory
                    ? std::nullopt
                    : UploadResumable(PartialServerName(pServer->Engine().GetLogonParameters()),
                                      JoinRemotePath(m_strDestination, item.m_strRelativePath),
                                      LocalBytesFromWide(item.m_strFullPath));
            question.fCanResume = nSent.has_value();
            question.nResumeAt = static_cast<std::int64_t>(nSent.value_or(0));
            const auto fnTaken = [&](const std::wstring& strName)
            {
                return std::any_of(vEntries.begin(), vEntries.end(),
                                   [&](const auto& pEntry)
                                   { return SameNameIgnoringCase(pEntry->m_strName, strName); });
            };
            if (!Settle(item, question, nCallerItems, fnTaken)) return false;
        }
    }
    return true;
}

bool CTransferJob::Settle(CTransferItem& item, const CReplaceQuestion& question, std::size_t nCallerItems,
                          const std::function<bool(const std::wstring&)>& fnTaken)
{
    CReplaceAnswer answer;
    // "Apply to all" answers the rest; Resume only where it is offered, the others are asked.
    if (m_optAnswerForAll && (m_optAnswerForAll->eAnswer != EReplaceAnswer::Resume || question.fCanResume))
    {
        answer = *m_optAnswerForAll;
    }
    else
    {
        answer = m_host.AskReplace(question);
        if (answer.fApplyToAll && answer.eAnswer != EReplaceAnswer::Cancel) m_optAnswerForAll = answer;
    }
    item.m_eRestart = ERestart::FromStart;
    switch (answer.eAnswer)
    {
    case EReplaceAnswer::Cancel:
        return false;
    case EReplaceAnswer::Skip:
        // The user's choice, not a problem to report: nothing names it at the end.
        item.m_fLeftOut = true;
        return true;
    case EReplaceAnswer::Rename:
    {
        const std::wstring strFree =
            FreeName(item.m_strRelativePath, item.m_fFolder,
                     [&](const std::wstring& strName)
                     {
                         for (std::size_t n = 0; n < nCallerItems; ++n)
                             if (SameNameIgnoringCase(m_pList->At(n).m_strRelativePath, strName)) return true;
                         return fnTaken(strName);
                     });
        if (strFree.empty())
            item.m_fLeftOut = true;
        else
            item.m_strRelativePath = strFree;
        return true;
    }
    case EReplaceAnswer::Resume:
        if (question.fCanResume) item.m_eRestart = ERestart::Continue;
        return true;
    case EReplaceAnswer::Replace:
        return true;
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
                    folder.Get(), LocalBytesFromWide(item.m_strRelativePath), PartialOrigin(item));
                question.fCanResume = nPartial.has_value();
                question.nResumeAt = static_cast<std::int64_t>(nPartial.value_or(0));
            }
            const auto fnTaken = [&](const std::wstring& strName)
            {
                struct stat stTaken
                {
                };
                // Unknown counts as taken: a free name must really be free.
                return std::any_of(vEntries.begin(), vEntries.end(),
                                   [&](const CLocalEntry& other)
                                   { return SameNameIgnoringCase(other.strName, strName); }) ||
                       !folder.IsOpen() ||
                       ::fstatat(folder.Get(), LocalBytesFromWide(strName).c_str(), &stTaken, AT_SYMLINK_NOFOLLOW) ==
                           0 ||
                       errno != ENOENT;
            };
            if (!Settle(item, question, nCallerItems, fnTaken)) return false;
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

void CTransferJob::Tell(const CLane& lane, const CTransferItem& item, EItemResult eResult,
                        const std::wstring& strTarget, std::uint64_t nSize, std::uint64_t nResumedAt)
{
    // What was said while a Cancel stopped the item, or on the way to an item that was done, is no news.
    if (eResult == EItemResult::Done || eResult == EItemResult::Cancelled) lane.pLog->Forget(item.m_strFullPath);
    CItemResult result;
    result.strPath = item.m_strFullPath;
    result.strTarget = strTarget;
    result.eResult = eResult;
    result.nSize = nSize;
    result.nResumedAt = nResumedAt;
    const std::lock_guard lock(m_mutexHost);
    if (eResult != EItemResult::LeftOut) ++m_nItems;
    if (eResult == EItemResult::NotReached) ++m_nNotReached;
    m_host.ItemEnded(result);
}

void CTransferJob::TellFailed(const CLane& lane, const CTransferItem& item, const std::wstring& strName,
                              const std::wstring& strOwnText, const std::wstring& strTarget)
{
    if (StopRequested())
    {
        Tell(lane, item, EItemResult::Cancelled, strTarget);
        return;
    }
    lane.pLog->Fail(strName, strOwnText);
    Tell(lane, item, EItemResult::Failed, strTarget);
}

void CTransferJob::AddMoved(std::int64_t nDelta, bool fJump)
{
    const std::lock_guard lock(m_mutexHost);
    m_nMoved += static_cast<std::uint64_t>(nDelta);
    if (fJump)
        m_host.Resumed(m_nMoved);
    else
        m_host.Progress(m_nMoved);
}

void CTransferJob::ShowCurrentItem(const std::wstring& strPath)
{
    const std::lock_guard lock(m_mutexHost);
    m_host.CurrentItem(strPath);
}

void CTransferJob::TellNotReached(const CTransferItem* pFrom)
{
    for (const CTransferItem* pItem = pFrom; pItem != nullptr; pItem = m_pList->Next(true))
        Tell(*pItem, pItem->m_fLeftOut ? EItemResult::LeftOut : EItemResult::NotReached);
}

// ---- upload ----

void CTransferJob::MakeRemoteFolders(const CLane& lane, const std::wstring& strRelativeFolder)
{
    CServerAccess* pServer = lane.pServer;
    if (pServer == nullptr) return;
    // Held while the folders are made: a connection that finds a folder tried must find it there, not on the way.
    const std::lock_guard lock(m_mutexFolders);
    for (const std::wstring& strFolder :
         FolderLevels(m_strDestination, strRelativeFolder,
                      [](const std::wstring&a, const std::wstring&b) { return JoinRemotePath(a, b); }))
    {
        if (strFolder.empty() || strFolder == L"/" || !m_setTriedFolders.insert(strFolder).second) continue;
        pServer->MakeFolderQuietly(strFolder);
    }
}

// ---- the files of a transfer, over one connection or several ----

void CTransferJob::TransferFiles()
{
    m_pNext = m_pList->First(true);
    // A further connection pays for its logon only where there is a file for it.
    const std::uint64_t nFiles = FilesToMove();
    const int nExtra =
        m_mainLane.pServer == nullptr || nFiles < 2
            ? 0
            : static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(m_nExtra), nFiles - 1));
    std::vector<nsFTP::CFailureLog> vLogs(static_cast<std::size_t>(nExtra));
    std::vector<std::thread> vThreads;
    vThreads.reserve(vLogs.size());
    for (nsFTP::CFailureLog& log : vLogs)
        vThreads.emplace_back([this, &log] { RunExtraLane(log); });
    TransferLane(m_mainLane);
    m_logonsEnd.Signal();
    for (std::thread& thread : vThreads)
        thread.join();
    for (nsFTP::CFailureLog& log : vLogs)
    {
        if (StopRequested()) log.Forget();
        for (nsFTP::CFailure& failure : log.Take())
            m_vExtraFailures.push_back(std::move(failure));
    }
    TellNotReached(m_pNext);
}

void CTransferJob::RunExtraLane(nsFTP::CFailureLog& log)
{
    const nsFTP::CThreadReport keep(log);
    std::unique_ptr<IJobConnection> pConnection = m_fnOpen(m_logonsEnd);
    // A server that will not have another connection (too many, a refused logon) is no failure: the job goes on
    // with those it has.
    log.Forget();
    if (!pConnection) return;
    // No settle time for replies owed at a Cancel: this connection is closed afterwards anyway.
    pConnection->Access().Engine().SetCancelSignal(&m_stop.CancelSignal());
    TransferLane(CLane{&pConnection->Access(), &log});
    pConnection.reset();
    // The logoff's words are nobody's business.
    log.Forget();
}

const CTransferItem* CTransferJob::TakeItem()
{
    const std::lock_guard lock(m_mutexList);
    if (m_pNext == nullptr || StopRequested() || m_fHalted.load()) return nullptr;
    const CTransferItem* pItem = m_pNext;
    m_pNext = m_pList->Next(true);
    return pItem;
}

void CTransferJob::TransferLane(const CLane& lane)
{
    std::optional<CLocalTarget> target;
    if (m_nKind == JOB_DOWNLOAD) target.emplace(LocalBytesFromWide(m_strDestination));
    while (const CTransferItem* pItem = TakeItem())
    {
        bool fOk = true;
        if (m_nKind == JOB_UPLOAD)
        {
            if (pItem->m_fLeftOut)
            {
                Tell(lane, *pItem, EItemResult::LeftOut);
                continue;
            }
            MakeRemoteFolders(lane, RelativeFolder(pItem->m_strRelativePath));
            fOk = UploadFile(lane, *pItem, JoinRemotePath(m_strDestination, pItem->m_strRelativePath));
        }
        else
        {
            std::wstring strTarget;
            // Items whose names could leave the destination, or whose place there is taken, were named to the user
            // in the preparation.
            if (pItem->m_fLeftOut || !JoinLocalPathBelow(m_strDestination, pItem->m_strRelativePath, strTarget))
            {
                Tell(lane, *pItem, EItemResult::LeftOut);
                continue;
            }
            fOk = DownloadFile(lane, *pItem, strTarget, *target);
        }
        if (!fOk)
        {
            m_fHalted.store(true);
            break;
        }
    }
}

// A file goes to a name of its own beside the target and is renamed over the target once it is whole, so that a
// failed or cancelled upload never leaves the server's old file cut short. Where the server will not let a
// rename replace a file, the file goes straight to the target, and a failure says what that did to the old one.

namespace
{

CUploadNote NoteFor(const struct stat& st, std::uint64_t nSent)
{
    CUploadNote note;
    note.nDevice = st.st_dev;
    note.nInode = st.st_ino;
    note.nSize = static_cast<std::uint64_t>(st.st_size);
    note.nModifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    note.nSent = nSent;
    return note;
}

bool SameLocalFile(const CUploadNote& a, const CUploadNote& b)
{
    return a.nDevice == b.nDevice && a.nInode == b.nInode && a.nSize == b.nSize && a.nModifiedNs == b.nModifiedNs;
}

} // namespace

std::wstring CTransferJob::UploadBesideName(const std::wstring& strTarget)
{
    const std::wstring strName = LastPart(strTarget);
    return strTarget.substr(0, strTarget.size() - strName.size()) +
           WideFromLocalBytes(CPartialFile::NameFor(LocalBytesFromWide(strName)));
}

std::optional<std::uint64_t> CTransferJob::UploadResumable(const std::string& strServer, const std::wstring& strTarget,
                                                           const std::string& strLocal)
{
    struct stat st
    {
    };
    const std::optional<CUploadNote> note = CUploadNotes::Instance().Find(strServer, UploadBesideName(strTarget));
    if (!note || ::stat(strLocal.c_str(), &st) != 0 || !SameLocalFile(*note, NoteFor(st, 0))) return {};
    return note->nSent;
}

std::uint64_t CTransferJob::UploadResumeOffset(CServerAccess& server, const std::string& strServer,
                                               const std::wstring& strStored, const struct stat& stLocal)
{
    const std::optional<CUploadNote> note = CUploadNotes::Instance().Find(strServer, strStored);
    std::uint64_t nServerSize = 0;
    // Only what this run sent from this very file, and no more than it sent: then the server's file is a
    // beginning of the local one. Its exact length is the server's word now.
    if (!note || !SameLocalFile(*note, NoteFor(stLocal, 0)) ||
        server.Engine().GetFileSize(strStored, nServerSize) != nsFTP::EResult::Accepted)
        return 0;
    return nServerSize <= note->nSent && nServerSize < static_cast<std::uint64_t>(stLocal.st_size) ? nServerSize : 0;
}

CTransferJob::CStoreOutcome CTransferJob::Store(const CLane& lane, const CTransferItem& item,
                                                const std::wstring& strStored, std::uint64_t nOffset)
{
    CStoreOutcome outcome;
    CServerAccess* pServer = lane.pServer;
    nsFTP::CFTPClient& ftp = pServer->Engine();
    // The local file first: when it cannot be read, the server's file of that name must stay as it is (STOR
    // would already have emptied it).
    CLocalFile file;
    if (!file.OpenRead(LocalBytesFromWide(item.m_strFullPath)) || (nOffset > 0 && !file.Seek(nOffset)))
    {
        ShowSystemError(item.m_strFullPath);
        return outcome;
    }
    // REST and STOR where the server restarts streams; else APPE, which goes on at the server file's end.
    const nsFTP::EDataCommand eCommand = nOffset > 0 && !ftp.CanRestartStream() ? nsFTP::DC_APPE : nsFTP::DC_STOR;
    std::unique_ptr<nsSocket::IBlockingSocket> pData = pServer->OpenTransferAt(strStored, eCommand, nOffset);
    if (!pData) return outcome;
    outcome.fOpened = true;
    outcome.nOffset = nOffset;
    ShowCurrentItem(item.m_strFullPath);
    if (nOffset > 0) AddMoved(static_cast<std::int64_t>(nOffset), true);

    char block[kBlockSize];
    std::uint64_t nCount = 0;
    bool fStopped = false;
    bool fZeroCopy = true;
    for (;;)
    {
        int nSent = 0;
        const nsSocket::EFileMove eMove = fZeroCopy ? ftp.SendFromFile(*pData, file.Handle(), kZeroCopyStep, nSent)
                                                    : nsSocket::EFileMove::Unsupported;
        if (eMove == nsSocket::EFileMove::Unsupported)
        {
            // The copying path, from where the file's position stands.
            fZeroCopy = false;
            const long nRead = file.Read(block, sizeof block);
            if (nRead < 0) ShowSystemError(item.m_strFullPath);
            if (nRead <= 0)
            {
                outcome.fEnd = nRead == 0;
                break;
            }
            if (!ftp.WriteTransfer(*pData, block, static_cast<int>(nRead), nSent) || nSent <= 0) break;
        }
        else if (eMove == nsSocket::EFileMove::End)
        {
            outcome.fEnd = true;
            break;
        }
        else if (eMove == nsSocket::EFileMove::FileFailed)
        {
            ShowSystemError(item.m_strFullPath);
            break;
        }
        else if (eMove == nsSocket::EFileMove::Failed)
            break;
        AddMoved(nSent);
        nCount += static_cast<std::uint64_t>(nSent);
        if (StopRequested())
        {
            fStopped = true;
            break;
        }
    }
    // A Cancel after the last block leaves nothing unsent.
    if (fStopped && file.Read(block, 1) == 0) outcome.fEnd = true;
    if (!outcome.fEnd)
    {
        // Given up: the server hears ABOR rather than an end that looks like the file's, and what waited to be
        // sent is dropped with the connection, so that the count is what the system took. Its reply changes
        // nothing: the item ends as cancelled either way.
        if (fStopped) static_cast<void>(ftp.AbortTransfer());
        const std::uint64_t nTaken = std::min(nCount, pData->SentCount());
        if (nTaken != nCount) AddMoved(-static_cast<std::int64_t>(nCount - nTaken), true);
        nCount = nTaken;
    }
    file.Close();
    // The transfer is ended before any message waits for the user, so the server is not kept waiting.
    outcome.fStored = ftp.CloseTransfer(std::move(pData));
    outcome.nTotal = nOffset + nCount;
    return outcome;
}

bool CTransferJob::UploadFile(const CLane& lane, const CTransferItem& item, const std::wstring& strTarget)
{
    if (StopRequested())
    {
        Tell(lane, item, EItemResult::NotReached);
        return false;
    }
    CServerAccess* pServer = lane.pServer;
    struct stat stLocal
    {
    };
    if (pServer == nullptr)
    {
        TellFailed(lane, item, strTarget);
        return false;
    }
    if (::stat(LocalBytesFromWide(item.m_strFullPath).c_str(), &stLocal) != 0)
    {
        ShowSystemError(item.m_strFullPath);
        TellFailed(lane, item, strTarget);
        return false;
    }
    nsFTP::CFTPClient& ftp = pServer->Engine();
    const std::string& strServer = m_strServerName;
    CUploadNotes& notes = CUploadNotes::Instance();
    bool fBeside = notes.RenameReplaces(strServer) != ERenameReplaces::No;
    std::wstring strStored = strTarget;
    if (fBeside)
    {
        strStored = UploadBesideName(strTarget);
        // A file of that name that this run did not put there is someone's: it is never written over.
        std::uint64_t nSize = 0;
        if (!notes.Find(strServer, strStored) && ftp.GetFileSize(strStored, nSize) == nsFTP::EResult::Accepted)
        {
            strStored = UploadBesideName(strTarget + L"." + std::to_wstring(::getpid()) + L"." +
                                         std::to_wstring(std::time(nullptr)));
        }
    }
    const std::uint64_t nOffset = fBeside && item.m_eRestart != ERestart::FromStart
                                      ? UploadResumeOffset(*pServer, strServer, strStored, stLocal)
                                      : 0;
    CStoreOutcome outcome = Store(lane, item, strStored, nOffset);
    // A server may refuse to go on with a stored file (proftpd without AllowStoreRestart: "451 Append/Restart not
    // permitted"): the file beside the target is then sent from the beginning.
    if (!outcome.fOpened && nOffset > 0 && !StopRequested() && ftp.IsConnected())
        outcome = Store(lane, item, strStored, 0);
    if (!outcome.fOpened)
    {
        TellFailed(lane, item, strTarget);
        return false;
    }
    std::wstring strFailure;
    std::uint64_t nServerSize = 0;
    const bool fMismatch = outcome.fEnd && outcome.fStored && outcome.nOffset > 0 &&
                           ftp.GetFileSize(strStored, nServerSize) == nsFTP::EResult::Accepted &&
                           nServerSize != outcome.nTotal;
    if (!outcome.fEnd)
        strFailure = L"Failed to upload file:\n" + item.m_strFullPath;
    else if (fMismatch)
        strFailure = L"Failed to upload file:\n" + item.m_strFullPath +
                     L"\nAfter resuming, the file on the server has " + std::to_wstring(nServerSize) +
                     L" bytes instead of " + std::to_wstring(outcome.nTotal) + L".";
    if (!outcome.fEnd || !outcome.fStored || fMismatch)
    {
        if (fBeside)
        {
            // What got across can be gone on from, by this run, from this very file.
            if (outcome.nTotal > 0 && !fMismatch)
                notes.Remember(strServer, strStored, NoteFor(stLocal, outcome.nTotal));
            else
                notes.Forget(strServer, strStored);
        }
        if (!strFailure.empty() || !fBeside)
        {
            if (strFailure.empty()) strFailure = L"Failed to upload file:\n" + item.m_strFullPath;
            strFailure +=
                fBeside ? L"\nThe file on the server is as it was." +
                              std::wstring(outcome.nTotal > 0 ? L" What arrived is kept in " + strStored +
                                                                    L"; uploading the file again goes on from there."
                                                              : L"")
                        : L"\nThe file on the server is incomplete: this server does not let a rename replace a file, "
                          L"so the upload wrote over the old one directly.";
        }
        TellFailed(lane, item, strTarget, strFailure, strTarget);
        return false;
    }
    if (fBeside)
    {
        notes.Forget(strServer, strStored);
        const nsFTP::EResult eRenamed = ftp.RenameRemote(strStored, strTarget);
        if (eRenamed == nsFTP::EResult::Failed)
        {
            // No word from the server (the connection is gone): the whole file waits beside the target.
            TellFailed(lane, item, strTarget,
                       L"Failed to upload file:\n" + item.m_strFullPath +
                           L"\nThe file on the server is as it was; "
                           L"the new one arrived whole as " +
                           strStored + L".",
                       strTarget);
            return false;
        }
        if (eRenamed != nsFTP::EResult::Accepted)
        {
            // This server keeps a name that is taken (or renames nothing): every later upload to it goes straight
            // to the target, and so does this one, again from the beginning.
            notes.SetRenameReplaces(strServer, ERenameReplaces::No);
            pServer->DeleteRemoteFile(strStored);
            AddMoved(-static_cast<std::int64_t>(outcome.nTotal), true);
            outcome = Store(lane, item, strTarget, 0);
            if (!outcome.fOpened || !outcome.fEnd || !outcome.fStored)
            {
                TellFailed(lane, item, strTarget,
                           outcome.fOpened ? L"Failed to upload file:\n" + item.m_strFullPath +
                                                 L"\nThe file on the server is incomplete: this server does not let a "
                                                 L"rename replace a file, so the upload wrote over the old one "
                                                 L"directly."
                                           : std::wstring(),
                           strTarget);
                return false;
            }
        }
    }
    Tell(lane, item, EItemResult::Done, strTarget, outcome.nTotal, outcome.nOffset);
    return true;
}

// ---- download ----

CPartialOrigin CTransferJob::PartialOrigin(const CTransferItem& item) const
{
    CPartialOrigin origin;
    origin.strServer = m_strServerName;
    origin.strPath = LocalBytesFromWide(item.m_strFullPath);
    origin.nSize = item.m_nSize;
    origin.nModified = item.m_nModified;
    return origin;
}

bool CTransferJob::DownloadFile(const CLane& lane, const CTransferItem& item, const std::wstring& strTarget,
                                CLocalTarget& target)
{
    if (StopRequested())
    {
        Tell(lane, item, EItemResult::NotReached);
        return false;
    }
    CServerAccess* pServer = lane.pServer;
    if (pServer == nullptr)
    {
        TellFailed(lane, item, item.m_strFullPath);
        return false;
    }
    nsFTP::CFTPClient& ftp = pServer->Engine();
    const std::wstring strFolder = RelativeFolder(item.m_strRelativePath);
    const int nFolder = target.OpenFolder(LocalBytesFromWide(strFolder));
    if (nFolder < 0)
    {
        ShowSystemError(strFolder.empty() ? m_strDestination : JoinLocalPath(m_strDestination, strFolder));
        TellFailed(lane, item, item.m_strFullPath);
        return false;
    }
    CPartialFile partial;
    const bool fMayResume = item.m_eRestart != ERestart::FromStart && ftp.CanRestartStream();
    if (!partial.Open(nFolder, LocalBytesFromWide(LastPart(item.m_strRelativePath)), PartialOrigin(item), fMayResume))
    {
        ShowSystemError(strTarget);
        TellFailed(lane, item, item.m_strFullPath);
        return false;
    }
    const std::wstring strPartial =
        JoinLocalPath(strTarget.substr(0, strTarget.rfind(L'/')), WideFromLocalBytes(partial.Name()));
    // A resumed download whose total is not the server's size went wrong somewhere (a server that takes REST and
    // then sends from byte 0, a file that changed): it starts over from nothing, once.
    for (bool fStartedOver = false;; fStartedOver = true)
    {
        std::uint64_t nOffset = partial.Offset();
        std::unique_ptr<nsSocket::IBlockingSocket> pData =
            pServer->OpenTransferAt(item.m_strFullPath, nsFTP::DC_RETR, nOffset);
        if (!pData)
        {
            partial.Keep();
            TellFailed(lane, item, item.m_strFullPath);
            return false;
        }
        ShowCurrentItem(item.m_strFullPath);
        // The server would not go on where the partial file ends: the whole file comes.
        if (nOffset == 0 && partial.Offset() > 0 && !partial.StartOver())
        {
            ShowSystemError(strPartial);
            ftp.CloseTransfer(std::move(pData));
            partial.Keep();
            TellFailed(lane, item, item.m_strFullPath);
            return false;
        }
        if (nOffset > 0) AddMoved(static_cast<std::int64_t>(nOffset), true);

        char block[kBlockSize];
        std::uint64_t nCount = 0;
        bool fEnd = false;
        bool fStopped = false;
        bool fWriteFailed = false;
        // Straight from the socket into the file where the kernel can; nothing is buffered in the file yet.
        bool fZeroCopy = partial.Flush();
        for (;;)
        {
            int nReceived = 0;
            const nsSocket::EFileMove eMove =
                fZeroCopy ? ftp.ReceiveToFile(*pData, partial.Handle(), kZeroCopyStep, nReceived)
                          : nsSocket::EFileMove::Unsupported;
            if (eMove == nsSocket::EFileMove::Failed) break;
            if (eMove == nsSocket::EFileMove::FileFailed)
            {
                ShowSystemError(strPartial);
                fWriteFailed = true;
                break;
            }
            if (eMove == nsSocket::EFileMove::Unsupported)
            {
                fZeroCopy = false;
                if (!ftp.ReadTransfer(*pData, block, sizeof block, nReceived)) break;
                if (nReceived > 0 && !partial.Write(block, static_cast<std::size_t>(nReceived)))
                {
                    ShowSystemError(strPartial);
                    fWriteFailed = true;
                    break;
                }
            }
            if (eMove == nsSocket::EFileMove::End || (eMove == nsSocket::EFileMove::Unsupported && nReceived <= 0))
            {
                fEnd = true;
                break;
            }
            AddMoved(nReceived);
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
        // Whole: the data ended (or a Cancel came with the last block), nothing was lost on the way here. A file
        // that grew on the server since it was listed is whole as it is now; one that seems shorter is whole only
        // when the server says it is that short now. A link's listed size is the link's own, not that of the file
        // it leads to, so only the end of the data tells.
        bool fWhole = !fWriteFailed && (fEnd || (fStopped && !item.m_fLink && nTotal == item.m_nSize));
        std::uint64_t nServerSize = 0;
        if (fWhole && !item.m_fLink && nTotal < item.m_nSize)
            fWhole = fRetrieved && ftp.GetFileSize(item.m_strFullPath, nServerSize) == nsFTP::EResult::Accepted &&
                     nServerSize == nTotal;
        // After a resume the two parts must add up to the server's file: its SIZE, else the listed size.
        std::wstring strText;
        if (fWhole && fRetrieved && nOffset > 0)
        {
            bool fKnown = ftp.GetFileSize(item.m_strFullPath, nServerSize) == nsFTP::EResult::Accepted;
            if (!fKnown && !item.m_fLink)
            {
                nServerSize = item.m_nSize;
                fKnown = true;
            }
            if (fKnown && nServerSize != nTotal)
            {
                if (!fStartedOver && !StopRequested() && partial.StartOver())
                {
                    AddMoved(-static_cast<std::int64_t>(nTotal), true);
                    continue;
                }
                fWhole = false;
                strText = L"Failed to download file:\n" + strTarget + L"\nAfter resuming at byte " +
                          std::to_wstring(nOffset) + L", the file has " + std::to_wstring(nTotal) +
                          L" bytes, but the server's has " + std::to_wstring(nServerSize) + L".";
                // What arrived is not a beginning of the server's file: nothing of it is worth keeping.
                partial.StartOver();
            }
        }
        if (fWhole && fRetrieved)
        {
            if (!partial.Commit())
            {
                ShowSystemError(strTarget);
                TellFailed(lane, item, item.m_strFullPath);
                return false;
            }
            Tell(lane, item, EItemResult::Done, strTarget, nTotal, nOffset);
            return true;
        }
        partial.Keep();
        // A bad final reply alone says enough by itself.
        if (!fWhole && strText.empty() && !ftp.IsConnected())
        {
            // The user's words for what happened; where the part that arrived waits is no help to someone whose
            // server has gone (and may be a copy the user never sees, handed to another program). The engine's
            // lines on the same loss (no final reply, the server closed) would only say it again.
            strText = L"The connection to the server was lost.";
            lane.pLog->Forget(item.m_strFullPath);
        }
        else if (!fWhole && strText.empty())
        {
            strText = L"Failed to download file:\n" + strTarget;
            if (nTotal > 0)
            {
                strText += L"\nWhat arrived is kept in " + strPartial + L".";
                if (ftp.CanRestartStream()) strText += L" Downloading the file again goes on from there.";
            }
        }
        TellFailed(lane, item, item.m_strFullPath, strText, strTarget);
        return false;
    }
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
        ShowCurrentItem(strPath);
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
            TellFailed(m_mainLane, *entry.pItem, strPath);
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
