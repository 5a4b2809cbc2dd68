#include "FolderWalk.h"

#include "LinkProbe.h"
#include "LocalFolder.h"
#include "LocalPath.h"
#include "WalkedFolders.h"

#include "ftp/TextHelpers.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace
{

constexpr std::wstring_view kLinkArrow = L" -> ";

bool Stopped(const CWalkOptions& options)
{
    return options.fnStop && options.fnStop();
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

// Where a server folder is by the server's own account: links below it are resolved from there.
std::wstring ServerPathOf(const CTransferItem& item)
{
    return item.m_strServerPath.empty() ? item.m_strFullPath : item.m_strServerPath;
}

// One call of the server walk: the folders it has taken in, and the probe that asks the server about links (made
// on first use; it takes the server back to its folder when the walk ends).
struct CServerWalk
{
    CTransferList& list;
    CServerAccess& server;
    const CWalkOptions& options;
    CWalkedFolders walked;
    std::optional<CLinkProbe> probe;

    CLinkTarget Probe(const std::wstring& strPath)
    {
        if (!probe) probe.emplace(server.Engine());
        return probe->Probe(strPath);
    }
};

// A link in a UNIX listing whose target is a plain entry of the same listing is that entry's kind, with no
// question to the server; null otherwise.
const nsFTP::CFTPFileStatus* SiblingTarget(const std::map<std::wstring, const nsFTP::CFTPFileStatus*>& mapPlain,
                                           const std::wstring& strFolder, const std::wstring& strTarget)
{
    if (strTarget.empty() || strTarget[0] == L'/') return nullptr;
    const std::wstring strResolved = CWalkedFolders::Normalised(JoinRemotePath(strFolder, strTarget));
    const size_t nSlash = strResolved.rfind(L'/');
    if (nSlash == std::wstring::npos) return nullptr;
    const std::wstring strParent = nSlash == 0 ? std::wstring(L"/") : strResolved.substr(0, nSlash);
    if (strParent != CWalkedFolders::Normalised(strFolder)) return nullptr;
    const auto it = mapPlain.find(strResolved.substr(nSlash + 1));
    return it == mapPlain.end() ? nullptr : it->second;
}

void SplitLink(const nsFTP::CFTPFileStatus& status, std::wstring& strName, std::wstring& strTarget)
{
    strName = status.m_strName;
    strTarget.clear();
    const size_t nArrow = strName.find(kLinkArrow);
    if (nArrow == std::wstring::npos) return;
    strTarget = strName.substr(nArrow + kLinkArrow.size());
    strName.resize(nArrow);
}

bool IsLinkStatus(const nsFTP::CFTPFileStatus& status)
{
    return !status.m_strAttributes.empty() && status.m_strAttributes[0] == L'l';
}

// A link found in a folder that a transfer walks: added as the file it leads to, or as the folder it leads to
// unless the walk takes that folder in already or it lies above; a link that leads nowhere is left out.
void AddFoundLink(CServerWalk& walk, std::size_t nFolder, const nsFTP::CFTPFileStatus& status,
                  const std::wstring& strName, const std::wstring& strTarget,
                  const std::map<std::wstring, const nsFTP::CFTPFileStatus*>& mapPlain)
{
    CTransferList& list = walk.list;
    const std::wstring strFolderFull = list.At(nFolder).m_strFullPath;
    const std::wstring strFolderServer = ServerPathOf(list.At(nFolder));
    const std::wstring strFolderRelative = list.At(nFolder).m_strRelativePath;
    std::wstring strFull = JoinRemotePath(strFolderFull, strName);
    if (LinkLeadsAbove(strFolderFull, strTarget) || LinkLeadsAbove(strFolderServer, strTarget))
    {
        list.LeaveOut(ELeftOut::LinkLoop, {}, std::move(strFull));
        return;
    }
    // proftpd's MLSD gives a link the "unique" fact of what it leads to.
    const std::wstring strId = status.m_nIdKnown != 0 ? std::wstring(status.m_strId) : std::wstring();
    if (!strId.empty() && walk.walked.Knows({}, strId))
    {
        list.LeaveOut(ELeftOut::NotFollowed, {}, std::move(strFull));
        return;
    }
    CLinkTarget target;
    if (const nsFTP::CFTPFileStatus* pSibling = SiblingTarget(mapPlain, strFolderServer, strTarget))
    {
        target.kind = pSibling->m_fIsDirectory ? ELinkKind::Folder : ELinkKind::File;
        target.strFolder = CWalkedFolders::Normalised(JoinRemotePath(strFolderServer, strTarget));
        target.fSizeKnown = pSibling->m_nSize > 0;
        target.nSize = target.fSizeKnown ? static_cast<std::uint64_t>(pSibling->m_nSize) : 0;
    }
    else
    {
        target = walk.Probe(strFull);
    }
    const std::uint64_t nModified = FileTimeTicksFromUnixSeconds(status.m_tModified);
    const std::wstring strRelative = JoinRemotePath(strFolderRelative, strName);
    switch (target.kind)
    {
    case ELinkKind::Nowhere:
        list.LeaveOut(ELeftOut::NotAFile, {}, std::move(strFull));
        return;
    case ELinkKind::File:
        if (CTransferItem* pItem =
                AddFound(list, nFolder, false, strRelative, std::move(strFull), target.nSize, nModified, true))
            pItem->m_fLinkResolved = true;
        return;
    case ELinkKind::Folder:
        break;
    }
    // Where the server says the link leads: the folder being walked or one above it is a loop, however the
    // link spelt it (an absolute path of the server's own file system, or none at all).
    if (CWalkedFolders::IsSameOrAbove(target.strFolder, strFolderServer) ||
        CWalkedFolders::IsSameOrAbove(target.strFolder, strFolderFull))
    {
        list.LeaveOut(ELeftOut::LinkLoop, {}, std::move(strFull));
        return;
    }
    if (walk.walked.Knows(target.strFolder, strId))
    {
        list.LeaveOut(ELeftOut::NotFollowed, {}, std::move(strFull));
        return;
    }
    walk.walked.Add(target.strFolder, strId);
    CTransferItem* pItem = AddFound(list, nFolder, true, strRelative, std::move(strFull), 0, nModified, true);
    if (pItem == nullptr) return;
    pItem->m_fLinkResolved = true;
    pItem->m_strServerPath = target.strFolder;
    pItem->m_strServerId = strId;
}

void ExpandServerFolder(CServerWalk& walk, std::size_t nFolder)
{
    CTransferList& list = walk.list;
    const CWalkOptions& options = walk.options;
    nsFTP::TFileStatusSequence vEntries;
    if (!walk.server.ListFolder(list.At(nFolder).m_strFullPath, vEntries, !options.fFollowLinks))
    {
        if (options.fnNotListed) options.fnNotListed(list.At(nFolder));
        return;
    }
    // Copies: adding items may not move the folder (a deque), but its strings are read while others are made.
    const std::wstring strFolderRelative = list.At(nFolder).m_strRelativePath;
    const std::wstring strFolderFull = list.At(nFolder).m_strFullPath;
    const std::wstring strFolderServer = ServerPathOf(list.At(nFolder));

    // The plain entries first: links may name them, and a link to a folder of this listing is that folder,
    // walked once under its own name. A folder the walk knows already (a machine listing may show a link as
    // the folder it leads to, with that folder's identity) is not taken in again.
    std::map<std::wstring, const nsFTP::CFTPFileStatus*> mapPlain;
    std::set<const nsFTP::CFTPFileStatus*> setSkipped;
    for (const auto& pStatus : vEntries)
    {
        const nsFTP::CFTPFileStatus& status = *pStatus;
        const std::wstring strPlain = status.m_strName;
        if (IsLinkStatus(status) || !IsSafeServerName(strPlain)) continue;
        mapPlain.emplace(strPlain, &status);
        if (!status.m_fIsDirectory) continue;
        const std::wstring strId = status.m_nIdKnown != 0 ? std::wstring(status.m_strId) : std::wstring();
        const std::wstring strPath = JoinRemotePath(strFolderServer, strPlain);
        if (!strId.empty() && IsServerAncestor(list, nFolder, strId))
        {
            list.LeaveOut(ELeftOut::LinkLoop, {}, JoinRemotePath(strFolderFull, strPlain));
            setSkipped.insert(&status);
        }
        else if (options.fFollowLinks && walk.walked.Knows(strPath, strId))
        {
            list.LeaveOut(ELeftOut::NotFollowed, {}, JoinRemotePath(strFolderFull, strPlain));
            setSkipped.insert(&status);
        }
        else
        {
            walk.walked.Add(strPath, strId);
        }
    }

    for (const auto& pStatus : vEntries)
    {
        const nsFTP::CFTPFileStatus& status = *pStatus;
        if (status.m_strName == L"." || status.m_strName == L"..") continue;
        if (setSkipped.count(&status) != 0) continue;
        const bool fLink = IsLinkStatus(status);
        std::wstring strName = status.m_strName;
        std::wstring strTarget;
        if (fLink) SplitLink(status, strName, strTarget);
        if (!IsSafeServerName(strName))
        {
            list.LeaveOut(ELeftOut::UnsafeName, strFolderFull, strName);
            continue;
        }
        if (fLink && options.fFollowLinks)
        {
            AddFoundLink(walk, nFolder, status, strName, strTarget, mapPlain);
            continue;
        }
        std::wstring strFull = JoinRemotePath(strFolderFull, strName);
        // A delete takes a link as the entry it is.
        const bool fFolder = status.m_fIsDirectory && !fLink;
        const bool fIdentity = fFolder && status.m_nIdKnown != 0 && !status.m_strId.empty();
        const std::uint64_t nSize = status.m_nSize > 0 ? static_cast<std::uint64_t>(status.m_nSize) : 0;
        CTransferItem* pItem =
            AddFound(list, nFolder, fFolder, JoinRemotePath(strFolderRelative, strName), std::move(strFull), nSize,
                     FileTimeTicksFromUnixSeconds(status.m_tModified), fLink);
        if (pItem == nullptr || !fFolder) continue;
        if (fIdentity) pItem->m_strServerId = status.m_strId;
        if (!list.At(nFolder).m_strServerPath.empty())
            pItem->m_strServerPath = JoinRemotePath(strFolderServer, strName);
    }
    list.At(nFolder).m_fExpanded = true;
}

// The caller's links, for a transfer: each is the file or folder it leads to, or is left out when it leads
// nowhere.
void ResolveCallersLinks(CServerWalk& walk)
{
    CTransferList& list = walk.list;
    for (std::size_t n = 0; n < list.Size(); ++n)
    {
        CTransferItem& item = list.At(n);
        if (item.m_nParent != CTransferItem::npos) break;
        // A link the caller passes as a file is one (the view has settled it, or the server refused to enter it).
        if (!item.m_fLink || !item.m_fFolder || item.m_fLinkResolved || item.m_fLeftOut) continue;
        const CLinkTarget target = walk.Probe(item.m_strFullPath);
        list.At(n).m_fLinkResolved = true;
        switch (target.kind)
        {
        case ELinkKind::Nowhere:
            list.At(n).m_fLeftOut = true;
            list.LeaveOut(ELeftOut::NotAFile, {}, list.At(n).m_strFullPath);
            break;
        case ELinkKind::File:
            list.MakeFile(n, target.fSizeKnown ? target.nSize : 0);
            break;
        case ELinkKind::Folder:
            list.At(n).m_strServerPath = target.strFolder;
            break;
        }
    }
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
    const std::vector<std::wstring> vFolder = CWalkedFolders::NormalisedParts(strFolder);
    const std::vector<std::wstring> vTarget =
        CWalkedFolders::NormalisedParts(strTarget[0] == L'/' ? strTarget : JoinRemotePath(strFolder, strTarget));
    // A target that climbs above a relative folder's start normalises to its start: that is above it too.
    if (vTarget.size() > vFolder.size()) return false;
    for (size_t n = 0; n < vTarget.size(); ++n)
        if (vTarget[n] != vFolder[n]) return false;
    return true;
}

void ResolveServerLinks(CTransferList& list)
{
    CServerAccess* pServer = list.GetServer();
    if (pServer == nullptr) return;
    const CWalkOptions options;
    CServerWalk walk{list, *pServer, options, {}, {}};
    ResolveCallersLinks(walk);
}

void ExpandServerFolders(CTransferList& list, const CWalkOptions& options)
{
    CServerAccess* pServer = list.GetServer();
    if (pServer == nullptr) return;
    if (!options.fFollowLinks && pServer->Engine().UsesMachineListings()) MarkCallersLinks(list, *pServer);
    CServerWalk walk{list, *pServer, options, {}, {}};
    if (options.fFollowLinks) ResolveCallersLinks(walk);
    // The caller's folders are taken in from the start: a link below one that leads to another is not followed.
    for (std::size_t n = 0; n < list.Size() && list.At(n).m_nParent == CTransferItem::npos; ++n)
    {
        const CTransferItem& item = list.At(n);
        if (item.m_fFolder && !item.m_fLeftOut && (options.fFollowLinks || !item.m_fLink))
            walk.walked.Add(ServerPathOf(item), item.m_strServerId);
    }
    // One pass from the front: what is added goes to the back, so this is the order in which a scan that
    // restarts from the first item after each folder would find them.
    for (std::size_t n = 0; n < list.Size(); ++n)
    {
        if (!Wanted(list.At(n), options)) continue;
        if (Stopped(options)) return;
        if (BeyondDepth(list, list.At(n))) continue;
        ExpandServerFolder(walk, n);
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
