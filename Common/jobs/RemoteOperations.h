#pragma once
// The remote file operations of both views, on the rows selected in the remote list or on the current remote
// folder: open, new folder, rename or move, delete, properties and permissions. Each asks what it needs (name
// prompt, question, permissions), runs the server commands through the connection, and shows the folder again
// afterwards where the server changed. Server refusals are shown by the engine, job failures by the job.
//
// A view makes one of these for its remote pane and keeps it; it borrows the connection and the controls.

#include "platform/FileTime.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CImageList;
class CListingRecord;
class CListCtrlEx;
class CServerConnection;
class QComboBox;
class QWidget;

class CRemoteOperations
{
public:
    // The job kinds these operations start.
    static constexpr int kJobDownload = 778;
    static constexpr int kJobDeleteRemote = 779;

    // One entry of a transfer job, as a listing record gives it.
    struct CJobItem
    {
        bool fFolder = false;
        std::wstring strRelativePath; // the display name
        std::wstring strFullPath;     // the record's folder joined with the display name
        std::int64_t nSize = 0;
        FILETIME ftModified{};
        bool fLink = false;
    };
    static CJobItem MakeJobItem(const CListingRecord& record);

    // Runs a transfer job of kind nKind over the items, with its destination folder, behind its modal progress
    // dialog; true when the dialog ended with OK.
    using FRunJob =
        std::function<bool(int nKind, const std::vector<CJobItem>& vItems, const std::wstring& strDestination)>;

    CRemoteOperations(CServerConnection& connection, CListCtrlEx& list, QComboBox& combo, CImageList& large,
                      CImageList& small);

    // The first selected row: a folder is opened in the view; a file is downloaded into the private temporary
    // folder and, when that ended with OK, handed to the desktop to open.
    void Open();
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
    // "SITE CHMOD" with the permission text for every selected row (CServerConnection::ChangePermissions).
    void ChangePermissions(const std::wstring& strPermissions);

    // The runner of the download and delete jobs; without one no job runs (Open then opens nothing).
    void SetJobRunner(FRunJob fnRunJob) { m_fnRunJob = std::move(fnRunJob); }

    // "<size text> (<bytes> bytes)", the full 64-bit size; an empty file gives " (0 bytes)".
    static QString PropertiesSizeText(std::int64_t nSize);
    // Whether a name a server listed can name a file inside a local folder: not empty, not "." or "..", without
    // "/" and NUL. Anything else could reach outside the folder.
    static bool IsSafeLocalName(const std::wstring& strName);

private:
    bool RunJob(int nKind, const std::vector<CJobItem>& vItems, const std::wstring& strDestination);
    void Refresh();
    // Owner of the dialogs: the window that holds the list.
    QWidget* DialogParent() const;

    CServerConnection& m_connection;
    CListCtrlEx& m_list;
    QComboBox& m_combo;
    CImageList& m_large;
    CImageList& m_small;
    FRunJob m_fnRunJob;
};
