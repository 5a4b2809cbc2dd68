#include "RemoteOperations.h"

#include "FileAttributes.h"
#include "PropDlg.h"
#include "TextDlg.h"
#include "UploadDlg.h"
#include "connection/ListCtrlEx.h"
#include "connection/ServerConnection.h"
#include "ftp/TextHelpers.h"
#include "jobs/work/LocalPath.h"
#include "jobs/work/TransferList.h"
#include "platform/MessageBridge.h"
#include "platform/Shell.h"
#include "platform/TimeText.h"
#include "platform/WaitCursor.h"

#include <QFile>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

QString Q(const std::wstring& str)
{
    return QString::fromStdWString(str);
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
    return list.Add(record.m_nDirectory != 0, record.m_strDisplayName,
                    JoinRemotePath(record.m_strFolderPath, record.m_strDisplayName),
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

bool CRemoteOperations::RunJob(EJobKind kind, std::unique_ptr<CTransferList> pList, const std::wstring& strDestination)
{
    CUploadDlg dlg(&m_connection, std::move(pList), strDestination, kind, DialogParent(), m_list.GetProgramKind());
    return dlg.exec() == QDialog::Accepted;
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

    // A file (or a link the server does not let us enter): a copy in the private temporary folder, opened by the
    // program the desktop associates with it.
    if (m_connection.GetCurrentFolder().empty()) return;
    const QString strName = Q(pRecord->m_strDisplayName);
    const QString strFolder = nsShell::PrivateTempFolder();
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
    const CTransferItem* pItem = AddRecord(*pList, *pRecord);
    if (pItem == nullptr)
    {
        for (const std::wstring& strText : LeftOutMessages(pList->GetLeftOut()))
            nsUi::MessageBox(Q(strText));
        return;
    }
    // The copy of an earlier open goes first, so the download does not ask whether to replace it. By its bytes:
    // the name need not be text Qt can spell.
    const std::string strLocalBytes = LocalBytesFromWide(strLocal);
    ::unlink(strLocalBytes.c_str());
    const std::uint64_t nSize = pItem->m_nSize;
    // A link's listed size is that of the link, not of the file it leads to.
    const bool fSizeKnown = !pItem->m_fLink;
    if (!RunJob(JOB_DOWNLOAD, std::move(pList), strLocalFolder)) return;
    // A job that stopped at a failed item ends with OK as well, having said why; a file that is not there in
    // full is not handed on as if it were.
    struct stat st
    {
    };
    if (::stat(strLocalBytes.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        (fSizeKnown && static_cast<std::uint64_t>(st.st_size) != nSize))
        return;
    OpenDownloadedCopy(strName, QFile::decodeName(QByteArray::fromStdString(strLocalBytes)));
}

bool CRemoteOperations::EnterLink(const CListingRecord& record)
{
    // Tried quietly: a refusal ("550 Not a directory") only says that the link leads to a file.
    if (!m_connection.ChangeFolder(JoinRemotePath(record.m_strFolderPath, record.m_strDisplayName), false))
        return false;
    Refresh();
    return true;
}

void CRemoteOperations::OpenDownloadedCopy(const QString& strName, const QString& strCopy)
{
    // Without a program for the type the desktop would do nothing, or something odd: the user is told where the
    // copy is, to open it some other way.
    if (!nsShell::HasDefaultProgram(strCopy))
    {
        nsUi::MessageBox(QStringLiteral("The file \"%1\" was downloaded to\n%2\n\nNo program is set to open files of "
                                        "its type (%3), so it was not opened.")
                             .arg(strName, strCopy, nsShell::FileTypeText(strCopy)),
                         QMessageBox::Information);
        return;
    }
    if (!nsShell::OpenWithDefaultProgram(strCopy))
        nsUi::MessageBox(QStringLiteral("The file \"%1\" was downloaded to\n%2\n\nThe program set to open files of its "
                                        "type (%3) could not be started.")
                             .arg(strName, strCopy, nsShell::FileTypeText(strCopy)),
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
    // server, which decides.
    const std::wstring strNewName = dlg.Text().toStdWString();
    if (m_connection.RenameRemote(JoinRemotePath(strFolder, strName), JoinRemotePath(strFolder, strNewName)))
    {
        Refresh();
        // The entry stays selected under its new name; one moved elsewhere is no longer here.
        m_connection.SelectRowsNamed(m_list, {strNewName});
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
    RunJob(JOB_DELETE_REMOTE, std::move(pList), strFolder);
    // Whatever the job got done before it ended, the list shows what is there now.
    Refresh();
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
        // A folder goes with everything in it, which its name alone does not say.
        vNames.append(pRecord->m_nDirectory != 0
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
    m_connection.ChangePermissions(strPermissions, m_list, m_combo, m_large, m_small);
}
