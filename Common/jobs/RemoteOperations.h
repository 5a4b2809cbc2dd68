#pragma once
// The remote file operations of both views, on the rows selected in the remote list or on the current remote
// folder: open, new folder, rename or move, delete, properties and permissions. Each asks what it needs (name
// prompt, question, permissions), runs the server commands through the connection, and shows the folder again
// afterwards where the server changed. A single command's refusal is shown by the engine; what failed of many
// items (a job, permissions of several rows) is shown once, at the end, in one message with its list.
//
// A view makes one of these for its remote pane and keeps it; it borrows the connection and the controls.

#include "jobs/work/JobKind.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CImageList;
class CListingRecord;
class CListCtrlEx;
class IEditInPlace;
class CServerConnection;
class CTransferItem;
class CTransferList;
struct CItemResult;
class QComboBox;
class QWidget;

class CRemoteOperations
{
public:
    CRemoteOperations(CServerConnection& connection, CListCtrlEx& list, QComboBox& combo, CImageList& large,
                      CImageList& small);

    // The first selected row: a folder is opened in the view; a file is downloaded into the process's temporary
    // folder by a download job and, when the whole file arrived, handed to the desktop to open (or the user is
    // told where it is, when the desktop has no program for it). A link the server will not enter is a file.
    // With opened copies set, each server file has a folder of its own there, and the copy is watched for saves.
    void Open();
    // The view's watch over opened copies (not owned; null: copies are not watched).
    void SetOpenedCopies(IEditInPlace* pCopies) { m_pCopies = pCopies; }
    // Asks "New Directory" for a name and makes it in the target folder (the first selected row when it is a
    // folder, otherwise the current folder); the view then shows the target folder.
    void NewDirectory();
    // Asks "Rename or Move" for the new name of the first selected row; a relative path moves the entry, always
    // from the entry's own folder.
    void RenameOrMove();
    // After one question, deletes every selected row with one job, then shows the folder again whatever the job
    // did.
    void Delete();
    // The properties sheet of the first selected row.
    void Properties();
    // The permissions dialog, then ChangePermissions with its value.
    void ChangeAttributes();
    // "SITE CHMOD" with the permission text for every selected row (CServerConnection::ChangePermissions); the
    // rows the server refused, with its replies, in one message.
    void ChangePermissions(const std::wstring& strPermissions);
    // That message's text: how many of how many rows were refused.
    static QString PermissionsFailedText(int nFailed, int nCount);

    // "<size text> (<bytes> bytes)", the full 64-bit size; an empty file gives "0 B (0 bytes)".
    static QString PropertiesSizeText(std::int64_t nSize);
    // The question before a delete: the usual sentence, then the names shown (at most kDeleteNamesShown of
    // nCount), one a line, and how many more there are.
    static constexpr int kDeleteNamesShown = 10;
    static QString DeleteQuestionText(const QStringList& vShown, int nCount);
    // Adds a listing record to a job's list: its folder flag, its display name as the relative path, its folder
    // joined with that name as the full path, its size (an unknown size counts as 0) and time, its link flag.
    // Null when the list leaves it out: a name that cannot be one entry of its folder (IsSafeServerName), or a
    // path too long for the item.
    static CTransferItem* AddRecord(CTransferList& list, const CListingRecord& record);

private:
    // Runs the job behind its modal progress dialog; true when it ended with OK. pResults: what became of each
    // item. fRefresh: the list is read again afterwards (whatever the job got done, it shows what is there now).
    bool RunJob(EJobKind kind, std::unique_ptr<CTransferList> pList, const std::wstring& strDestination,
                std::vector<CItemResult>* pResults = nullptr, bool fRefresh = false);
    void Refresh();
    // DeleteQuestionText for the selected rows.
    QString DeleteQuestion() const;
    // Enters the folder a link leads to and shows it; false, with nothing said, when the server refuses.
    bool EnterLink(const CListingRecord& record);
    // Hands a downloaded copy to the desktop's program for its type, or says where it is and why it was not
    // opened.
    void OpenDownloadedCopy(const QString& strName, const std::wstring& strCopy);
    // Owner of the dialogs: the window that holds the list.
    QWidget* DialogParent() const;

    CServerConnection& m_connection;
    CListCtrlEx& m_list;
    QComboBox& m_combo;
    CImageList& m_large;
    CImageList& m_small;
    IEditInPlace* m_pCopies = nullptr;
};
