// CServerConnection: the remote file operations on a view's rows that need no dialog — open a folder, rename,
// change permissions.

#include "ServerConnection.h"

#include "ListCtrlEx.h"
#include "ftp/TextHelpers.h"
#include "platform/WaitCursor.h"

#include <QString>

#include <set>

const CListingRecord* CServerConnection::RecordForRow(const CListCtrlEx& list, int nRow) const
{
    if (nRow < 0 || nRow >= list.GetItemCount()) return nullptr;
    const std::uint32_t nPosition = list.GetItemData(nRow);
    return nPosition < m_vListing.size() ? &m_vListing[nPosition] : nullptr;
}

bool CServerConnection::OpenFolder(CListCtrlEx& list, QComboBox& combo, CImageList& large, CImageList& small)
{
    const CListingRecord* pRecord = RecordForRow(list, list.GetFirstSelectedItem());
    if (pRecord == nullptr || !pRecord->m_nDirectory) return false;
    // The target folder of a selected folder row is that folder.
    std::wstring strFolder;
    if (GetTargetFolder(list, strFolder) && ChangeFolder(strFolder)) Refresh(combo, list, large, small);
    return true;
}

bool CServerConnection::RenameRemote(const std::wstring& strFrom, const std::wstring& strTo)
{
    bool fRenamed = false;
    CallServer(QStringLiteral("Renaming..."),
               [&] { fRenamed = m_ftp.RenameRemote(strFrom, strTo) == nsFTP::EResult::Accepted; });
    return fRenamed;
}

void CServerConnection::ChangePermissions(const std::wstring& strPermissions, CListCtrlEx& list, QComboBox& combo,
                                          CImageList& large, CImageList& small)
{
    if (GetCurrentFolder().empty()) return;
    CWaitCursor wait;
    // The paths first: the worker touches no widget.
    std::vector<std::wstring> vPaths;
    std::vector<std::wstring> vChanged;
    for (const int nRow : list.GetSelectedItems())
    {
        const CListingRecord* pRecord = RecordForRow(list, nRow);
        if (pRecord == nullptr) continue;
        vChanged.push_back(pRecord->m_strDisplayName);
        vPaths.push_back(JoinRemotePath(pRecord->m_strFolderPath, pRecord->m_strDisplayName));
    }
    CallServer(QStringLiteral("Changing the permissions..."),
               [&]
               {
                   // Each outcome is the server's business; a refusal has been shown, and the rest still go.
                   for (const std::wstring& strPath : vPaths)
                       static_cast<void>(m_ftp.SendSiteCommand(L"CHMOD " + strPermissions + L" " + strPath));
               });
    Refresh(combo, list, large, small);
    // The rows just changed stay selected, for a look at their new attributes.
    SelectRowsNamed(list, vChanged);
}

void CServerConnection::SelectRowsNamed(CListCtrlEx& list, const std::vector<std::wstring>& vNames) const
{
    if (vNames.empty()) return;
    const std::set<std::wstring> setNames(vNames.begin(), vNames.end());
    list.SetItemState(-1, 0, CListCtrlEx::kStateSelected | CListCtrlEx::kStateFocused);
    bool fFirst = true;
    for (int nRow = 0; nRow < list.GetItemCount(); ++nRow)
    {
        const CListingRecord* pRecord = RecordForRow(list, nRow);
        if (pRecord == nullptr || setNames.count(pRecord->m_strDisplayName) == 0) continue;
        list.SetItemState(nRow, CListCtrlEx::kStateSelected | (fFirst ? CListCtrlEx::kStateFocused : 0),
                          CListCtrlEx::kStateSelected | CListCtrlEx::kStateFocused);
        if (fFirst) list.EnsureVisible(nRow);
        fFirst = false;
    }
}
