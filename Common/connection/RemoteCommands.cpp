// CServerConnection: the remote file operations on a view's rows that need no dialog — open a folder, rename,
// change permissions.

#include "ServerConnection.h"

#include "ListCtrlEx.h"
#include "ftp/FailureLog.h"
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

std::vector<nsFTP::CFailure> CServerConnection::ChangePermissions(const std::wstring& strPermissions, CListCtrlEx& list,
                                                                  QComboBox& combo, CImageList& large,
                                                                  CImageList& small)
{
    if (GetCurrentFolder().empty()) return {};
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
    std::vector<nsFTP::CFailure> vFailures;
    CallServer(QStringLiteral("Changing the permissions..."),
               [&]
               {
                   // Each refusal is kept with its path, and the rest still go: one message at the end, not a box per
                   // row with the Cancel of the wait behind it. A Cancel leaves the rest as they were; the refusals
                   // before it are still news.
                   nsFTP::CFailureLog log;
                   const nsFTP::CThreadReport keep(log);
                   for (const std::wstring& strPath : vPaths)
                   {
                       if (m_ftp.SendSiteCommand(L"CHMOD " + strPermissions + L" " + strPath) ==
                           nsFTP::EResult::Accepted)
                       {
                           log.Forget();
                           continue;
                       }
                       if (m_ftp.WasCancelled()) break;
                       log.Fail(strPath);
                       // Without the connection every further row would fail the same way.
                       if (!m_ftp.IsConnected()) break;
                   }
                   log.Forget();
                   vFailures = log.Take();
               });
    Refresh(combo, list, large, small);
    // The rows just changed stay selected, for a look at their new attributes.
    SelectRowsNamed(list, vChanged);
    return vFailures;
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
