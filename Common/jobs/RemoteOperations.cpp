#include "RemoteOperations.h"

#include "EditInPlace.h"
#include "FileAttributes.h"
#include "PropDlg.h"
#include "TextDlg.h"
#include "UploadDlg.h"
#include "connection/ListCtrlEx.h"
#include "connection/ServerConnection.h"
#include "ftp/Text.h"
#include "ftp/TextHelpers.h"
#include "jobs/work/JobHost.h"
#include "jobs/work/LocalPath.h"
#include "jobs/work/TransferList.h"
#include "platform/MessageBridge.h"
#include "platform/ProcessTempFolder.h"
#include "platform/Shell.h"
#include "platform/TimeText.h"
#include "platform/WaitCursor.h"

#include <QFile>

#include <algorithm>

#include <unistd.h>

namespace
{

// Texts for people: bytes of names that were not UTF-8 show as their Latin-1 characters.
QString Q(const std::wstring& str)
{
    return QString::fromStdWString(nsFTP::ReadableName(str));
}

// A file's size as the list shows it: an empty file is "0 B", not a blank.
QString SizeText(std::int64_t nSize)
{
    return nSize == 0 ? QStringLiteral("0 B") : Q(FormatSizeText(nSize));
}

} // namespace

CRemoteOperations::CRemoteOperations(CServerConnection& connection, CListCtrlEx& list, QComboBox& combo,
                                     CImageList& large, CImageList& small)
    : m_connection(connection), m_list(list), m_combo(combo), m_large(large), m_small(small)
{
}

CTransferItem* CRemoteOperations::AddRecord(CTransferList& list, const CListingRecord& record)
{
    // Joined to its folder, such a name would stand for the folder itself or one above it ("", "../"): a delete
    // would empty that.
    const std::wstring strName = record.m_strDisplayName;
    if (!IsSafeServerName(strName))
    {
        list.LeaveOut(ELeftOut::UnsafeName, record.m_strFolderPath, strName);
        return nullptr;
    }
    return list.Add(record.m_nDirectory != 0, strName, JoinRemotePath(record.m_strFolderPath, strName),
                    static_cast<std::uint64_t>(std::max<std::int64_t>(record.m_nSize, 0)), record.m_ftModified.nTicks,
                    record.m_nLink != 0);
}

QString CRemoteOperations::PropertiesSizeText(std::int64_t nSize)
{
    return QStringLiteral("%1 (%2 bytes)").arg(SizeText(nSize), QString::number(nSize));
}

QWidget* CRemoteOperations::DialogParent() const
{
    return m_list.window();
}

void CRemoteOperations::Refresh()
{
    m_connection.Refresh(m_combo, m_list, m_large, m_small);
}

bool CRemoteOperations::RunJob(EJobKind kind, std::unique_ptr<CTransferList> pList, const std::wstring& strDestination,
                               std::vector<CItemResult>* pResults, bool fRefresh)
{
    CUploadDlg dlg(&m_connection, std::move(pList), strDestination, kind, DialogParent(), m_list.GetProgramKind());
    const bool fOk = dlg.exec() == QDialog::Accepted;
    if (pResults != nullptr) *pResults = dlg.Results();
    if (fRefresh)
    {
        Refresh();
        dlg.RepeatCancelled();
    }
    return fOk;
}

void CRemoteOperations::Open()
{
    const CListingRecord* pRecord = m_connection.RecordForRow(m_list, m_list.GetFirstSelectedItem());
    if (pRecord == nullptr) return;
    // Listings show links as folders, whatever they lead to: one the server will not enter leads to a file,
    // which is fetched instead.
    CListingRecord linkedFile;
    if (pRecord->m_nLink != 0 && pRecord->m_nDirectory != 0)
    {
        if (EnterLink(*pRecord) || !m_connection.IsConnected()) return;
        linkedFile = *pRecord;
        linkedFile.m_nDirectory = 0;
        pRecord = &linkedFile;
    }
    else if (m_connection.OpenFolder(m_list, m_combo, m_large, m_small))
    {
        return;
    }

    // A file (or a link the server does not let us enter): a copy in the process's temporary folder, opened by the
    // program the desktop associates with it. The folder goes when the program ends.
    if (m_connection.GetCurrentFolder().empty()) return;
    const QString strName = Q(pRecord->m_strDisplayName);
    // Watched copies get a folder per server file: one of the same name from another folder must not take the
    // place of a copy an editor has open.
    const QString strFolder =
        m_pCopies != nullptr ? m_pCopies->FolderFor(JoinRemotePath(pRecord->m_strFolderPath, pRecord->m_strDisplayName))
                             : nsShell::ProcessTempFolder();
    if (strFolder.isEmpty())
    {
        nsUi::MessageBox(
            QStringLiteral("The file \"%1\" cannot be opened: there is no private folder for its temporary copy.")
                .arg(strName));
        return;
    }
    // The listing is the server's word: a name such as "../../.profile" must not place the copy elsewhere.
    const std::wstring strLocalFolder = WideFromLocalBytes(QFile::encodeName(strFolder).toStdString());
    const std::wstring strDisplayName = pRecord->m_strDisplayName;
    std::wstring strLocal;
    if (!IsSafeServerName(strDisplayName) || !JoinLocalPathBelow(strLocalFolder, strDisplayName, strLocal))
    {
        nsUi::MessageBox(
            QStringLiteral("The file \"%1\" cannot be opened: its name on the server cannot be used for a local file.")
                .arg(strName));
        return;
    }
    auto pList = NewTransferList(&m_connection);
    if (AddRecord(*pList, *pRecord) == nullptr)
    {
        const std::wstring strText = LeftOutMessage(pList->GetLeftOut());
        if (!strText.empty()) nsUi::MessageBox(Q(strText));
        return;
    }
    // An earlier copy with changes not uploaded is not replaced without asking.
    if (m_pCopies != nullptr && !m_pCopies->MayReplace(strLocal))
    {
        OpenDownloadedCopy(strName, strLocal);
        return;
    }
    // The copy of an earlier open goes first, so the download does not ask whether to replace it. By its bytes:
    // the name need not be text Qt can spell.
    const std::string strLocalBytes = LocalBytesFromWide(strLocal);
    ::unlink(strLocalBytes.c_str());
    std::vector<CItemResult> vResults;
    if (!RunJob(JOB_DOWNLOAD, std::move(pList), strLocalFolder, &vResults)) return;
    // A job that stopped at a failed item ends with OK as well, having said why; only a file that arrived whole
    // (as the server has it now, which may differ from the listing) is handed on.
    if (vResults.size() != 1 || vResults[0].eResult != EItemResult::Done || vResults[0].strTarget != strLocal) return;
    OpenDownloadedCopy(strName, strLocal);
    if (m_pCopies != nullptr) m_pCopies->Add(strLocal, *pRecord, vResults[0].nSize);
}

bool CRemoteOperations::EnterLink(const CListingRecord& record)
{
    // Tried quietly: a refusal ("550 Not a directory") only says that the link leads to a file.
    if (!m_connection.ChangeFolder(JoinRemotePath(record.m_strFolderPath, record.m_strDisplayName), false))
        return false;
    Refresh();
    return true;
}

void CRemoteOperations::OpenDownloadedCopy(const QString& strName, const std::wstring& strCopy)
{
    // The desktop gets the copy by its bytes (they need not be UTF-8); the type goes by the name as Qt reads it,
    // and the user reads the path as the list shows names.
    const std::string strCopyBytes = LocalBytesFromWide(strCopy);
    const QString strTypePath = QFile::decodeName(QByteArray::fromStdString(strCopyBytes));
    // Without a program for the type the desktop would do nothing, or something odd: the user is told where the
    // copy is, to open it some other way.
    if (!nsShell::HasDefaultProgram(strTypePath))
    {
        nsUi::MessageBox(QStringLiteral("The file \"%1\" was downloaded to\n%2\n\nNo program is set to open files of "
                                        "its type (%3), so it was not opened.")
                             .arg(strName, Q(strCopy), nsShell::FileTypeText(strTypePath)),
                         QMessageBox::Information);
        return;
    }
    if (!nsShell::OpenWithDefaultProgram(strCopyBytes))
        nsUi::MessageBox(QStringLiteral("The file \"%1\" was downloaded to\n%2\n\nThe program set to open files of its "
                                        "type (%3) could not be started.")
                             .arg(strName, Q(strCopy), nsShell::FileTypeText(strTypePath)),
                         QMessageBox::Warning);
}

void CRemoteOperations::NewDirectory()
{
    std::wstring strTarget;
    if (!m_connection.GetTargetFolder(m_list, strTarget)) return;
    CTextDlg dlg(QStringLiteral("New Directory"), QString(), DialogParent(), m_list.GetProgramKind());
    dlg.SetPrompt(QStringLiteral("Name of the new folder:"));
    if (dlg.exec() != QDialog::Accepted || dlg.Text().isEmpty()) return;
    CWaitCursor wait;
    const std::wstring strName = dlg.Text().toStdWString();
    if (m_connection.MakeFolder(JoinRemotePath(strTarget, strName), true) && m_connection.ChangeFolder(strTarget))
    {
        Refresh();
        m_connection.SelectRowsNamed(m_list, {strName});
    }
}

void CRemoteOperations::RenameOrMove()
{
    if (m_connection.GetCurrentFolder().empty()) return;
    const CListingRecord* pRecord = m_connection.RecordForRow(m_list, m_list.GetFirstSelectedItem());
    if (pRecord == nullptr) return;
    // Copied: the refresh below replaces the listing the record lives in.
    const std::wstring strFolder = pRecord->m_strFolderPath;
    const std::wstring strName = pRecord->m_strDisplayName;
    const bool fFolder = pRecord->m_nDirectory != 0;
    CTextDlg dlg(QStringLiteral("Rename or Move"), Q(strName), DialogParent(), m_list.GetProgramKind());
    dlg.SetPrompt(QStringLiteral("New name, or a path to move it to:"));
    // Most renames keep a file's type: the extension stays out of what typing replaces.
    if (!fFolder) dlg.SetInitialSelection(0, CTextDlg::NameLengthWithoutExtension(Q(strName)));
    if (dlg.exec() != QDialog::Accepted || dlg.Text().isEmpty()) return;
    CWaitCursor wait;
    // Always from the entry's folder: "../old/name" or "sub/name" move it. The same name still goes to the
    // server, which decides. What the user left of a name whose bytes are not UTF-8 keeps those bytes.
    const std::wstring strNew = nsFTP::NameFromReadable(strName, dlg.Text().toStdWString());
    if (m_connection.RenameRemote(JoinRemotePath(strFolder, strName), JoinRemotePath(strFolder, strNew)))
    {
        Refresh();
        // The entry stays selected under its new name; one moved elsewhere is no longer here.
        m_connection.SelectRowsNamed(m_list, {strNew});
    }
}

void CRemoteOperations::Delete()
{
    const std::wstring strFolder = m_connection.GetCurrentFolder();
    if (strFolder.empty()) return;
    if (nsUi::MessageBox(DeleteQuestion(), QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel) !=
        QMessageBox::Ok)
        return;
    auto pList = NewTransferList(&m_connection);
    for (const int nRow : m_list.GetSelectedItems())
    {
        // A path too long for its item is left out by the list, which the job names to the user.
        if (const CListingRecord* pRecord = m_connection.RecordForRow(m_list, nRow)) AddRecord(*pList, *pRecord);
    }
    RunJob(JOB_DELETE_REMOTE, std::move(pList), strFolder, nullptr, true);
}

QString CRemoteOperations::DeleteQuestion() const
{
    QStringList vNames;
    const std::vector<int> vRows = m_list.GetSelectedItems();
    for (const int nRow : vRows)
    {
        if (vNames.size() == kDeleteNamesShown) break;
        const CListingRecord* pRecord = m_connection.RecordForRow(m_list, nRow);
        if (pRecord == nullptr) continue;
        // A folder goes with everything in it, which its name alone does not say; a link goes alone.
        vNames.append(pRecord->m_nDirectory != 0 && pRecord->m_nLink == 0
                          ? QStringLiteral("%1 (folder, with all it holds)").arg(Q(pRecord->m_strDisplayName))
                          : Q(pRecord->m_strDisplayName));
    }
    return DeleteQuestionText(vNames, static_cast<int>(vRows.size()));
}

QString CRemoteOperations::DeleteQuestionText(const QStringList& vShown, int nCount)
{
    QString strText = QStringLiteral("Are you sure you want to delete the selected items?");
    if (vShown.isEmpty()) return strText;
    strText += QStringLiteral("\n\n") + vShown.join(QLatin1Char('\n'));
    if (nCount > vShown.size()) strText += QStringLiteral("\n(and %1 more)").arg(nCount - vShown.size());
    return strText;
}

void CRemoteOperations::Properties()
{
    const CListingRecord* pRecord = m_connection.RecordForRow(m_list, m_list.GetFirstSelectedItem());
    if (pRecord == nullptr) return;
    CPropDlg dlg(DialogParent(), m_list.GetProgramKind());
    dlg.m_fLocal = false;
    dlg.m_fDirectory = pRecord->m_nDirectory != 0;
    dlg.m_strName = Q(pRecord->m_strRawName);
    dlg.m_strPath = Q(pRecord->m_strFolderPath);
    // What a listing gives as a folder's size says nothing about what the folder holds.
    if (pRecord->m_nDirectory == 0) dlg.m_strSize = PropertiesSizeText(pRecord->m_nSize);
    // Exactly the list's "Time" column.
    dlg.m_strModified = Q(FormatLocalTimeText(pRecord->m_ftModified));
    dlg.m_strAttributes = Q(pRecord->m_strAttributes);
    dlg.m_strOwner = Q(pRecord->m_strOwner);
    dlg.m_fLink = pRecord->m_nLink != 0;
    if (dlg.m_fLink)
    {
        // "name -> target", as the listing gave it.
        const std::wstring strRaw = pRecord->m_strRawName;
        const size_t nArrow = strRaw.find(L" -> ");
        if (nArrow != std::wstring::npos) dlg.m_strLinkTarget = Q(strRaw.substr(nArrow + 4));
    }
    dlg.exec();
}

void CRemoteOperations::ChangeAttributes()
{
    CFileAttributes dlg(DialogParent(), m_list.GetProgramKind());
    if (dlg.exec() == QDialog::Accepted) ChangePermissions(dlg.Permissions().toStdWString());
}

void CRemoteOperations::ChangePermissions(const std::wstring& strPermissions)
{
    const std::size_t nCount = m_list.GetSelectedItems().size();
    const std::vector<nsFTP::CFailure> vFailures =
        m_connection.ChangePermissions(strPermissions, m_list, m_combo, m_large, m_small);
    if (vFailures.empty()) return;
    std::vector<nsUi::CListEntry> vEntries;
    for (const nsFTP::CFailure& failure : vFailures)
        vEntries.push_back({Q(failure.strName), Q(failure.strText)});
    nsUi::MessageBoxWithList(PermissionsFailedText(static_cast<int>(vFailures.size()), static_cast<int>(nCount)),
                             vEntries);
}

QString CRemoteOperations::PermissionsFailedText(int nFailed, int nCount)
{
    if (nFailed == 1 && nCount <= 1) return QStringLiteral("The permissions could not be changed.");
    return QStringLiteral("The permissions of %1 of %2 items could not be changed.")
        .arg(nFailed)
        .arg(std::max(nFailed, nCount));
}
