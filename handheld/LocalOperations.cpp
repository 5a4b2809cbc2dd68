#include "LocalOperations.h"

#include "LocalFolderState.h"
#include "connection/ListCtrlEx.h"
#include "ftp/TextHelpers.h"
#include "jobs/PropDlg.h"
#include "jobs/RemoteOperations.h"
#include "jobs/TextDlg.h"
#include "jobs/UploadDlg.h"
#include "jobs/work/LocalPath.h"
#include "jobs/work/TransferList.h"
#include "platform/MessageBridge.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/TimeText.h"

#include <QComboBox>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace
{

QString Q(const std::wstring& str)
{
    return QString::fromStdWString(str);
}

// Selects the row of the entry named strName (nothing when it is not in the folder shown, as after a move
// elsewhere) and scrolls to it.
void SelectRowNamed(const CLocalFolderState& state, CListCtrlEx& list, const std::wstring& strName)
{
    list.SetItemState(-1, 0, CListCtrlEx::kStateSelected | CListCtrlEx::kStateFocused);
    for (int nRow = 0; nRow < list.GetItemCount(); ++nRow)
    {
        const CFindData* pEntry = state.EntryForRow(list, nRow);
        if (pEntry == nullptr || pEntry->strName != strName) continue;
        list.SetItemState(nRow, CListCtrlEx::kStateSelected | CListCtrlEx::kStateFocused,
                          CListCtrlEx::kStateSelected | CListCtrlEx::kStateFocused);
        list.EnsureVisible(nRow);
        return;
    }
}

} // namespace

bool MoveLocalEntry(const std::string& strFrom, const std::string& strTo)
{
    if (::renameat2(AT_FDCWD, strFrom.c_str(), AT_FDCWD, strTo.c_str(), RENAME_NOREPLACE) == 0) return true;
    // A file system that cannot refuse in the same step: look first. Only there is a moment in which a new entry
    // could slip in.
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat st
    {
    };
    if (::lstat(strFrom.c_str(), &st) != 0) return false;
    if (::lstat(strTo.c_str(), &st) == 0)
    {
        errno = EEXIST;
        return false;
    }
    return ::rename(strFrom.c_str(), strTo.c_str()) == 0;
}

CLocalOperations::CLocalOperations(CLocalFolderState& state, CListCtrlEx& list, QComboBox& combo, CImageList& large,
                                   CImageList& small)
    : m_state(state), m_list(list), m_combo(combo), m_large(large), m_small(small)
{
}

QWidget* CLocalOperations::DialogParent() const
{
    return m_list.window();
}

void CLocalOperations::Show()
{
    m_state.ShowFolder(m_combo, m_list, m_large, m_small);
    if (m_state.CurrentFolder() == m_strRemembered) return;
    // By its bytes: a name need not be UTF-8. A registry that cannot be written only costs the next start its
    // place.
    const std::string strBytes = LocalBytesFromWide(m_state.CurrentFolder());
    const std::vector<std::uint8_t> vData(strBytes.begin(), strBytes.end());
    if (CRegistry::SetValue(kStateKey, kLastFolderValue, REG_BINARY, vData)) m_strRemembered = m_state.CurrentFolder();
}

std::optional<std::string> CLocalOperations::LastShownFolder()
{
    const std::optional<CRegValue> value = CRegistry::QueryValue(kStateKey, kLastFolderValue);
    if (!value || value->nType != REG_BINARY) return std::nullopt;
    return std::string(value->vData.begin(), value->vData.end());
}

void CLocalOperations::Open()
{
    const CFindData* pEntry = m_state.EntryForRow(m_list, m_list.GetFirstSelectedItem());
    if (pEntry == nullptr) return;
    if (pEntry->IsDirectory())
    {
        const std::wstring strFolder = m_state.TargetFolder(m_list);
        if (strFolder.empty()) return;
        m_state.SetCurrentFolder(strFolder);
        Show();
        return;
    }
    // By its bytes: the name need not be UTF-8. Without a program for its type the desktop would do nothing,
    // which looks like a dead command.
    const std::string strPathBytes = LocalBytesFromWide(m_state.PathOf(*pEntry));
    const QString strTypePath = QFile::decodeName(QByteArray::fromStdString(strPathBytes));
    if (!nsShell::HasDefaultProgram(strTypePath))
    {
        nsUi::MessageBox(
            QStringLiteral("The file \"%1\" was not opened: no program is set to open files of its type (%2).")
                .arg(Q(pEntry->strName), nsShell::FileTypeText(strTypePath)),
            QMessageBox::Information);
        return;
    }
    if (!nsShell::OpenWithDefaultProgram(strPathBytes))
        nsUi::MessageBox(
            QStringLiteral("The file \"%1\" was not opened: the program set to open files of its type (%2) "
                           "could not be started.")
                .arg(Q(pEntry->strName), nsShell::FileTypeText(strTypePath)),
            QMessageBox::Warning);
}

void CLocalOperations::GoToHistoryEntry()
{
    const int nIndex = m_combo.currentIndex();
    if (nIndex < 0) return;
    std::wstring strFolder = CLocalFolderState::HistoryFolder(m_combo, nIndex);
    while (m_combo.count() > nIndex)
        m_combo.removeItem(m_combo.count() - 1);
    m_state.SetCurrentFolder(std::move(strFolder));
    Show();
}

namespace
{

// The folder holding strFolder, or empty when there is none above it.
std::wstring ParentFolder(const std::wstring& strFolder)
{
    std::wstring str = strFolder;
    while (str.size() > 1 && str.back() == L'/')
        str.pop_back();
    const std::size_t nSlash = str.rfind(L'/');
    if (str.size() <= 1 || nSlash == std::wstring::npos) return {};
    return nSlash == 0 ? std::wstring(L"/") : str.substr(0, nSlash);
}

} // namespace

bool CLocalOperations::CanGoUp() const
{
    return !ParentFolder(m_state.CurrentFolder()).empty();
}

void CLocalOperations::Up()
{
    const std::wstring strParent = ParentFolder(m_state.CurrentFolder());
    if (strParent.empty()) return;
    // Back along the way the user came keeps the history short.
    const int nIndex = m_combo.currentIndex();
    if (nIndex > 0 && CLocalFolderState::HistoryFolder(m_combo, nIndex - 1) == strParent)
    {
        m_combo.setCurrentIndex(nIndex - 1);
        GoToHistoryEntry();
        return;
    }
    m_state.SetCurrentFolder(strParent);
    Show();
}

void CLocalOperations::Refresh()
{
    std::vector<std::wstring> vSelected;
    for (const int nRow : m_list.GetSelectedItems())
    {
        if (const CFindData* pEntry = m_state.EntryForRow(m_list, nRow)) vSelected.push_back(pEntry->strName);
    }
    Show();
    for (int nRow = 0; nRow < m_list.GetItemCount() && !vSelected.empty(); ++nRow)
    {
        const CFindData* pEntry = m_state.EntryForRow(m_list, nRow);
        if (pEntry != nullptr && std::find(vSelected.begin(), vSelected.end(), pEntry->strName) != vSelected.end())
            m_list.SetItemState(nRow, CListCtrlEx::kStateSelected, CListCtrlEx::kStateSelected);
    }
}

void CLocalOperations::NewDirectory()
{
    const std::wstring strTarget = m_state.TargetFolder(m_list);
    if (strTarget.empty()) return;
    CTextDlg dlg(QStringLiteral("New Directory"), QString(), DialogParent(), m_list.GetProgramKind());
    dlg.SetPrompt(QStringLiteral("Name of the new folder:"));
    if (dlg.exec() != QDialog::Accepted || dlg.Text().isEmpty()) return;
    const std::wstring strName = dlg.Text().toStdWString();
    // A name, never a path: "../x" or "a/b" would make the folder somewhere else than in the folder shown.
    if (!IsSafeServerName(strName))
    {
        nsUi::MessageBox(QStringLiteral("No folder was made: \"%1\" is not a name. A folder's name holds no \"/\" "
                                        "and is not \".\" or \"..\".")
                             .arg(dlg.Text()),
                         QMessageBox::Warning);
        return;
    }
    const std::wstring strPath = JoinLocalPath(strTarget, strName);
    if (::mkdir(LocalBytesFromWide(strPath).c_str(), 0777) != 0)
    {
        ShowSystemError(strPath);
        return;
    }
    // A folder made inside a selected folder leaves the pane in that folder.
    m_state.SetCurrentFolder(strTarget);
    Show();
    SelectRowNamed(m_state, m_list, strName);
}

void CLocalOperations::RenameOrMove()
{
    const std::wstring strFolder = m_state.CurrentFolder();
    if (strFolder.empty()) return;
    const CFindData* pEntry = m_state.EntryForRow(m_list, m_list.GetFirstSelectedItem());
    if (pEntry == nullptr) return;
    const std::wstring strOld = m_state.PathOf(*pEntry);
    CTextDlg dlg(QStringLiteral("Rename or Move"), Q(pEntry->strName), DialogParent(), m_list.GetProgramKind());
    dlg.SetPrompt(QStringLiteral("New name, or a path to move it to:"));
    // Most renames keep a file's type: the extension stays out of what typing replaces.
    if (!pEntry->IsDirectory()) dlg.SetInitialSelection(0, CTextDlg::NameLengthWithoutExtension(Q(pEntry->strName)));
    if (dlg.exec() != QDialog::Accepted) return;
    // Joined unchanged: "sub/name" names a path below the current folder. An empty text names the folder itself,
    // which exists, so the move fails and says so.
    const std::wstring strNewName = dlg.Text().toStdWString();
    const std::wstring strNew = JoinLocalPath(strFolder, strNewName);
    if (!MoveLocalEntry(LocalBytesFromWide(strOld), LocalBytesFromWide(strNew)))
    {
        ShowSystemError(strNew);
        return;
    }
    Show();
    // The entry stays selected under its new name; one moved elsewhere is no longer here.
    SelectRowNamed(m_state, m_list, strNewName);
}

void CLocalOperations::Delete()
{
    const std::wstring strFolder = m_state.CurrentFolder();
    if (strFolder.empty()) return;
    if (nsUi::MessageBox(DeleteQuestion(), QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel) !=
        QMessageBox::Ok)
        return;
    auto pList = NewTransferList(nullptr);
    for (const int nRow : m_list.GetSelectedItems())
    {
        const CFindData* pEntry = m_state.EntryForRow(m_list, nRow);
        if (pEntry == nullptr) continue;
        // A link goes as a link: the job removes it and never walks into what it points at.
        pList->Add(pEntry->IsDirectory(), pEntry->strName, m_state.PathOf(*pEntry), pEntry->nSize,
                   pEntry->nLastWriteTime, pEntry->fLink);
    }
    CUploadDlg dlg(nullptr, std::move(pList), strFolder, JOB_DELETE_LOCAL, DialogParent(), m_list.GetProgramKind());
    dlg.exec();
    Show();
}

QString CLocalOperations::DeleteQuestion() const
{
    QStringList vNames;
    const std::vector<int> vRows = m_list.GetSelectedItems();
    for (const int nRow : vRows)
    {
        if (vNames.size() == CRemoteOperations::kDeleteNamesShown) break;
        const CFindData* pEntry = m_state.EntryForRow(m_list, nRow);
        if (pEntry == nullptr) continue;
        // A folder goes with everything in it; a link to one goes alone.
        vNames.append(pEntry->IsDirectory() && !pEntry->fLink
                          ? QStringLiteral("%1 (folder, with all it holds)").arg(Q(pEntry->strName))
                          : Q(pEntry->strName));
    }
    return CRemoteOperations::DeleteQuestionText(vNames, static_cast<int>(vRows.size()));
}

void CLocalOperations::Properties()
{
    const CFindData* pEntry = m_state.EntryForRow(m_list, m_list.GetFirstSelectedItem());
    if (pEntry == nullptr) return;
    CPropDlg dlg(DialogParent(), m_list.GetProgramKind());
    dlg.m_fLocal = true;
    dlg.m_fDirectory = pEntry->IsDirectory();
    dlg.m_strName = Q(pEntry->strName);
    dlg.m_strPath = Q(m_state.CurrentFolder());
    dlg.m_strSize = CRemoteOperations::PropertiesSizeText(static_cast<std::int64_t>(pEntry->nSize));
    dlg.m_strModified = Q(FormatLocalTimeText(FILETIME{pEntry->nLastWriteTime}));
    dlg.m_fReadOnly = (pEntry->nAttributes & CFindData::kReadOnly) != 0;
    dlg.m_fHidden = (pEntry->nAttributes & CFindData::kHidden) != 0;
    dlg.m_fSystem = (pEntry->nAttributes & CFindData::kSystem) != 0;
    dlg.exec();
}
