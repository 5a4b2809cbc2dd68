#include "LinkOpener.h"

#include "connection/ListCtrlEx.h"
#include "connection/ServerCall.h"
#include "connection/ServerConnection.h"
#include "ftp/Text.h"
#include "jobs/TextDlg.h"
#include "platform/MessageBridge.h"
#include "sites/PasswordDlg.h"
#include "sites/PasswordStore.h"
#include "sites/SiteManager.h"
#include "sites/SiteProp.h"
#include "sites/SiteStore.h"

#include <QDialog>

#include <algorithm>

namespace
{

QString Q(const std::wstring& str)
{
    return QString::fromStdWString(str);
}

void Tell(const QString& strText)
{
    nsUi::MessageBox(strText, QMessageBox::Warning);
}

} // namespace

CLinkOpener::CLinkOpener(CServerConnection& connection, QWidget* pParent, EProgramKind kind)
    : m_connection(connection), m_pParent(pParent), m_kind(kind)
{
}

std::optional<CFtpLink> CLinkOpener::AskAddress()
{
    QString strText;
    for (;;)
    {
        CTextDlg dlg(QString::fromLatin1(kAddressTitle), strText, m_pParent, m_kind);
        dlg.SetPrompt(QString::fromLatin1(kAddressPrompt));
        dlg.SetPlaceholder(QString::fromLatin1(kAddressExample));
        if (dlg.exec() != QDialog::Accepted || dlg.Text().trimmed().isEmpty()) return std::nullopt;
        strText = dlg.Text();
        QString strError;
        if (auto link = CFtpLink::Parse(strText, &strError)) return link;
        Tell(strError);
    }
}

std::optional<CFtpLink> CLinkOpener::ParseOrTell(const QString& strText)
{
    QString strError;
    auto link = CFtpLink::Parse(strText, &strError);
    if (!link) Tell(strError);
    return link;
}

bool CLinkOpener::FindStoredSite(const CFtpLink& link, CSiteRecord& site, CSiteSettings& settings) const
{
    const CSiteStore store;
    std::vector<std::wstring> vLabels = store.EnumSiteLabels();
    // The site manager's order, so that the same site wins each time.
    std::sort(vLabels.begin(), vLabels.end(),
              [](const std::wstring& a, const std::wstring& b)
              {
                  const int nOrder = QString::compare(Q(a), Q(b), Qt::CaseInsensitive);
                  return nOrder != 0 ? nOrder < 0 : a < b;
              });
    for (const std::wstring& strLabel : vLabels)
    {
        CSiteRecord stored;
        if (!store.LoadSite(strLabel, stored) || !link.IsSameServerAndUser(stored)) continue;
        site = stored;
        settings = store.LoadSettings(strLabel);
        return true;
    }
    return false;
}

bool CLinkOpener::Connect(const CFtpLink& link)
{
    m_strItem.clear();
    m_strServerText = link.ServerText();
    CSiteRecord stored;
    m_settings = CSiteSettings();
    m_fStoredSite = FindStoredSite(link, stored, m_settings);
    std::wstring strError;
    if (!link.MakeRecord(m_fStoredSite ? &stored : nullptr, m_site, &strError))
    {
        Tell(Q(strError));
        return false;
    }
    // A stored site whose password is in the keyring gets it at the logon, which asks only when the keyring
    // will not give it.
    const bool fFromKeyring = m_fStoredSite && m_settings.m_fPasswordInKeyring;
    if (!m_site.GetAnonymous() && !link.IsAnonymous() && !link.Password() && m_site.GetPassword().empty() &&
        !fFromKeyring)
    {
        CPasswordDlg dlg(QStringLiteral("Password of %1 on %2:").arg(Q(link.LogonUser()), Q(link.HostText())),
                         m_pParent, m_kind);
        if (dlg.exec() != QDialog::Accepted) return false;
        if (!m_site.SetPassword(dlg.Password().toStdWString(), &strError))
        {
            Tell(Q(strError));
            return false;
        }
    }
    const bool fLoggedOn =
        m_fStoredSite ? m_connection.Connect(m_site, m_settings) : m_connection.ConnectUnstored(m_site, m_settings);
    if (!fLoggedOn) return false;

    if (link.Path().empty())
    {
        // The server's own folder, or the stored site's start folder.
        if (m_fStoredSite) m_connection.OpenStartFolder(m_site.GetFtpDirectory());
    }
    else
        OpenPath(link);

    m_strTitle = m_fStoredSite ? QStringLiteral("%1 (%2:%3)")
                                     .arg(Q(m_site.GetLabel()), Q(m_site.GetHost()), QString::number(m_site.GetPort()))
                               : m_strServerText;
    return true;
}

void CLinkOpener::OpenPath(const CFtpLink& link)
{
    const std::wstring strHome = m_connection.GetHomeFolder();
    enum class EFound
    {
        Nothing,
        Folder,
        ItemFolder,
    };
    EFound eFound = EFound::Nothing;
    // One wait for every try; on the worker, each ChangeFolder runs there. The tries are quiet: a refusal is what
    // tells a file from a folder, and only the end result is worth a message.
    const auto eOutcome = CServerCall::Run(
        m_connection, QStringLiteral("Opening the folder..."),
        [&]
        {
            for (const std::wstring& strFolder : link.FolderCandidates(strHome))
            {
                if (!m_connection.IsConnected()) return;
                if (m_connection.ChangeFolder(strFolder, false))
                {
                    eFound = EFound::Folder;
                    return;
                }
            }
            for (const std::wstring& strFolder : link.ItemFolderCandidates(strHome))
            {
                if (!m_connection.IsConnected()) return;
                if (m_connection.ChangeFolder(strFolder, false))
                {
                    eFound = EFound::ItemFolder;
                    return;
                }
            }
        },
        m_pParent);
    if (eOutcome == CServerCall::EOutcome::Cancelled || !m_connection.IsConnected()) return;
    if (eFound == EFound::ItemFolder) m_strItem = link.ItemName();
    if (eFound == EFound::Nothing)
        Tell(QStringLiteral("The server has no folder or file \"%1\"; the folder the logon started in is shown.")
                 .arg(Q(nsFTP::ReadableName(link.Path()))));
}

void CLinkOpener::SelectItem(CListCtrlEx& list) const
{
    if (m_strItem.empty()) return;
    m_connection.SelectRowsNamed(list, {m_strItem});
    if (list.CountSelectedUpTo(1) == 0)
        Tell(QStringLiteral("\"%1\" is not in the folder %2 on the server.")
                 .arg(Q(nsFTP::ReadableName(m_strItem)), Q(nsFTP::ReadableName(m_connection.GetCurrentFolder()))));
}

std::wstring CLinkOpener::UnusedLabel(const std::wstring& strLabel)
{
    const std::vector<std::wstring> vLabels = CSiteStore().EnumSiteLabels();
    const auto taken = [&](const std::wstring& str) {
        return std::any_of(vLabels.begin(), vLabels.end(),
                           [&](const auto& s) { return CSiteStore::SameLabel(s, str); });
    };
    std::wstring strUnused = strLabel;
    for (int n = 2; taken(strUnused); ++n)
        strUnused = strLabel + L" (" + std::to_wstring(n) + L")";
    return strUnused;
}

void CLinkOpener::OfferToStore()
{
    if (m_fStoredSite || !m_connection.IsConnected()) return;
    if (nsUi::MessageBox(
            QStringLiteral("Store this address as a site, so that the Site Manager offers it next time?\n\n%1")
                .arg(m_strServerText),
            QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    CSiteRecord site = m_site;
    // A label longer than the record holds is cut; the dialog shows it for the user to change anyway.
    std::wstring strLabel = UnusedLabel(m_site.GetLabel());
    if (!site.SetLabel(strLabel)) static_cast<void>(site.SetLabel(strLabel.substr(0, CSiteRecord::kMaxTextLength)));
    // The folder the address opened becomes the start folder (a path inside the logon's folder is taken from
    // there, as start folders are).
    const std::wstring strFolder = m_connection.GetCurrentFolder();
    if (strFolder != m_connection.GetHomeFolder()) static_cast<void>(site.SetFtpDirectory(strFolder));
    CSiteSettings settings = m_settings;
    const nsFTP::CFTPClient& engine = m_connection.GetEngine();
    if (!engine.GetNewlyTrustedFingerprint().empty())
        settings.m_strTrustedFingerprint = engine.GetNewlyTrustedFingerprint();
    if (engine.IsEncrypted()) settings.m_fSpokeTls = true;

    CSiteProp prop(m_pParent, m_kind);
    prop.FromRecord(site);
    prop.m_settings = settings;
    // As the site manager's New stores a site, and saying so where no keyring will take the password.
    prop.ShowSettingsFileNote(!CPasswordStore::IsAvailable());
    prop.SetCommit(
        [](const CSiteRecord& accepted, const CSiteSettings& acceptedSettings, std::wstring& strError)
        {
            // The password goes to the keyring where one answers, as the site manager stores it.
            std::wstring strWarning;
            if (!CSiteManager::StoreSite(accepted, acceptedSettings, strError, strWarning)) return false;
            if (!strWarning.empty()) Tell(Q(strWarning));
            return true;
        });
    prop.exec();
}
