// CServerConnection: the remote file operations on a view's rows that need no dialog — open a folder, rename,
// change permissions.

#include "ServerConnection.h"

#include "ListCtrlEx.h"
#include "ftp/TextHelpers.h"
#include "platform/WaitCursor.h"

#include <QString>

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
    for (const int nRow : list.GetSelectedItems())
    {
        if (const CListingRecord* pRecord = RecordForRow(list, nRow))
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
}
