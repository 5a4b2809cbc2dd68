#pragma once
// The way into a server: the stored sites by label, sorted, with Connect (the bold default button, also Enter
// and a double click), New, Edit and Delete. New, Edit and Delete change the store at once. The dialog ends
// with OK only through a successful Connect, which also opens the site's start folder and leaves the title
// "<label> (<host>:<port>)" for the caller; every other way out (Cancel, Escape, the close box, the handheld's
// caption OK) ends it with Cancel.
//
// A site that cannot be saved keeps its properties dialog open with the store's reason, so nothing the user
// typed is lost; an edit saves the new values before it removes the old label, so a failed save leaves the
// stored site as it was.
//
// Passwords go to the desktop's keyring (CPasswordStore) under the site's label, and come back from it into the
// properties; the keyring entry is renamed and deleted with the site. Where no keyring answers, the properties say
// so and the password stays in the record, as it always did. A site stored with its password in the record moves
// it to the keyring the first time it is saved with a keyring at hand.

#include "SiteStore.h"
#include "platform/ProgramKind.h"

#include <QDialog>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class ISiteConnection;
class QListWidget;

class CSiteManager : public QDialog
{
    Q_OBJECT

public:
    // pConnection is borrowed; without one, Connect does nothing.
    explicit CSiteManager(ISiteConnection* pConnection, QWidget* pParent = nullptr, EProgramKind kind = ProgramKind());

    // Set by a successful Connect.
    const QString& Title() const { return m_strTitle; }

    // Empties the list, adds the label of every stored site in sorted order and selects the site connected to
    // last, or the first.
    void FillSiteList();

    // Stores a site made elsewhere (from a link, say) as New does: the password in the keyring where one answers,
    // in the record otherwise, and a site of the same label (letter case aside) replaced, its keyring entry too.
    // A keyring that will not take the password (left locked) lets the user choose: the password in the record,
    // the site without it (the logon asks), or nothing saved (false, strError empty). False with strError when
    // the store would not take it; strWarning tells of an old entry that stays in the keyring.
    static bool StoreSite(const CSiteRecord& site, const CSiteSettings& settings, std::wstring& strError,
                          std::wstring& strWarning);

public slots:
    // The OK command is no connect: it closes the dialog as Cancel does.
    void accept() override;

private:
    void OnConnect();
    void OnNew();
    void OnEdit();
    void OnDelete();

    // Where the password of the site in the properties dialog was found when the dialog opened.
    struct CPasswordPlace
    {
        bool fKeyring = false; // a keyring answered
        // The site being edited; none for a new one.
        std::optional<std::wstring> strEditedLabel;
        bool fEditedInKeyring = false; // its password is in the keyring
        bool fUnread = false;          // ... and could not be read: an empty password field leaves it there
    };
    // Saves the site and its settings under the site's label, the password in the keyring where one answered
    // (then the record's password field stays empty) and in the record otherwise. False, with strError, when the
    // keyring or the store would not take it. vLeftBehind receives the labels whose keyring entries the save has
    // made stale: the edited site's under its old spelling, and that of a site the save replaced.
    static bool SaveSite(CSiteRecord site, CSiteSettings settings, const CPasswordPlace& place, std::wstring& strError,
                         std::vector<std::wstring>& vLeftBehind);
    // Removes those entries; strError collects what could not be removed.
    static void RemovePasswords(const std::vector<std::wstring>& vLabels, std::wstring& strError);

    // The label of the selected entry, if any.
    std::optional<std::wstring> SelectedLabel() const;
    // Inserts the label where a sorted list box puts it (letter case aside) and returns its row.
    int AddLabel(const QString& strLabel);
    void SelectRow(int nRow);
    void ShowError(const std::wstring& strError);

    ISiteConnection* m_pConnection;
    const EProgramKind m_kind;
    CSiteStore m_store;
    QString m_strTitle;
    QListWidget* m_pSiteList = nullptr; // owned by the dialog
};
