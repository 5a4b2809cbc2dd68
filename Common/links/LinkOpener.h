#pragma once
// Opening an ftp:// address (CFtpLink), for both views: from the command line (a link clicked in a browser) and
// from "Connect to Address...". The logon goes the usual way, through the connection on a worker with the window
// alive, with a site record made for the address and never stored: a stored site of the same server and user
// lends its own (passive mode, time-out, encryption, character set, its password when the address has none);
// otherwise a new site's defaults apply. A password that neither the address nor that site gives is asked for.
//
// After the logon, the address's path is opened as a folder (CFtpLink::FolderCandidates); when the server will
// enter none of them and the path does not end in "/", it may name a file: its folder is opened, and the view
// selects the file (SelectItem) after its listing. A path that leads nowhere leaves the logon's folder, with
// one message.
//
// An address that is no stored site's can be stored afterwards (OfferToStore): the site properties dialog opens
// with everything the logon used, including what it learnt (the certificate the user chose to always trust, that
// the server speaks TLS).

#include "FtpLink.h"
#include "platform/ProgramKind.h"
#include "sites/SiteRecord.h"
#include "sites/SiteSettings.h"

#include <QString>

#include <optional>
#include <string>

class CListCtrlEx;
class CServerConnection;
class QWidget;

class CLinkOpener
{
public:
    static constexpr const char* kAddressTitle = "Connect to Address";
    static constexpr const char* kAddressPrompt = "Address of the FTP server; user, port and folder may be left out:";
    // Shown in the empty edit.
    static constexpr const char* kAddressExample = "ftp://user@host:port/folder/";

    // Dialogs and messages are owned by pParent.
    CLinkOpener(CServerConnection& connection, QWidget* pParent, EProgramKind kind);

    // "Connect to Address...": asks for an address until the text is one or the user cancels (none then, and so
    // for an empty text). A text that is no address is refused with its message and offered again as typed.
    std::optional<CFtpLink> AskAddress();

    // The address as given on the command line; a text that is no address is refused with its message.
    static std::optional<CFtpLink> ParseOrTell(const QString& strText);

    // Logs on to the address's server and opens its folder; the caller has disconnected. False when there is no
    // logon: the engine has told why, or the user cancelled the password.
    bool Connect(const CFtpLink& link);
    // After a successful Connect: the title for the document, "<label> (<host>:<port>)" for a stored site as the
    // site manager makes it, or the address without password and path.
    const QString& Title() const { return m_strTitle; }
    // Selects the file the address names, in the list the view has just filled from the folder Connect opened;
    // says so when the folder does not hold it. Nothing when the address named a folder.
    void SelectItem(CListCtrlEx& list) const;

    // After a successful Connect to an address that no stored site matched: asks whether to store it as a site
    // and, if so, opens the site properties with its values, which OK saves.
    void OfferToStore();

    // Whether Connect used a stored site of the same server and user.
    bool UsedStoredSite() const { return m_fStoredSite; }

private:
    // Finds the first stored site (in the site manager's order) of the address's server and user.
    bool FindStoredSite(const CFtpLink& link, CSiteRecord& site, CSiteSettings& settings) const;
    // Where the path leads after the logon; the file's name when it names one.
    void OpenPath(const CFtpLink& link);
    // A label that no stored site has: strLabel, or strLabel with " (2)", " (3)"... after it.
    static std::wstring UnusedLabel(const std::wstring& strLabel);

    CServerConnection& m_connection;
    QWidget* m_pParent;
    const EProgramKind m_kind;
    CSiteRecord m_site;
    CSiteSettings m_settings;
    bool m_fStoredSite = false;
    QString m_strTitle;
    QString m_strServerText;
    std::wstring m_strItem;
};
