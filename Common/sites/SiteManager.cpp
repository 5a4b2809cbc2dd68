#include "SiteManager.h"

#include "PasswordStore.h"
#include "SiteConnection.h"
#include "SiteProp.h"
#include "platform/ControlIds.h"
#include "platform/DialogBuilder.h"
#include "platform/MessageBridge.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

namespace ids = nsIds::SiteManager;

constexpr int kListWidth = 220;
constexpr int kListHeight = 180;

QString Q(const std::wstring& str)
{
    return QString::fromStdWString(str);
}

// A sorted list box's order: letter case aside, then by case so that the order does not depend on insertion.
bool ComesBefore(const QString& strA, const QString& strB)
{
    const int nOrder = QString::compare(strA, strB, Qt::CaseInsensitive);
    return nOrder != 0 ? nOrder < 0 : QString::compare(strA, strB, Qt::CaseSensitive) < 0;
}

} // namespace

CSiteManager::CSiteManager(ISiteConnection* pConnection, QWidget* pParent, EProgramKind kind)
    : QDialog(pParent), m_pConnection(pConnection), m_kind(kind)
{
    CDialogBuilder builder(*this, kind, ids::kTemplate, QStringLiteral("Site Manager"));
    m_pSiteList = new QListWidget(this);
    CDialogBuilder::SetControlId(*m_pSiteList, ids::kSiteList);
    m_pSiteList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pSiteList->setMinimumSize(kListWidth, kListHeight);

    QPushButton* pConnect = builder.Button(ids::kConnect, QStringLiteral("Connect"), CDialogBuilder::EButton::Default);
    QPushButton* pNew = builder.Button(ids::kNew, QStringLiteral("New"), CDialogBuilder::EButton::Plain);
    QPushButton* pEdit = builder.Button(ids::kEdit, QStringLiteral("Edit"), CDialogBuilder::EButton::Plain);
    QPushButton* pDelete = builder.Button(ids::kDelete, QStringLiteral("Delete"), CDialogBuilder::EButton::Plain);
    connect(pConnect, &QPushButton::clicked, this, &CSiteManager::OnConnect);
    connect(pNew, &QPushButton::clicked, this, &CSiteManager::OnNew);
    connect(pEdit, &QPushButton::clicked, this, &CSiteManager::OnEdit);
    connect(pDelete, &QPushButton::clicked, this, &CSiteManager::OnDelete);
    // Enter in the list reaches the dialog, which presses the default button: Connect.
    connect(m_pSiteList, &QListWidget::itemDoubleClicked, this, &CSiteManager::OnConnect);

    // The desktop has the buttons beside the list; the handheld's narrow screen has them below it, two by two, so
    // that the form fits a phone 360 pixels wide with a large font.
    QBoxLayout* pMain =
        builder.IsHandheld() ? static_cast<QBoxLayout*>(new QVBoxLayout) : static_cast<QBoxLayout*>(new QHBoxLayout);
    pMain->addWidget(m_pSiteList, 1);
    if (builder.IsHandheld())
    {
        auto* pButtons = new QGridLayout;
        int nButton = 0;
        for (QPushButton* pButton : {pConnect, pNew, pEdit, pDelete})
        {
            pButtons->addWidget(pButton, nButton / 2, nButton % 2);
            ++nButton;
        }
        pMain->addLayout(pButtons);
    }
    else
    {
        auto* pButtons = new QVBoxLayout;
        for (QPushButton* pButton : {pConnect, pNew, pEdit, pDelete})
            pButtons->addWidget(pButton);
        pButtons->addStretch(1);
        pMain->addLayout(pButtons);
    }
    builder.Body().addLayout(pMain);

    m_pSiteList->setFocus();
    FillSiteList();
}

void CSiteManager::accept()
{
    reject();
}

void CSiteManager::FillSiteList()
{
    m_pSiteList->clear();
    std::wstring strError;
    for (const std::wstring& strLabel : m_store.EnumSiteLabels(&strError))
        AddLabel(Q(strLabel));
    // The site used last is the one most likely wanted again (after a lost connection, for one).
    int nRow = 0;
    const std::wstring strLast = m_store.LastSiteLabel();
    for (int n = 0; n < m_pSiteList->count() && !strLast.empty(); ++n)
    {
        if (CSiteStore::SameLabel(m_pSiteList->item(n)->text().toStdWString(), strLast)) nRow = n;
    }
    if (m_pSiteList->count() > 0) SelectRow(nRow);
    if (!strError.empty()) ShowError(strError);
}

int CSiteManager::AddLabel(const QString& strLabel)
{
    int nRow = 0;
    while (nRow < m_pSiteList->count() && !ComesBefore(strLabel, m_pSiteList->item(nRow)->text()))
        ++nRow;
    m_pSiteList->insertItem(nRow, strLabel);
    return nRow;
}

void CSiteManager::SelectRow(int nRow)
{
    m_pSiteList->setCurrentRow(nRow, QItemSelectionModel::ClearAndSelect);
}

std::optional<std::wstring> CSiteManager::SelectedLabel() const
{
    const QList<QListWidgetItem*> vSelected = m_pSiteList->selectedItems();
    if (vSelected.isEmpty()) return std::nullopt;
    return vSelected.front()->text().toStdWString();
}

void CSiteManager::ShowError(const std::wstring& strError)
{
    nsUi::MessageBox(Q(strError), QMessageBox::Critical);
}

void CSiteManager::OnConnect()
{
    const auto strLabel = SelectedLabel();
    if (!strLabel || m_pConnection == nullptr) return;
    // A site that is not there (any more) loads as the defaults; one that cannot be read is not tried.
    CSiteRecord site;
    std::wstring strError;
    if (!m_store.LoadSite(*strLabel, site, &strError) && !strError.empty())
    {
        ShowError(strError);
        return;
    }
    if (!m_pConnection->Connect(site)) return;
    // Only a convenience for the next time: a store that cannot take it changes nothing now.
    static_cast<void>(m_store.SaveLastSiteLabel(*strLabel));
    m_pConnection->OpenStartFolder(site.GetFtpDirectory());
    m_strTitle =
        QStringLiteral("%1 (%2:%3)").arg(Q(site.GetLabel()), Q(site.GetHost()), QString::number(site.GetPort()));
    done(QDialog::Accepted);
}

void CSiteManager::OnNew()
{
    // The dialog starts with the settings of new sites (FTP over TLS when available); they are always saved, as a
    // site without them would count as one stored before they existed.
    CSiteProp prop(this, m_kind);
    CPasswordPlace place;
    place.fKeyring = CPasswordStore::IsAvailable();
    prop.ShowSettingsFileNote(!place.fKeyring);
    std::vector<std::wstring> vLeftBehind;
    prop.SetCommit([&](const CSiteRecord& site, const CSiteSettings& settings, std::wstring& strError)
                   { return SaveSite(site, settings, place, strError, vLeftBehind); });
    if (prop.exec() != QDialog::Accepted) return;
    std::wstring strRemoveError;
    RemovePasswords(vLeftBehind, strRemoveError);
    if (!strRemoveError.empty()) ShowError(strRemoveError);
    // The save replaced any site whose label is the same letter case aside; its entry goes, so that the list
    // never shows one site twice.
    const std::wstring strLabel = prop.Site().GetLabel();
    for (int nRow = m_pSiteList->count() - 1; nRow >= 0; --nRow)
    {
        if (CSiteStore::SameLabel(m_pSiteList->item(nRow)->text().toStdWString(), strLabel))
            delete m_pSiteList->takeItem(nRow);
    }
    SelectRow(AddLabel(Q(strLabel)));
}

void CSiteManager::OnEdit()
{
    const auto strOldLabel = SelectedLabel();
    if (!strOldLabel) return;
    CSiteRecord site;
    std::wstring strError;
    if (!m_store.LoadSite(*strOldLabel, site, &strError) && !strError.empty())
    {
        ShowError(strError);
        return;
    }
    const CSiteSettings settings = m_store.LoadSettings(*strOldLabel, &strError);
    if (!strError.empty())
    {
        ShowError(strError);
        return;
    }
    CSiteProp prop(this, m_kind);
    prop.FromRecord(site);
    prop.m_settings = settings;
    CPasswordPlace place;
    place.fKeyring = CPasswordStore::IsAvailable();
    place.strEditedLabel = *strOldLabel;
    place.fEditedInKeyring = settings.m_fPasswordInKeyring && site.GetPassword().empty();
    if (place.fEditedInKeyring)
    {
        // A keyring that stays locked (the user would not unlock it) gives nothing: the field stays empty.
        CPasswordStore::CAnswer answer;
        if (place.fKeyring) answer = CPasswordStore::Read(*strOldLabel);
        if (answer.eResult == CPasswordStore::EResult::Done)
            prop.m_strPassword = Q(answer.strPassword);
        else
            place.fUnread = true;
    }
    prop.ShowSettingsFileNote(!place.fKeyring);
    std::wstring strDeleteError;
    std::vector<std::wstring> vLeftBehind;
    prop.SetCommit(
        [&](const CSiteRecord& edited, const CSiteSettings& editedSettings, std::wstring& strSaveError)
        {
            // Saved first, so that a failed save loses nothing. A label that differs only in letter case names
            // the same value, which the save has just replaced: deleting it would delete the site. The settings
            // are saved under the new label (a change of letter case included); the old label's go with the old
            // site below.
            if (!SaveSite(edited, editedSettings, place, strSaveError, vLeftBehind)) return false;
            if (!CSiteStore::SameLabel(*strOldLabel, edited.GetLabel()))
                m_store.DeleteSite(*strOldLabel, &strDeleteError);
            return true;
        });
    if (prop.exec() != QDialog::Accepted) return;
    RemovePasswords(vLeftBehind, strDeleteError);
    if (!strDeleteError.empty()) ShowError(strDeleteError);
    // Any change of the label, even of letter case only, shows the list afresh; otherwise it stays as it is.
    if (prop.Site().GetLabel() != *strOldLabel) FillSiteList();
}

bool CSiteManager::StoreSite(const CSiteRecord& site, const CSiteSettings& settings, std::wstring& strError,
                             std::wstring& strWarning)
{
    CPasswordPlace place;
    place.fKeyring = CPasswordStore::IsAvailable();
    std::vector<std::wstring> vLeftBehind;
    if (!SaveSite(site, settings, place, strError, vLeftBehind)) return false;
    RemovePasswords(vLeftBehind, strWarning);
    return true;
}

bool CSiteManager::SaveSite(CSiteRecord site, CSiteSettings settings, const CPasswordPlace& place,
                            std::wstring& strError, std::vector<std::wstring>& vLeftBehind)
{
    const CSiteStore store;
    const std::wstring strLabel = site.GetLabel();
    const std::wstring strPassword = site.GetPassword();
    // Entries that may be stale after the save, looked at before it replaces the settings that name them.
    std::vector<std::wstring> vCandidates;
    if (place.strEditedLabel && place.fEditedInKeyring && !place.fUnread) vCandidates.push_back(*place.strEditedLabel);
    for (const std::wstring& strStored : store.EnumSiteLabels())
    {
        if (CSiteStore::SameLabel(strStored, strLabel) && strStored != place.strEditedLabel &&
            store.LoadSettings(strStored).m_fPasswordInKeyring)
            vCandidates.push_back(strStored);
    }

    settings.m_fPasswordInKeyring = false;
    // The keyring refused the new password and the user saves the site without it: whatever the keyring holds
    // under the label is no longer the site's password.
    bool fReplacedUnstored = false;
    if (!strPassword.empty() && place.fKeyring)
    {
        // Before the store, so that a keyring that will not take it leaves the stored site as it was.
        const CPasswordStore::CAnswer answer = CPasswordStore::Write(strLabel, strPassword);
        if (answer.eResult == CPasswordStore::EResult::Done)
        {
            site.SetPassword(L"");
            settings.m_fPasswordInKeyring = true;
        }
        else
        {
            // A keyring left locked (its unlock cancelled) must not keep the site from being saved.
            const std::wstring strRefused = L"The password cannot be stored in the keyring.\n\n" + answer.strReason;
            switch (nsUi::MessageBox(QString::fromStdWString(strRefused) +
                                         QStringLiteral("\n\nKeep the password in the settings file instead?\n\n"
                                                        "Yes: the settings file keeps it, scrambled, not encrypted.\n"
                                                        "No: the site is saved without it; the logon asks for it.\n"
                                                        "Cancel: nothing is saved yet."),
                                     QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                     QMessageBox::No))
            {
            case QMessageBox::Yes:
                break; // the record keeps it, as where no keyring answers
            case QMessageBox::No:
                site.SetPassword(L"");
                // Not in the keyring either: the logon finds none there and asks.
                settings.m_fPasswordInKeyring = true;
                fReplacedUnstored = true;
                break;
            default:
                // Said already, in the question.
                strError.clear();
                return false;
            }
        }
    }
    else if (strPassword.empty() && place.fUnread)
    {
        // Still wherever it was: the logon asks for it while the keyring keeps it out of reach.
        settings.m_fPasswordInKeyring = true;
    }
    if (!store.SaveSite(strLabel, site, &strError) || !store.SaveSettings(strLabel, settings, &strError)) return false;
    if (!place.fKeyring) return true; // nothing to reach them with
    for (const std::wstring& strOld : vCandidates)
    {
        // The entry under the very same label holds the password just saved, or the one left unread.
        if (strOld == strLabel && settings.m_fPasswordInKeyring && !fReplacedUnstored) continue;
        vLeftBehind.push_back(strOld);
    }
    return true;
}

void CSiteManager::RemovePasswords(const std::vector<std::wstring>& vLabels, std::wstring& strError)
{
    for (const std::wstring& strLabel : vLabels)
    {
        const CPasswordStore::CAnswer answer = CPasswordStore::Remove(strLabel);
        if (answer.eResult == CPasswordStore::EResult::Done) continue;
        if (!strError.empty()) strError += L"\n\n";
        strError += L"The old password of the site \"" + strLabel + L"\" stays in the keyring.\n\n" + answer.strReason;
    }
}

void CSiteManager::OnDelete()
{
    const auto strLabel = SelectedLabel();
    if (!strLabel) return;
    const int nRow = m_pSiteList->currentRow();
    if (nsUi::MessageBox(QStringLiteral("Are you sure you want to delete the site \"%1\" from Site Manager?")
                             .arg(QString::fromStdWString(*strLabel)),
                         QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    std::wstring strError;
    const bool fInKeyring = m_store.LoadSettings(*strLabel).m_fPasswordInKeyring;
    if (!m_store.DeleteSite(*strLabel, &strError))
    {
        ShowError(strError);
        return;
    }
    if (fInKeyring)
    {
        const CPasswordStore::CAnswer answer = CPasswordStore::Remove(*strLabel);
        if (answer.eResult != CPasswordStore::EResult::Done)
            ShowError(L"The site \"" + *strLabel + L"\" is deleted, but its password stays in the keyring.\n\n" +
                      answer.strReason);
    }
    delete m_pSiteList->takeItem(nRow);
    if (m_pSiteList->count() > 0) SelectRow(0);
}
