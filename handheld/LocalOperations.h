#pragma once
// What the user does in Capstan's local pane: open a folder or a file, go back through the history, make a
// folder, rename or move an entry, delete entries (through the local delete job) and look at an entry's
// properties. Each works on the local folder state and puts the pane on screen again where the folder changed.
// Failures of the file system are shown with the system's error text and the path.
//
// The view makes one of these for its local pane and keeps it; it borrows the state and the controls.

#include <optional>
#include <string>

class CImageList;
class CListCtrlEx;
class CLocalFolderState;
class QComboBox;
class QString;
class QWidget;

// Renames strFrom to strTo, never replacing an entry that is there already (a file, or a link whose target
// would otherwise be cut off from its name). False with errno set; EEXIST when strTo exists.
bool MoveLocalEntry(const std::string& strFrom, const std::string& strTo);

class CLocalOperations
{
public:
    CLocalOperations(CLocalFolderState& state, CListCtrlEx& list, QComboBox& combo, CImageList& large,
                     CImageList& small);

    // The current folder on screen (Show folder). A folder other than the last one shown is remembered, so the
    // next start of the program opens the pane there.
    void Show();
    // The folder Show last remembered, as the file system names it; none when there is none.
    static std::optional<std::string> LastShownFolder();
    static constexpr const wchar_t* kStateKey = L"SOFTWARE\\Ravelin FTPClient\\Capstan";
    static constexpr const wchar_t* kLastFolderValue = L"LocalFolder";
    // The first selected row: a folder becomes the current folder; a file is handed to the program the desktop
    // associates with it, or the user is told why it was not opened.
    void Open();
    // The folder chosen in the history combo becomes current; it and every later entry leave the history, and
    // showing the folder puts it back as the last one.
    void GoToHistoryEntry();
    // The folder that holds the current one: taken back from the history when it is the entry before, otherwise
    // added to it. Nothing above "/".
    void Up();
    bool CanGoUp() const;
    // Reads the current folder again; the rows that were selected and are still there stay selected.
    void Refresh();
    // Asks for a name and makes the folder in the target folder (the first selected row when it is a folder,
    // otherwise the current folder), which the pane then shows.
    void NewDirectory();
    // Asks for the new name of the first selected row; the text is taken below the current folder, so
    // "sub/name" moves the entry into the folder sub. An existing entry is never replaced.
    void RenameOrMove();
    // After one question that names them, deletes the selected entries with the local delete job (folders with their
    // content, links as links), then shows the folder whatever the job did.
    void Delete();
    // The properties sheet of the first selected row.
    void Properties();

private:
    QWidget* DialogParent() const;
    // The question before a delete, naming the selected entries.
    QString DeleteQuestion() const;

    CLocalFolderState& m_state;
    CListCtrlEx& m_list;
    QComboBox& m_combo;
    CImageList& m_large;
    CImageList& m_small;
    std::wstring m_strRemembered;
};
