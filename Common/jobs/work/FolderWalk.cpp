#include "FolderWalk.h"

#include "LocalFolder.h"
#include "LocalPath.h"

#include "ftp/TextHelpers.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace
{

constexpr std::wstring_view kLinkArrow = L" -> ";

bool Stopped(const CWalkOptions& options)
{
    return options.fnStop && options.fnStop();
}

// The parts of a "/" path with "." dropped and ".." taking one part back (never above the start).
std::vector<std::wstring> NormalisedParts(const std::wstring& strPath)
{
    std::vector<std::wstring> vParts;
    size_t nStart = 0;
    while (nStart <= strPath.size())
    {
        size_t nEnd = strPath.find(L'/', nStart);
        if (nEnd == std::wstring::npos) nEnd = strPath.size();
        std::wstring strPart = strPath.substr(nStart, nEnd - nStart);
        if (strPart == L"..")
        {
            if (!vParts.empty()) vParts.pop_back();
        }
        else if (!strPart.empty() && strPart != L".")
        {
            vParts.push_back(std::move(strPart));
        }
        nStart = nEnd + 1;
    }
    return vParts;
}

// A folder at the given depth is not read when its content would lie beyond the limit.
bool BeyondDepth(CTransferList& list, CTransferItem& folder)
{
    if (folder.m_nDepth < kMaxWalkDepth) return false;
    list.LeaveOut(ELeftOut::TooDeep, {}, folder.m_strFullPath);
    folder.m_fExpanded = true;
    return true;
}

CTransferItem* AddFound(CTransferList& list, std::size_t nFolder, bool fFolder, std::wstring strRelative,
                        std::wstring strFull, std::uint64_t nSize, std::uint64_t nModified, bool fLink)
{
    const int nDepth = list.At(nFolder).m_nDepth + 1;
    CTransferItem* pItem = list.Add(fFolder, std::move(strRelative), std::move(strFull), nSize, nModified, fLink);
    if (pItem == nullptr) return nullptr;
    pItem->m_nDepth = nDepth;
    pItem->m_nParent = nFolder;
    return pItem;
}

// The caller's item that the folder at nFolder was found below (or that folder itself).
std::size_t RootOf(const CTransferList& list, std::size_t nFolder)
{
    while (list.At(nFolder).m_nParent != CTransferItem::npos)
        nFolder = list.At(nFolder).m_nParent;
    return nFolder;
}

std::string RealPath(const std::string& strPath)
{
    std::unique_ptr<char, decltype(&std::free)> pReal(::realpath(strPath.c_str(), nullptr), &std::free);
    return pReal ? std::string(pReal.get()) : std::string();
}

// Whether strInner is strOuter or lies inside it (both resolved paths).
bool IsSameOrInside(const std::string& strInner, const std::string& strOuter)
{
    if (strOuter.empty() || strInner.compare(0, strOuter.size(), strOuter) != 0) return false;
    return strInner.size() == strOuter.size() || strOuter == "/" || strInner[strOuter.size()] == '/';
}

// Whether the local folder with this identity is the folder at nFolder or one it lies in.
bool IsLocalAncestor(const CTransferList& list, std::size_t nFolder, std::uint64_t nDevice, std::uint64_t nInode)
{
    for (std::size_t n = nFolder; n != CTransferItem::npos; n = list.At(n).m_nParent)
    {
        const CTransferItem& ancestor = list.At(n);
        if (ancestor.m_fIdentity && ancestor.m_nDevice == nDevice && ancestor.m_nInode == nInode) return true;
    }
    return false;
}

// Whether the server folder with this identity is the folder at nFolder or one it lies in.
bool IsServerAncestor(const CTransferList& list, std::size_t nFolder, const std::wstring& strId)
{
    for (std::size_t n = nFolder; n != CTransferItem::npos; n = list.At(n).m_nParent)
        if (list.At(n).m_strServerId == strId) return true;
    return false;
}

void ExpandServerFolder(CTransferList& list, std::size_t nFolder, CServerAccess& server, const CWalkOptions& options)
{
    nsFTP::TFileStatusSequence vEntries;
    if (!server.ListFolder(list.At(nFolder).m_strFullPath, vEntries, !options.fFollowLinks))
    {
        if (options.fnNotListed) options.fnNotListed(list.At(nFolder));
        return;
    }
    // Copies: adding items may not move the folder (a deque), but its strings are read while others are made.
    const std::wstring strFolderRelative = list.At(nFolder).m_strRelativePath;
    const std::wstring strFolderFull = list.At(nFolder).m_strFullPath;
    for (const auto& pStatus : vEntries)
    {
        const nsFTP::CFTPFileStatus& status = *pStatus;
        if (status.m_strName == L"." || status.m_strName == L"..") continue;
        std::wstring strName = status.m_strName;
        std::wstring strTarget;
        const bool fLink = !status.m_strAttributes.empty() && status.m_strAttributes[0] == L'l';
        if (fLink)
        {
            const size_t nArrow = strName.find(kLinkArrow);
            if (nArrow != std::wstring::npos)
            {
                strTarget = strName.substr(nArrow + kLinkArrow.size());
                strName.resize(nArrow);
            }
        }
        if (!IsSafeServerName(strName))
        {
            list.LeaveOut(ELeftOut::UnsafeName, strFolderFull, strName);
            continue;
        }
        std::wstring strFull = JoinRemotePath(strFolderFull, strName);
        bool fFolder = status.m_fIsDirectory;
        if (fLink && !options.fFollowLinks) fFolder = false;
        // A machine listing may show a link to a folder as that folder, with the folder's identity: one that is
        // already on the way down is a loop, however the server spells its path.
        const bool fIdentity = fFolder && status.m_nIdKnown != 0 && !status.m_strId.empty();
        if (fFolder && ((fLink && LinkLeadsAbove(strFolderFull, strTarget)) ||
                        (fIdentity && IsServerAncestor(list, nFolder, status.m_strId))))
        {
            list.LeaveOut(ELeftOut::LinkLoop, {}, std::move(strFull));
            continue;
        }
        const std::uint64_t nSize = status.m_nSize > 0 ? static_cast<std::uint64_t>(status.m_nSize) : 0;
        CTransferItem* pItem =
            AddFound(list, nFolder, fFolder, JoinRemotePath(strFolderRelative, strName), std::move(strFull), nSize,
                     FileTimeTicksFromUnixSeconds(status.m_tModified), fLink);
        if (pItem != nullptr && fIdentity) pItem->m_strServerId = status.m_strId;
    }
    list.At(nFolder).m_fExpanded = true;
}

void ExpandLocalFolder(CTransferList& list, std::size_t nFolder, const CWalkOptions& options)
{
    const std::string strFolderBytes = LocalBytesFromWide(list.At(nFolder).m_strFullPath);
    CLocalEntry self;
    std::vector<CLocalEntry> vEntries;
    if (!StatLocalPath(strFolderBytes, self) || !ReadLocalFolder(strFolderBytes, vEntries))
    {
        list.LeaveOut(ELeftOut::Unreadable, {}, list.At(nFolder).m_strFullPath);
        return;
    }
    {
        CTransferItem& folder = list.At(nFolder);
        folder.m_fIdentity = true;
        folder.m_nDevice = self.nDevice;
        folder.m_nInode = self.nInode;
    }
    const std::wstring strFolderRelative = list.At(nFolder).m_strRelativePath;
    const std::wstring strFolderFull = list.At(nFolder).m_strFullPath;
    const std::string strRootReal = RealPath(LocalBytesFromWide(list.At(RootOf(list, nFolder)).m_strFullPath));
    for (CLocalEntry& entry : vEntries)
    {
        if (entry.strName == L"." || entry.strName == L"..") continue;
        const bool fFolder = entry.fDirectory && (options.fFollowLinks || !entry.fLink);
        std::wstring strFull = JoinLocalPath(strFolderFull, entry.strName);
        // A transfer reads what it finds: a FIFO would block it for ever, a link that leads nowhere cannot be
        // read. A delete removes them like any entry (a link as the link it is).
        if (options.fFollowLinks && (entry.fSpecial || entry.fBroken))
        {
            list.LeaveOut(ELeftOut::NotAFile, {}, std::move(strFull));
            continue;
        }
        // A folder that is this one or one above it (a link, a bind mount) would be walked for ever; so would a
        // link to a folder that holds the caller's item.
        if (fFolder && (IsLocalAncestor(list, nFolder, entry.nDevice, entry.nInode) ||
                        (entry.fLink && IsSameOrInside(strRootReal, RealPath(LocalBytesFromWide(strFull))))))
        {
            list.LeaveOut(ELeftOut::LinkLoop, {}, std::move(strFull));
            continue;
        }
        // A folder counts with no size of its own, as on the file systems the jobs were made for.
        AddFound(list, nFolder, fFolder, JoinRemotePath(strFolderRelative, entry.strName), std::move(strFull),
                 fFolder ? 0 : entry.nSize, entry.nModified, entry.fLink);
    }
    list.At(nFolder).m_fExpanded = true;
}

// Whether the walk reads this item: a folder not yet expanded, not left out, and (for deletes) not a link.
bool Wanted(const CTransferItem& item, const CWalkOptions& options)
{
    return item.m_fFolder && !item.m_fExpanded && !item.m_fLeftOut && (options.fFollowLinks || !item.m_fLink);
}

// The caller's folders came from the view's listing; in a machine listing a link may have looked like the folder it
// points at. A delete must not walk through one, so their parent folders are asked again in a listing that marks
// links (one request per parent: the caller's items share one in practice).
void MarkCallersLinks(CTransferList& list, CServerAccess& server)
{
    std::map<std::wstring, std::vector<std::size_t>> mapByParent;
    for (std::size_t n = 0; n < list.Size(); ++n)
    {
        const CTransferItem& item = list.At(n);
        if (item.m_nParent != CTransferItem::npos || !item.m_fFolder || item.m_fLink || item.m_fLeftOut) continue;
        const size_t nSlash = item.m_strFullPath.rfind(L'/');
        if (nSlash == std::wstring::npos || nSlash + 1 == item.m_strFullPath.size()) continue;
        mapByParent[item.m_strFullPath.substr(0, nSlash == 0 ? 1 : nSlash)].push_back(n);
    }
    for (const auto& [strParent, vItems] : mapByParent)
    {
        nsFTP::TFileStatusSequence vEntries;
        if (!server.ListFolder(strParent, vEntries, true)) continue;
        for (const auto& pStatus : vEntries)
        {
            const std::wstring& strName = pStatus->m_strName;
            if (pStatus->m_strAttributes.empty() || pStatus->m_strAttributes[0] != L'l') continue;
            const std::wstring strLink = strName.substr(0, strName.find(kLinkArrow));
            for (std::size_t n : vItems)
            {
                CTransferItem& item = list.At(n);
                if (item.m_strFullPath.compare(item.m_strFullPath.rfind(L'/') + 1, std::wstring::npos, strLink) == 0)
                    item.m_fLink = true;
            }
        }
    }
}

} // namespace

bool LinkLeadsAbove(const std::wstring& strFolder, const std::wstring& strTarget)
{
    if (strTarget.empty()) return false;
    const std::vector<std::wstring> vFolder = NormalisedParts(strFolder);
    const std::vector<std::wstring> vTarget =
        NormalisedParts(strTarget[0] == L'/' ? strTarget : JoinRemotePath(strFolder, strTarget));
    // A target that climbs above a relative folder's start normalises to its start: that is above it too.
    if (vTarget.size() > vFolder.size()) return false;
    for (size_t n = 0; n < vTarget.size(); ++n)
        if (vTarget[n] != vFolder[n]) return false;
    return true;
}

void ExpandServerFolders(CTransferList& list, const CWalkOptions& options)
{
    CServerAccess* pServer = list.GetServer();
    if (pServer == nullptr) return;
    if (!options.fFollowLinks && pServer->Engine().UsesMachineListings()) MarkCallersLinks(list, *pServer);
    // One pass from the front: what is added goes to the back, so this is the order in which a scan that
    // restarts from the first item after each folder would find them.
    for (std::size_t n = 0; n < list.Size(); ++n)
    {
        if (!Wanted(list.At(n), options)) continue;
        if (Stopped(options)) return;
        if (BeyondDepth(list, list.At(n))) continue;
        ExpandServerFolder(list, n, *pServer, options);
    }
}

void ExpandLocalFolders(CTransferList& list, const CWalkOptions& options)
{
    for (std::size_t n = 0; n < list.Size(); ++n)
    {
        CTransferItem& item = list.At(n);
        if (!item.m_fFolder || item.m_fExpanded || item.m_fLeftOut) continue;
        if (!options.fFollowLinks)
        {
            // A caller's folder may itself be a link: a delete removes the link, not what it points at.
            struct stat st
            {
            };
            if (::lstat(LocalBytesFromWide(item.m_strFullPath).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            {
                item.m_fLink = true;
                continue;
            }
        }
        if (!Wanted(item, options)) continue;
        if (Stopped(options)) return;
        if (BeyondDepth(list, item)) continue;
        ExpandLocalFolder(list, n, options);
    }
}
