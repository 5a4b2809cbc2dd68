// The site manager and its properties with a real keyring: where a site's password goes when the site is saved,
// renamed, replaced and deleted, a site stored before moving its password into the keyring, and what happens when
// the keyring stays locked or is gone.

#include "KeyringFixture.h"

#include "platform/ControlIds.h"
#include "platform/MessageBridge.h"
#include "sites/SiteManager.h"
#include "sites/SiteProp.h"

#include "helpers/DialogDriver.h"
#include "helpers/EventLoopWait.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{

using nsDialogDriver::Click;
using nsDialogDriver::Control;
using nsKeyringTest::CKeyringDaemon;
using nsKeyringTest::LabelsInKeyring;
using nsKeyringTest::LookUpInKeyring;
using nsKeyringTest::PasswordFieldIsEmpty;
using nsKeyringTest::StoredRecord;
namespace man = nsIds::SiteManager;
namespace prop = nsIds::SiteProp;

// A missing line edit fails the test, and the message carries the id; ASSERT_NE returns only from
// this helper, so the caller goes on.
void SetEdit(QWidget& dlg, int nId, const QString& strText)
{
    auto* pEdit = Control<QLineEdit>(dlg, nId);
    ASSERT_NE(pEdit, nullptr) << nId;
    pEdit->setText(strText);
}

// Never fails by itself: a missing edit gives a text naming the id (id 7 gives "<no edit 7>"), so
// a comparison with an expected password fails with a readable value.
QString EditText(const QWidget& dlg, int nId)
{
    const auto* pEdit = Control<QLineEdit>(dlg, nId);
    return pEdit != nullptr ? pEdit->text() : QStringLiteral("<no edit %1>").arg(nId);
}

// Exactly one row must carry the label, so a lookup never picks between two rows; ClearAndSelect
// leaves it the only selection, which the Edit and Delete buttons then act on.
void SelectEntry(CSiteManager& dlg, const QString& strLabel)
{
    auto* pList = Control<QListWidget>(dlg, man::kSiteList);
    ASSERT_NE(pList, nullptr);
    const auto vFound = pList->findItems(strLabel, Qt::MatchExactly);
    ASSERT_EQ(vFound.size(), 1) << strLabel.toStdString();
    pList->setCurrentItem(vFound.front(), QItemSelectionModel::ClearAndSelect);
}

// What the properties showed when they opened.
struct CShown
{
    // Stays false when no dialog came up, so a caller can tell "not opened" from "opened with an
    // empty password".
    bool fOpened = false;
    // The password edit's text before fnFill changes anything: what the properties loaded, from
    // the keyring or the record.
    QString strPassword;
    // False both when the note label is hidden and when there is no such label.
    bool fNote = false;
    QString strNote;
};

// Each test starts from the fixture's fresh registry and empty, unlocked keyring; the helpers
// drive the site manager only through its buttons, as a user would.
class KeyringSites : public nsKeyringTest::KeyringFixture
{
protected:
    // Runs the properties through the button (New or Edit of the selected site): fnFill types into them, then OK.
    CShown RunProperties(CSiteManager& dlg, int nButton, const std::function<void(QDialog&)>& fnFill)
    {
        CShown shown;
        // The handler is queued before the click that opens the properties, and records what they
        // showed before fnFill types anything.
        nsTest::HandleNextDialog(
            [&](QDialog& props)
            {
                shown.fOpened = true;
                shown.strPassword = EditText(props, prop::kPassword);
                if (const auto* pNote = Control<QLabel>(props, prop::kPasswordNote))
                {
                    shown.fNote = pNote->isVisible();
                    shown.strNote = pNote->text();
                }
                fnFill(props);
                Click(props, nsIds::kOk);
            });
        // Returns once the properties have closed, so shown is filled by then; if no dialog came,
        // fOpened stays false.
        Click(dlg, nButton);
        return shown;
    }
    // Host and login are fixed; only the label and password vary. An empty strPassword saves a
    // site with no password.
    CShown AddSite(CSiteManager& dlg, const QString& strLabel, const QString& strPassword)
    {
        return RunProperties(dlg, man::kNew,
                             [&](QDialog& props)
                             {
                                 SetEdit(props, prop::kLabel, strLabel);
                                 SetEdit(props, prop::kHost, QStringLiteral("ftp.example.org"));
                                 SetEdit(props, prop::kLogin, QStringLiteral("ann"));
                                 SetEdit(props, prop::kPassword, strPassword);
                             });
    }
    CShown EditSite(CSiteManager& dlg, const QString& strLabel, const std::function<void(QDialog&)>& fnFill)
    {
        // Edit acts on the selected site, so the selection comes first; a label that matches no
        // row fails the test here.
        SelectEntry(dlg, strLabel);
        return RunProperties(dlg, man::kEdit, fnFill);
    }
    // Reads the flag in the stored settings, not the keyring itself; LookUpInKeyring is what asks
    // the keyring.
    bool InKeyring(const std::wstring& strLabel) { return m_store.LoadSettings(strLabel).m_fPasswordInKeyring; }
};

TEST_F(KeyringSites, ANewSiteKeepsItsPasswordInTheKeyringAndNoneInTheSettingsFile)
{
    CSiteManager dlg(nullptr, nullptr, EProgramKind::Desktop);
    // Letters outside ASCII and a symbol check that the text survives the keyring and secret-tool
    // unchanged.
    const CShown shown = AddSite(dlg, "Home", QString::fromUtf8("pässwörd ☂ 1"));
    ASSERT_TRUE(shown.fOpened);
    EXPECT_FALSE(shown.fNote) << "a keyring answers: nothing to say";

    const auto record = StoredRecord(L"Home");
    ASSERT_TRUE(record);
    EXPECT_TRUE(PasswordFieldIsEmpty(*record));
    EXPECT_EQ(record->GetLogin(), L"ann");
    EXPECT_TRUE(InKeyring(L"Home"));
    EXPECT_EQ(LookUpInKeyring(L"Home"), "pässwörd ☂ 1");
    // The settings file holds no trace of the password, not even in another field.
    EXPECT_EQ(m_registry.ReadText().find("pässwörd"), std::string::npos);

    // The properties show it again, taken from the keyring.
    const CShown again = EditSite(dlg, "Home", [](QDialog&) {});
    EXPECT_EQ(again.strPassword, QString::fromUtf8("pässwörd ☂ 1"));
    EXPECT_FALSE(again.fNote);
    EXPECT_EQ(LookUpInKeyring(L"Home"), "pässwörd ☂ 1") << "saved again unchanged";
}

TEST_F(KeyringSites, TheEntryFollowsTheSiteThroughRenamesAndGoesWithIt)
{
    const struct
    {
        const char* pszName;
        QString strNewLabel;
    } kCases[] = {
        {"label unchanged", "Home"},
        {"renamed", "Cottage"},
        {"re-cased: another key in the keyring, the same site", "HOME"},
    };
    // The cases share one keyring and store; deleting both sites at the end of each leaves them
    // empty for the next case.
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        CSiteManager dlg(nullptr, nullptr, EProgramKind::Desktop);
        AddSite(dlg, "Home", "secret-1");
        AddSite(dlg, "Attic", "secret-2");
        EditSite(dlg, "Home", [&](QDialog& props) { SetEdit(props, prop::kLabel, c.strNewLabel); });
        const std::wstring strNew = c.strNewLabel.toStdWString();
        EXPECT_EQ(LookUpInKeyring(strNew), "secret-1");
        // Each row of the keyring's own window names its site, the renamed one under its new label.
        EXPECT_EQ(LabelsInKeyring(strNew),
                  std::vector<std::string>{"Ravelin FTPClient: " + c.strNewLabel.toStdString()});
        EXPECT_EQ(LabelsInKeyring(L"Attic"), std::vector<std::string>{"Ravelin FTPClient: Attic"});
        // With the label unchanged the old key is the new one, so only a real rename can show the
        // old entry gone.
        if (strNew != L"Home")
        {
            EXPECT_EQ(LookUpInKeyring(L"Home"), std::nullopt) << "the old entry is gone";
        }
        EXPECT_TRUE(InKeyring(strNew));
        const auto record = StoredRecord(strNew);
        ASSERT_TRUE(record);
        EXPECT_TRUE(PasswordFieldIsEmpty(*record));

        // Answers the delete question with Ok; the count check below shows no other message came.
        const nsUi::CMessageBoxAutoAnswer answer(QMessageBox::Ok);
        SelectEntry(dlg, c.strNewLabel);
        Click(dlg, man::kDelete);
        EXPECT_EQ(LookUpInKeyring(strNew), std::nullopt);
        EXPECT_EQ(LookUpInKeyring(L"Attic"), "secret-2") << "no other site's";
        EXPECT_EQ(m_store.EnumSiteLabels(), std::vector<std::wstring>{L"Attic"});
        ASSERT_EQ(answer.Messages().size(), 1u) << "only the question";
        SelectEntry(dlg, "Attic");
        Click(dlg, man::kDelete);
        EXPECT_EQ(LookUpInKeyring(L"Attic"), std::nullopt);
    }
}

TEST_F(KeyringSites, ASaveLeavesNoPasswordBehindInTheKeyring)
{
    CSiteManager dlg(nullptr, nullptr, EProgramKind::Desktop);
    // The password emptied: the site has none any more, in the keyring or anywhere.
    AddSite(dlg, "Home", "secret");
    // Emptying the field removes the password everywhere: the keyring entry goes and the flag
    // turns off.
    EditSite(dlg, "Home", [](QDialog& props) { SetEdit(props, prop::kPassword, QString()); });
    EXPECT_EQ(LookUpInKeyring(L"Home"), std::nullopt);
    EXPECT_FALSE(InKeyring(L"Home"));
    EXPECT_TRUE(PasswordFieldIsEmpty(*StoredRecord(L"Home")));

    // A new site under the label of another, letter case aside, replaces that site, password included.
    AddSite(dlg, "Work", "work-secret");
    // "WORK" replaces "Work" with no password, so neither key is left in the keyring.
    AddSite(dlg, "WORK", "");
    EXPECT_EQ(LookUpInKeyring(L"Work"), std::nullopt);
    EXPECT_EQ(LookUpInKeyring(L"WORK"), std::nullopt);
    AddSite(dlg, "Attic", "old");
    // The replacing site's password is stored under its own label, and the old label's entry goes.
    AddSite(dlg, "ATTIC", "new");
    EXPECT_EQ(LookUpInKeyring(L"Attic"), std::nullopt);
    EXPECT_EQ(LookUpInKeyring(L"ATTIC"), "new");
}

TEST_F(KeyringSites, ASiteMadeElsewhereIsStoredAsNewStoresIt)
{
    CSiteManager dlg(nullptr, nullptr, EProgramKind::Desktop);
    AddSite(dlg, "Home", "old");
    CSiteRecord site;
    site.SetLabel(L"HOME");
    site.SetHost(L"ftp.example.org");
    site.SetLogin(L"ann");
    site.SetPassword(L"from a link");
    std::wstring strError;
    std::wstring strWarning;
    // Stores without any dialog, the path a site takes when it comes from outside the site
    // manager.
    ASSERT_TRUE(CSiteManager::StoreSite(site, CSiteSettings(), strError, strWarning));
    EXPECT_TRUE(strWarning.empty());
    EXPECT_EQ(m_store.EnumSiteLabels(), std::vector<std::wstring>{L"HOME"});
    EXPECT_TRUE(PasswordFieldIsEmpty(*StoredRecord(L"HOME")));
    EXPECT_EQ(LookUpInKeyring(L"HOME"), "from a link");
    EXPECT_EQ(LookUpInKeyring(L"Home"), std::nullopt) << "the replaced site's password went with it";

    // With no secret service the same call still succeeds and keeps the password in the record,
    // with the flag off.
    ASSERT_TRUE(Daemon().Ensure(CKeyringDaemon::EState::Stopped));
    site.SetLabel(L"Work");
    ASSERT_TRUE(CSiteManager::StoreSite(site, CSiteSettings(), strError, strWarning));
    EXPECT_EQ(StoredRecord(L"Work")->GetPassword(), L"from a link");
    EXPECT_FALSE(InKeyring(L"Work"));
}

TEST_F(KeyringSites, ASiteStoredBeforeMovesItsPasswordIntoTheKeyringWhenSaved)
{
    // As sites were stored before the keyring: the password scrambled in the record, no settings at all.
    for (const wchar_t* pszLabel : {L"Old", L"Kept"})
    {
        CSiteRecord site;
        site.SetLabel(pszLabel);
        site.SetHost(L"ftp.example.org");
        site.SetLogin(L"ann");
        site.SetPassword(L"secret");
        // A nonzero byte past "secret" and its terminator, inside the password field, so a save
        // that only clears the text would still fail PasswordFieldIsEmpty.
        site.Bytes()[CSiteRecord::kOffsetPassword + 30] = 0x41; // an old tail after the terminator
        ASSERT_TRUE(m_store.SaveSite(pszLabel, site));
    }
    CSiteManager dlg(nullptr, nullptr, EProgramKind::Desktop);
    const CShown shown = EditSite(dlg, "Old", [](QDialog&) {});
    EXPECT_EQ(shown.strPassword, "secret");
    const auto record = StoredRecord(L"Old");
    ASSERT_TRUE(record);
    EXPECT_TRUE(PasswordFieldIsEmpty(*record)) << "the tail is gone too";
    EXPECT_EQ(record->GetHost(), L"ftp.example.org");
    EXPECT_EQ(LookUpInKeyring(L"Old"), "secret");
    EXPECT_TRUE(InKeyring(L"Old"));
    // No settings were saved for these sites; moving the password changes only where the password
    // is kept.
    EXPECT_EQ(m_store.LoadSettings(L"Old").m_eEncryption, nsFTP::EEncryption::Plain) << "still as stored before";

    // Until it is saved, a site stays as it was.
    SelectEntry(dlg, "Kept");
    // Cancel saves nothing, so the password is not moved.
    nsTest::HandleNextDialog([](QDialog& props) { Click(props, nsIds::kCancel); });
    Click(dlg, man::kEdit);
    EXPECT_EQ(StoredRecord(L"Kept")->GetPassword(), L"secret");
    EXPECT_EQ(LookUpInKeyring(L"Kept"), std::nullopt);
}

TEST_F(KeyringSites, AKeyringThatStaysLockedShowsNoPasswordAndLosesNone)
{
    {
        CSiteManager dlg(nullptr, nullptr, EProgramKind::Desktop);
        AddSite(dlg, "Home", "secret");
    }
    // Locked, and no way to unlock it here: every unlock the keyring asks for is refused.
    ASSERT_TRUE(Daemon().Ensure(CKeyringDaemon::EState::Locked));
    CSiteManager dlg(nullptr, nullptr, EProgramKind::Desktop);
    const CShown shown = EditSite(dlg, "Home", [](QDialog&) {});
    EXPECT_TRUE(shown.strPassword.isEmpty());
    EXPECT_FALSE(shown.fNote) << "the keyring answers, it is only locked";
    EXPECT_TRUE(InKeyring(L"Home")) << "an untouched field leaves the password where it is";
    EXPECT_TRUE(PasswordFieldIsEmpty(*StoredRecord(L"Home")));

    // A new password the locked keyring will not take: the properties stay open with the reason, the site as it
    // was.
    {
        const nsUi::CMessageBoxAutoAnswer answer;
        bool fStayedOpen = false;
        SelectEntry(dlg, "Home");
        nsTest::HandleNextDialog(
            [&](QDialog& props)
            {
                SetEdit(props, prop::kHost, "changed.example.org");
                SetEdit(props, prop::kPassword, "typed");
                Click(props, nsIds::kOk);
                // Still visible after OK means the save was refused; Cancel then closes the
                // properties so the Edit click can return.
                fStayedOpen = props.isVisible();
                Click(props, nsIds::kCancel);
            });
        Click(dlg, man::kEdit);
        EXPECT_TRUE(fStayedOpen);
        ASSERT_EQ(answer.Messages().size(), 1u);
        EXPECT_TRUE(answer.Messages()[0].strText.startsWith("The password cannot be stored in the keyring."))
            << answer.Messages()[0].strText.toStdString();
        // The host change was not saved either: a refused password stops the whole save.
        EXPECT_EQ(StoredRecord(L"Home")->GetHost(), L"ftp.example.org");
    }

    ASSERT_TRUE(Daemon().Ensure(CKeyringDaemon::EState::Unlocked));
    // Unlocking again shows the entry survived every refused attempt.
    EXPECT_EQ(LookUpInKeyring(L"Home"), "secret");
}

TEST_F(KeyringSites, ANewSiteIsSavedEvenWhenTheLockedKeyringRefusesItsPassword)
{
    ASSERT_TRUE(Daemon().Ensure(CKeyringDaemon::EState::Locked));
    const struct
    {
        const char* pszLabel;
        QMessageBox::StandardButton answer;
        bool fSaved;
        // Yes keeps the password in the record, No saves the site without it, Cancel keeps the
        // properties open and saves nothing.
        const wchar_t* pszRecordPassword; // what the settings file keeps
        bool fAskedAtLogon;               // the logon looks in the keyring, finds nothing and asks
    } kCases[] = {
        {"InFile", QMessageBox::Yes, true, L"secret", false},
        {"Asked", QMessageBox::No, true, L"", true},
        {"NotYet", QMessageBox::Cancel, false, L"", false},
    };
    CSiteManager dlg(nullptr, nullptr, EProgramKind::Desktop);
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszLabel);
        const nsUi::CMessageBoxAutoAnswer answer(c.answer);
        bool fStayedOpen = false;
        nsTest::HandleNextDialog(
            [&](QDialog& props)
            {
                SetEdit(props, prop::kLabel, QString::fromLatin1(c.pszLabel));
                SetEdit(props, prop::kHost, QStringLiteral("ftp.example.org"));
                SetEdit(props, prop::kLogin, QStringLiteral("ann"));
                SetEdit(props, prop::kPassword, QStringLiteral("secret"));
                Click(props, nsIds::kOk);
                fStayedOpen = props.isVisible();
                // Closed only when it stayed open; a saved site has already closed it.
                if (fStayedOpen) Click(props, nsIds::kCancel);
            });
        Click(dlg, man::kNew);
        // One question, which says why and offers the ways on; nothing said twice.
        ASSERT_EQ(answer.Messages().size(), 1u);
        EXPECT_TRUE(answer.Messages()[0].strText.startsWith("The password cannot be stored in the keyring."));
        EXPECT_EQ(fStayedOpen, !c.fSaved);
        // The labels are ASCII, so widening each char gives the same label the store used.
        const auto record = StoredRecord(std::wstring(c.pszLabel, c.pszLabel + std::strlen(c.pszLabel)));
        ASSERT_EQ(record.has_value(), c.fSaved);
        // NotYet was never saved, so there is no record to check.
        if (!record) continue;
        EXPECT_EQ(record->GetPassword(), c.pszRecordPassword);
        EXPECT_EQ(InKeyring(record->GetLabel()), c.fAskedAtLogon);
    }
    ASSERT_TRUE(Daemon().Ensure(CKeyringDaemon::EState::Unlocked));
    // Unlocked again, none of the refused passwords reached the keyring.
    EXPECT_EQ(LookUpInKeyring(L"InFile"), std::nullopt);
    EXPECT_EQ(LookUpInKeyring(L"Asked"), std::nullopt);
}

TEST_F(KeyringSites, WithoutASecretServiceThePropertiesSaySoAndTheRecordKeepsThePassword)
{
    {
        CSiteManager dlg(nullptr, nullptr, EProgramKind::Desktop);
        AddSite(dlg, "Vault", "in-the-keyring");
    }
    ASSERT_TRUE(Daemon().Ensure(CKeyringDaemon::EState::Stopped));
    CSiteManager dlg(nullptr, nullptr, EProgramKind::Desktop);
    // Without a secret service the properties say where the password goes, and it is kept in the
    // record.
    const CShown shown = AddSite(dlg, "Home", "secret");
    EXPECT_TRUE(shown.fNote);
    EXPECT_EQ(shown.strNote, "The password will be stored in the settings file.");
    EXPECT_EQ(StoredRecord(L"Home")->GetPassword(), L"secret");
    EXPECT_FALSE(InKeyring(L"Home"));

    // A site whose password is in the keyring: nothing to show, and left where it is unless a new one is typed.
    const CShown vault = EditSite(dlg, "Vault", [](QDialog&) {});
    EXPECT_TRUE(vault.strPassword.isEmpty());
    EXPECT_TRUE(vault.fNote);
    EXPECT_TRUE(InKeyring(L"Vault"));
    // A typed password cannot reach the keyring, so it goes into the record and the flag turns
    // off.
    EditSite(dlg, "Vault", [](QDialog& props) { SetEdit(props, prop::kPassword, "typed"); });
    EXPECT_EQ(StoredRecord(L"Vault")->GetPassword(), L"typed");
    EXPECT_FALSE(InKeyring(L"Vault"));

    ASSERT_TRUE(Daemon().Ensure(CKeyringDaemon::EState::Unlocked));
    // A site saved while the service was gone gets no keyring entry once the service is back.
    EXPECT_EQ(LookUpInKeyring(L"Home"), std::nullopt);
}

} // namespace
