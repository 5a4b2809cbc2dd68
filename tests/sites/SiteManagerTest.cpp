// The site manager and the site properties on real widgets, with a private registry: the sorted list, New,
// Edit, Delete, the checks of the properties and what a failed save does. Connecting is tested with a real
// server connection in tests/connection.

#include "sites/SiteManager.h"
#include "platform/Registry.h"
#include "sites/SiteProp.h"
#include "sites/SiteStore.h"

#include "helpers/DialogDriver.h"
#include "helpers/EventLoopWait.h"
#include "helpers/TempRegistry.h"
#include "platform/ControlIds.h"
#include "platform/DialogBuilder.h"
#include "platform/MessageBridge.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>

namespace
{

using nsDialogDriver::Click;
using nsDialogDriver::Control;
namespace man = nsIds::SiteManager;
namespace prop = nsIds::SiteProp;

// Collects the site list's texts in the order shown. It returns an empty list when the list
// control is missing, so a missing list fails the comparisons that follow instead of crashing.
QStringList Entries(const CSiteManager& dlg)
{
    QStringList v;
    const auto* pList = Control<QListWidget>(dlg, man::kSiteList);
    // The null check sits in the loop condition, so a missing list gives zero rounds.
    for (int i = 0; pList != nullptr && i < pList->count(); ++i)
        v.append(pList->item(i)->text());
    return v;
}

// Gives the texts of the selected entries, or none when nothing is selected or the list is
// missing. The tests expect at most one entry here.
QStringList SelectedEntries(const CSiteManager& dlg)
{
    QStringList v;
    if (const auto* pList = Control<QListWidget>(dlg, man::kSiteList))
        for (const QListWidgetItem* pItem : pList->selectedItems())
            v.append(pItem->text());
    return v;
}

// Selects the one entry whose text matches exactly, as a user's click would. ClearAndSelect makes
// it both the current item and the only selection. A failed ASSERT here only leaves this helper;
// the calling test goes on.
void SelectEntry(CSiteManager& dlg, const QString& strLabel)
{
    auto* pList = Control<QListWidget>(dlg, man::kSiteList);
    ASSERT_NE(pList, nullptr);
    // Qt::MatchExactly is case-sensitive here, so "Home" does not find "HOME".
    const auto vFound = pList->findItems(strLabel, Qt::MatchExactly);
    ASSERT_EQ(vFound.size(), 1) << strLabel.toStdString();
    pList->setCurrentItem(vFound.front(), QItemSelectionModel::ClearAndSelect);
}

// Puts text into the line edit with the given control id, with no typing events. A missing edit
// fails the test and names the id.
void SetEdit(QWidget& dlg, int nId, const QString& strText)
{
    auto* pEdit = Control<QLineEdit>(dlg, nId);
    ASSERT_NE(pEdit, nullptr) << nId;
    pEdit->setText(strText);
}

// When the edit is missing, this returns a marker text carrying the id rather than dereferencing
// null. An expectation then fails and shows which control was absent.
QString EditText(const QWidget& dlg, int nId)
{
    const auto* pEdit = Control<QLineEdit>(dlg, nId);
    return pEdit != nullptr ? pEdit->text() : QStringLiteral("<no edit %1>").arg(nId);
}

// Gives the text of each message box the auto-answer caught, in the order the boxes came up.
std::vector<QString> MessageTexts(const nsUi::CMessageBoxAutoAnswer& answer)
{
    std::vector<QString> v;
    for (const auto& message : answer.Messages())
        v.push_back(message.strText);
    return v;
}

// Fixture that gives each test a fresh temporary registry and a site store. Helpers fill the store
// directly, so a test can set up sites without the dialogs.
class SiteManagerTest : public ::testing::Test
{
protected:
    // A site with every field away from the defaults, reserved ones included, and an old tail after the
    // password's terminator, as an edited record may carry.
    static CSiteRecord StoredSite(const std::wstring& strLabel)
    {
        // Every setter below moves a field away from the value a fresh CSiteRecord has. A save
        // that dropped or reset any field therefore shows up in a record comparison.
        CSiteRecord site;
        site.SetLabel(strLabel);
        site.SetHost(L"ftp.example.org");
        site.SetPort(2121);
        site.SetPassive(false);
        site.SetLogin(L"ann");
        site.SetPassword(L"secret");
        // A nonzero byte placed past the short password. The Edit test expects it to survive byte
        // for byte.
        site.Bytes()[CSiteRecord::kOffsetPassword + 30] = 0x41;
        // The reserved fields get distinct values, so two of them swapped on save would not
        // compare equal.
        site.SetReserved1(7);
        site.SetReserved2(-2);
        site.SetReserved3(9);
        site.SetReservedText(L"kept");
        site.SetReserved4(11);
        site.SetTimeout(45);
        site.SetFtpDirectory(L"pub");
        site.SetKeepAlive(false);
        return site;
    }
    // Saves one StoredSite per label, in the order given. The tests pass the labels in an
    // unsorted, mixed-case order to show the dialog sorts for itself.
    void Store(std::initializer_list<const wchar_t*> labels)
    {
        for (const wchar_t* pszLabel : labels)
            ASSERT_TRUE(m_store.SaveSite(pszLabel, StoredSite(pszLabel)));
    }
    // The labels come back in the store's own order, which the Edit cases compare against.
    std::vector<std::wstring> StoredLabels() const { return m_store.EnumSiteLabels(); }
    // EXPECT rather than ASSERT, so a missing site also hands back a default record. The caller's
    // comparison then fails as well.
    CSiteRecord Load(const std::wstring& strLabel) const
    {
        CSiteRecord site;
        EXPECT_TRUE(m_store.LoadSite(strLabel, site)) << "no site " << std::string(strLabel.begin(), strLabel.end());
        return site;
    }

    // Declared before the store, so the temporary registry is built first and destroyed last.
    CTempRegistry m_registry;
    CSiteStore m_store;
};

TEST_F(SiteManagerTest, ListsTheLabelsSortedWhateverTheStoreOrderWithTheFirstSelected)
{
    // Stored in the order charlie, Delta, alpha, Bravo. Sorting by plain code values would put
    // Bravo and Delta before alpha. The expected order alpha, Bravo, charlie, Delta shows the sort
    // ignores letter case.
    Store({L"charlie", L"Delta", L"alpha", L"Bravo"});
    CSiteManager dlg(nullptr, nullptr, EProgramKind::Desktop);
    EXPECT_EQ(Entries(dlg), (QStringList{"alpha", "Bravo", "charlie", "Delta"}));
    EXPECT_EQ(SelectedEntries(dlg), QStringList{"alpha"});
    EXPECT_EQ(dlg.windowTitle(), "Site Manager");
    EXPECT_EQ(dlg.objectName(), "135");
    const auto* pConnect = Control<QPushButton>(dlg, man::kConnect);
    ASSERT_NE(pConnect, nullptr);
    // Enter therefore connects, and the bold font marks Connect as the default button.
    EXPECT_TRUE(pConnect->isDefault());
    EXPECT_TRUE(pConnect->font().bold());
    // Each pair holds a button's control id and the text it must show.
    for (const auto& [nId, pszText] : {std::pair{man::kNew, "New"}, {man::kEdit, "Edit"}, {man::kDelete, "Delete"}})
    {
        const auto* pButton = Control<QPushButton>(dlg, nId);
        ASSERT_NE(pButton, nullptr) << nId;
        EXPECT_EQ(pButton->text(), pszText);
    }
}

TEST_F(SiteManagerTest, TheSiteUsedLastIsSelectedWhileItExists)
{
    Store({L"charlie", L"alpha", L"Bravo"});
    const struct
    {
        const wchar_t* pszLast; // null: none stored
        const char* pszSelected;
    } kCases[] = {
        {nullptr, "alpha"},
        {L"charlie", "charlie"},
        {L"BRAVO", "Bravo"}, // labels name sites letter case aside
        {L"deleted meanwhile", "alpha"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszSelected);
        // The cases run in order and a saved last label is never cleared. The case with nothing
        // stored therefore has to come first.
        if (c.pszLast != nullptr) ASSERT_TRUE(m_store.SaveLastSiteLabel(c.pszLast));
        // The store gives back the last label as saved, so "BRAVO" stays in capitals. The dialog
        // matches it to the "Bravo" entry when it picks the selection.
        EXPECT_EQ(m_store.LastSiteLabel(), c.pszLast != nullptr ? c.pszLast : L"");
        CSiteManager dlg(nullptr, nullptr, EProgramKind::Desktop);
        // "deleted meanwhile" names no stored site, so the selection falls back to the first
        // sorted entry.
        EXPECT_EQ(SelectedEntries(dlg), QStringList{QString::fromLatin1(c.pszSelected)});
    }
    // Kept apart from the sites: never listed as one.
    EXPECT_EQ(StoredLabels().size(), 3u);
}

TEST_F(SiteManagerTest, NewStoresEveryFieldAsEnteredAndSelectsTheNewSite)
{
    Store({L"Zed"});
    CSiteManager dlg(nullptr, nullptr, EProgramKind::Desktop);
    // The handler runs while the properties dialog that New opens is up. Its findings are kept in
    // a flag and checked only after Click returns.
    bool fOpenedWithDefaults = false;
    nsTest::HandleNextDialog(
        [&](QDialog& prop)
        {
            // A new site opens with port 21, timeout 10, passive mode and keep-alive on, anonymous
            // off and no label.
            fOpenedWithDefaults = EditText(prop, prop::kPort) == "21" && EditText(prop, prop::kTimeout) == "10" &&
                                  EditText(prop, prop::kLabel).isEmpty() &&
                                  Control<QCheckBox>(prop, prop::kPassive)->isChecked() &&
                                  !Control<QCheckBox>(prop, prop::kAnonymous)->isChecked() &&
                                  Control<QCheckBox>(prop, prop::kKeepAlive)->isChecked();
            SetEdit(prop, prop::kLabel, "Home");
            SetEdit(prop, prop::kHost, "192.0.2.7");
            SetEdit(prop, prop::kPort, "70000"); // no port, but stored as entered
            Control<QCheckBox>(prop, prop::kPassive)->setChecked(false);
            SetEdit(prop, prop::kLogin, "ann");
            SetEdit(prop, prop::kPassword, "secret");
            Control<QCheckBox>(prop, prop::kAnonymous)->setChecked(true);
            SetEdit(prop, prop::kTimeout, "30");
            SetEdit(prop, prop::kFtpDirectory, "/pub");
            Control<QCheckBox>(prop, prop::kKeepAlive)->setChecked(false);
            Click(prop, nsIds::kOk);
        });
    // Opens the properties dialog; the handler above fills it in and presses OK.
    Click(dlg, man::kNew);
    EXPECT_TRUE(fOpenedWithDefaults);

    CSiteRecord expected; // the defaults, reserved fields included, then what was typed
    expected.SetLabel(L"Home");
    expected.SetHost(L"192.0.2.7");
    expected.SetPort(70000);
    expected.SetPassive(false);
    expected.SetLogin(L"ann");
    expected.SetPassword(L"secret");
    expected.SetAnonymous(true);
    expected.SetTimeout(30);
    expected.SetFtpDirectory(L"/pub");
    expected.SetKeepAlive(false);
    EXPECT_EQ(Load(L"Home"), expected);
    // A new site encrypts when the server offers it; sites stored before keep plain FTP.
    EXPECT_EQ(m_store.LoadSettings(L"Home"), CSiteSettings());
    // Zed was saved through the store with no settings of its own, so it reads back as plain FTP.
    // The new site instead gets the default settings.
    EXPECT_EQ(m_store.LoadSettings(L"Zed").m_eEncryption, nsFTP::EEncryption::Plain);
    // The new site is put into the sorted list: "Home" before "Zed".
    EXPECT_EQ(Entries(dlg), (QStringList{"Home", "Zed"}));
    EXPECT_EQ(SelectedEntries(dlg), QStringList{"Home"});
}

// Labels name sites letter case aside, so "HOME" replaces "Home" rather than adding a second site.
TEST_F(SiteManagerTest, NewUnderALabelThatDiffersOnlyInCaseReplacesThatSiteAndItsEntry)
{
    Store({L"Home", L"Work"});
    CSiteManager dlg(nullptr, nullptr, EProgramKind::Desktop);
    nsTest::HandleNextDialog(
        [&](QDialog& prop)
        {
            SetEdit(prop, prop::kLabel, "HOME");
            SetEdit(prop, prop::kHost, "new.example.org");
            Click(prop, nsIds::kOk);
        });
    Click(dlg, man::kNew);
    // The store then holds HOME and Work, with no trace left of "Home".
    EXPECT_EQ(StoredLabels(), (std::vector<std::wstring>{L"HOME", L"Work"}));
    EXPECT_EQ(Load(L"HOME").GetHost(), L"new.example.org");
    EXPECT_EQ(Entries(dlg), (QStringList{"HOME", "Work"}));
    // The list keeps a single entry for the site, spelled as newly typed, and selects it.
    EXPECT_EQ(SelectedEntries(dlg), QStringList{"HOME"});
}

TEST_F(SiteManagerTest, EditSavesUnderTheNewLabelAndRebuildsTheListOnlyWhenTheLabelChanged)
{
    const struct
    {
        const char* pszName;
        QString strNewLabel;
        std::vector<std::wstring> vStored; // in the store's order
        QStringList vEntries;
        QString strSelected;
    } kCases[] = {
        {"label unchanged: the same entry stays selected", "Home", {L"Attic", L"Home"}, {"Attic", "Home"}, "Home"},
        {"renamed: the list is rebuilt, the first selected",
         "Cottage",
         {L"Attic", L"Cottage"},
         {"Attic", "Cottage"},
         "Attic"},
        {"re-cased: stored under the new spelling, the list rebuilt",
         "HOME",
         {L"Attic", L"HOME"},
         {"Attic", "HOME"},
         "Attic"},
    };
    // Each case first empties the store, so cases do not see each other's renames. It then stores
    // Attic and Home and gives Home settings that differ from the defaults.
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        for (const std::wstring& strLabel : StoredLabels())
            ASSERT_TRUE(m_store.DeleteSite(strLabel));
        Store({L"Attic", L"Home"});
        CSiteSettings settings;
        settings.m_eEncryption = nsFTP::EEncryption::Required;
        settings.m_strTrustedFingerprint = L"AB:CD";
        ASSERT_TRUE(m_store.SaveSettings(L"Home", settings));
        CSiteManager dlg(nullptr, nullptr, EProgramKind::Desktop);
        // Home is the second entry. A list rebuilt after a rename falls back to the first entry,
        // Attic, which sets it apart from a selection that was kept.
        SelectEntry(dlg, "Home");
        QString strShownLabel;
        nsTest::HandleNextDialog(
            [&](QDialog& prop)
            {
                strShownLabel = EditText(prop, prop::kLabel);
                SetEdit(prop, prop::kLabel, c.strNewLabel);
                SetEdit(prop, prop::kHost, "other.example.org");
                Click(prop, nsIds::kOk);
            });
        Click(dlg, man::kEdit);
        // The properties open with the stored label, before the handler changes it.
        EXPECT_EQ(strShownLabel, "Home");
        EXPECT_EQ(StoredLabels(), c.vStored);
        // Every other byte, the reserved fields and the old tail after the password included, came through.
        CSiteRecord expected = StoredSite(L"Home");
        expected.SetLabel(c.strNewLabel.toStdWString());
        expected.SetHost(L"other.example.org");
        // The record read back under the new label is StoredSite("Home") with only the label and
        // host changed.
        EXPECT_EQ(Load(c.strNewLabel.toStdWString()), expected);
        // The settings went with the site, under the same spelling, and nowhere else.
        EXPECT_EQ(m_store.LoadSettings(c.strNewLabel.toStdWString()), settings);
        // The settings key must hold exactly one value, named with the new spelling. This shows
        // nothing was left under "Home".
        EXPECT_EQ(CRegistry::EnumValueNames(CSiteStore::kSettingsKey),
                  std::vector<std::wstring>{c.strNewLabel.toStdWString()});
        // Removes that value so the next case starts with an empty settings key. The EXPECT also
        // confirms the value was there.
        EXPECT_TRUE(CRegistry::DeleteValue(CSiteStore::kSettingsKey, c.strNewLabel.toStdWString()));
        EXPECT_EQ(Entries(dlg), c.vEntries);
        EXPECT_EQ(SelectedEntries(dlg), QStringList{c.strSelected});
    }
}

TEST_F(SiteManagerTest, DeleteAsksFirstAndTheLastSiteLeavesAnEmptyList)
{
    Store({L"Attic", L"Home"});
    CSiteManager dlg(nullptr, nullptr, EProgramKind::Desktop);
    SelectEntry(dlg, "Home");
    {
        // Scoped to this block, so the Cancel answer ends before the OK answer below begins.
        const nsUi::CMessageBoxAutoAnswer answer(QMessageBox::Cancel);
        Click(dlg, man::kDelete);
        // Exactly one question for one press of Delete.
        ASSERT_EQ(answer.Messages().size(), 1u);
        // Named: a tap may have selected another site than the one meant.
        EXPECT_EQ(answer.Messages()[0].strText, "Are you sure you want to delete the site \"Home\" from Site Manager?");
        EXPECT_EQ(answer.Messages()[0].icon, QMessageBox::Question);
        EXPECT_EQ(answer.Messages()[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    }
    // After Cancel, both sites and both entries remain.
    EXPECT_EQ(StoredLabels().size(), 2u);
    EXPECT_EQ(Entries(dlg), (QStringList{"Attic", "Home"}));

    // Gives Home settings, so the check after deleting it can show they were removed with it.
    ASSERT_TRUE(m_store.SaveSettings(L"Home", CSiteSettings()));
    // From here on every question is answered OK, for the rest of the test.
    const nsUi::CMessageBoxAutoAnswer answer(QMessageBox::Ok);
    Click(dlg, man::kDelete);
    EXPECT_EQ(StoredLabels(), std::vector<std::wstring>{L"Attic"});
    EXPECT_TRUE(CRegistry::EnumValueNames(CSiteStore::kSettingsKey).empty()) << "the settings went with the site";
    EXPECT_EQ(Entries(dlg), QStringList{"Attic"});
    // With Home gone, the remaining Attic becomes the selection.
    EXPECT_EQ(SelectedEntries(dlg), QStringList{"Attic"});
    // Deleting the last site, answered OK again.
    Click(dlg, man::kDelete);
    EXPECT_TRUE(StoredLabels().empty());
    EXPECT_TRUE(Entries(dlg).isEmpty());
    EXPECT_TRUE(SelectedEntries(dlg).isEmpty());
    // Nothing selected: Edit and Delete do nothing, and ask nothing.
    Click(dlg, man::kEdit);
    Click(dlg, man::kDelete);
    // Two questions in all, one for each real deletion. The clicks made with nothing selected
    // added none.
    EXPECT_EQ(answer.Messages().size(), 2u);
}

TEST_F(SiteManagerTest, OnlyConnectEndsTheDialogWithOk)
{
    Store({L"Home"});
    const struct
    {
        const char* pszName;
        EProgramKind kind;
        std::function<void(CSiteManager&)> fnEnd;
    } kCases[] = {
        {"Escape", EProgramKind::Desktop, [](CSiteManager& dlg) { nsDialogDriver::PressKey(dlg, Qt::Key_Escape); }},
        {"close box", EProgramKind::Desktop, [](CSiteManager& dlg) { dlg.close(); }},
        {"OK command", EProgramKind::Desktop, [](CSiteManager& dlg) { dlg.accept(); }},
        {"handheld caption OK", EProgramKind::Handheld,
         [](CSiteManager& dlg)
         {
             // The handheld's OK is a tool button in the caption, found by its object name rather
             // than a control id.
             auto* pCaptionOk = dlg.findChild<QToolButton*>(CDialogBuilder::kCaptionOkName);
             ASSERT_NE(pCaptionOk, nullptr);
             pCaptionOk->click();
         }},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        CSiteManager dlg(nullptr, nullptr, c.kind);
        // QDialog::Rejected is 0. Starting from -1 shows the end really set the result to Rejected
        // rather than leaving it untouched.
        dlg.setResult(-1);
        dlg.show();
        c.fnEnd(dlg);
        EXPECT_FALSE(dlg.isVisible());
        // Even accept() ends with Rejected here, so only Connect may end the dialog with OK.
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_TRUE(dlg.Title().isEmpty());
    }
}

// ---- the properties' checks ----

TEST_F(SiteManagerTest, PropertiesRefuseWhatTheRecordCannotHoldAndStayOpen)
{
    // 95 characters fit, and adding one more character gives 96, the first length refused.
    const QString str95(95, u'x');
    const struct
    {
        const char* pszName;
        int nControl;
        QString strText;
        const char* pszMessage; // empty: accepted
    } kCases[] = {
        {"port not a number", prop::kPort, "abc", "Please enter an integer."},
        {"port empty", prop::kPort, "", "Please enter an integer."},
        {"port beyond 32 bits", prop::kPort, "2147483648", "Please enter an integer."},
        {"port with a sign and blanks", prop::kPort, " -5 ", ""},
        {"port above 65535", prop::kPort, "70000", ""},
        {"timeout negative", prop::kTimeout, "-1", "Please enter a positive integer."},
        {"timeout not a number", prop::kTimeout, "10s", "Please enter a positive integer."},
        {"timeout beyond 32 bits", prop::kTimeout, "4294967296", "Please enter a positive integer."},
        {"timeout at the top", prop::kTimeout, "4294967295", ""},
        {"label of 95 characters", prop::kLabel, str95, ""},
        {"label of 96 characters", prop::kLabel, str95 + "x", "The site label is too long: at most 95 characters fit."},
        {"password of 96 characters", prop::kPassword, str95 + "x",
         "The password is too long: at most 95 characters fit."},
        {"FTP directory of 96 characters", prop::kFtpDirectory, str95 + "x",
         "The FTP directory is too long: at most 95 characters fit."},
    };
    // Each case uses a fresh dialog and a fresh auto-answer, so messages and commits are counted
    // for that case alone.
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        const nsUi::CMessageBoxAutoAnswer answer;
        int nCommits = 0;
        CSiteProp dlg(nullptr, EProgramKind::Desktop);
        // The commit only counts its calls and reports success. An accepted case must commit once,
        // and a refused one not at all.
        dlg.SetCommit(
            [&](const CSiteRecord&, const CSiteSettings&, std::wstring&)
            {
                ++nCommits;
                return true;
            });
        dlg.show();
        SetEdit(dlg, c.nControl, c.strText);
        Click(dlg, nsIds::kOk);
        // Worked edges: "2147483648" is 2^31, one past the largest 32-bit signed value, and is
        // refused as a port. "4294967295", 2^32-1, passes as a timeout, while one more is refused.
        // " -5 " and "70000" pass, because the port check reads only an integer.
        if (*c.pszMessage == '\0')
        {
            EXPECT_TRUE(MessageTexts(answer).empty());
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
            EXPECT_EQ(nCommits, 1);
            continue;
        }
        EXPECT_EQ(MessageTexts(answer), std::vector<QString>{c.pszMessage});
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(nCommits, 0);
        EXPECT_EQ(EditText(dlg, c.nControl), c.strText) << "what was typed stays";
        EXPECT_EQ(dlg.focusWidget(), Control<QLineEdit>(dlg, c.nControl)) << "the field to mend has the focus";
    }
}

TEST_F(SiteManagerTest, AStoreThatCannotBeReadSaysWhyInsteadOfShowingDefaults)
{
    Store({L"Home"});
    CSiteManager dlg(nullptr, nullptr, EProgramKind::Desktop);
    // This makes the registry folder writable by others. The save test below says the registry no
    // longer trusts such a folder, so reading Home fails.
    ASSERT_EQ(::chmod(m_registry.Folder().c_str(), 0777), 0);
    const nsUi::CMessageBoxAutoAnswer answer;
    bool fPropertiesOpened = false;
    {
        // Closes a dialog that Edit should not have opened; gone with the guard when none opened.
        QObject guard;
        // Tying the timer to the guard drops it when the block ends. If Edit opened no dialog, the
        // callback never runs later against some other window.
        QTimer::singleShot(0, &guard,
                           [&]
                           {
                               fPropertiesOpened = QApplication::activeModalWidget() != nullptr;
                               if (fPropertiesOpened) QApplication::activeModalWidget()->close();
                           });
        // Edit must report the failed read rather than open properties filled with defaults.
        Click(dlg, man::kEdit);
    }
    EXPECT_FALSE(fPropertiesOpened);
    // A manager opened on the unreadable store lists nothing and reports that the list could not
    // be read.
    CSiteManager reopened(nullptr, nullptr, EProgramKind::Desktop);
    EXPECT_TRUE(Entries(reopened).isEmpty());
    ::chmod(m_registry.Folder().c_str(), 0700);
    const auto vMessages = MessageTexts(answer);
    ASSERT_EQ(vMessages.size(), 2u);
    // Each message starts with its own sentence and a blank line, and the reason follows.
    EXPECT_TRUE(vMessages[0].startsWith("The site \"Home\" cannot be read.\n\n")) << vMessages[0].toStdString();
    EXPECT_TRUE(vMessages[1].startsWith("The list of sites cannot be read.\n\n")) << vMessages[1].toStdString();
}

// While it lives, no file of this process may grow beyond nBytes: a full disk, for the registry's writes.
class CFileSizeLimit
{
public:
    // SIGXFSZ is ignored before the limit is set. A write past the limit then fails with EFBIG
    // instead of killing the process.
    explicit CFileSizeLimit(rlim_t nBytes) : m_fnOldHandler(std::signal(SIGXFSZ, SIG_IGN))
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        // Only the soft limit changes; the hard limit stays. setrlimit refuses a soft limit above
        // the hard one, which the EXPECT would report.
        limit.rlim_cur = nBytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    // The limit is lifted before the old SIGXFSZ handler returns. Restoring the handler first
    // would let a write beyond the limit trigger the signal's default action.
    ~CFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_fnOldHandler);
    }
    // Not copyable, since each copy would restore the saved limit and handler again.
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_fnOldHandler)(int);
};

TEST_F(SiteManagerTest, ASaveThatFailsSaysWhyKeepsTheValuesAndTheOldSite)
{
    const struct
    {
        const char* pszName;
        // The break is made only after the fields are filled in, so only the save itself meets it.
        std::function<std::function<void()>(const CTempRegistry&)> fnBreak; // returns what mends it
    } kCases[] = {
        {"a folder others may write to, which the registry no longer trusts",
         [](const CTempRegistry& registry) -> std::function<void()>
         {
             // Others may now write to the folder, so the registry refuses to save.
             EXPECT_EQ(::chmod(registry.Folder().c_str(), 0777), 0);
             // Captures the fixture's registry by reference; it outlives this mending function.
             return [&registry] { ::chmod(registry.Folder().c_str(), 0700); };
         }},
        // The longer label makes the file grow, while deleting the old label alone would shrink it: only a save
        // that comes before the deletion keeps the site.
        {"a full disk",
         [](const CTempRegistry& registry) -> std::function<void()>
         {
             // The limit equals the file's present size, so the file may not grow at all. The
             // shared_ptr lets the copyable std::function hold the limit, which lives until the
             // mend resets it.
             auto pLimit = std::make_shared<CFileSizeLimit>(std::filesystem::file_size(registry.File()));
             // mutable is needed because reset changes the captured pointer.
             return [pLimit]() mutable { pLimit.reset(); };
         }},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        // Each case starts from a store holding only Home.
        for (const std::wstring& strLabel : StoredLabels())
            ASSERT_TRUE(m_store.DeleteSite(strLabel));
        Store({L"Home"});
        // A snapshot of the registry text, compared after the failed save to show that nothing
        // changed.
        const std::string strBefore = m_registry.ReadText();
        CSiteManager dlg(nullptr, nullptr, EProgramKind::Desktop);
        const nsUi::CMessageBoxAutoAnswer answer;
        std::vector<QString> vMessages;
        bool fStayedOpenWithTheValues = false;
        nsTest::HandleNextDialog(
            [&](QDialog& prop)
            {
                // "Holiday cottage" is longer than "Home", so a save has to grow the file.
                SetEdit(prop, prop::kLabel, "Holiday cottage");
                SetEdit(prop, prop::kHost, "cottage.example.org");
                const std::function<void()> fnMend = c.fnBreak(m_registry);
                Click(prop, nsIds::kOk);
                // Mended right after the failed OK, before the checks below read the registry.
                fnMend();
                vMessages = MessageTexts(answer);
                fStayedOpenWithTheValues = prop.isVisible() && EditText(prop, prop::kLabel) == "Holiday cottage" &&
                                           EditText(prop, prop::kHost) == "cottage.example.org";
                EXPECT_EQ(m_registry.ReadText(), strBefore) << "the stored sites are as they were";
                Click(prop, nsIds::kOk); // the same values again, now that they can be saved
            });
        // No selection step is needed: Home is the only site and is selected when the manager
        // opens.
        Click(dlg, man::kEdit);
        // Only the failed save speaks up; the second OK succeeds silently.
        ASSERT_EQ(vMessages.size(), 1u);
        EXPECT_TRUE(vMessages[0].startsWith("The site \"Holiday cottage\" cannot be saved.\n\n"))
            << vMessages[0].toStdString();
        EXPECT_TRUE(fStayedOpenWithTheValues);
        // After the rename succeeds, only the new label is stored; the old site is gone.
        EXPECT_EQ(StoredLabels(), std::vector<std::wstring>{L"Holiday cottage"});
        EXPECT_EQ(Load(L"Holiday cottage").GetHost(), L"cottage.example.org");
        EXPECT_EQ(Entries(dlg), QStringList{"Holiday cottage"});
    }
}

// ---- the settings kept beside the record ----

QString ComboText(const QWidget& dlg, int nId)
{
    // The same marker approach as EditText, for a combo box that is missing.
    const auto* pCombo = Control<QComboBox>(dlg, nId);
    return pCombo != nullptr ? pCombo->currentText() : QStringLiteral("<no combo %1>").arg(nId);
}

// findText compares the whole text, case-sensitively, by default. A misspelt choice therefore
// fails the test here instead of leaving the old choice in place.
void Choose(QWidget& dlg, int nId, const QString& strText)
{
    auto* pCombo = Control<QComboBox>(dlg, nId);
    ASSERT_NE(pCombo, nullptr) << nId;
    const int nIndex = pCombo->findText(strText);
    ASSERT_GE(nIndex, 0) << strText.toStdString();
    pCombo->setCurrentIndex(nIndex);
}

// In both forms: New starts with a new site's settings and stores what was chosen; Edit shows the stored ones,
// Forget drops the trusted certificate, choosing plain FTP the record of TLS spoken, and what the dialog has no
// control for (list with LIST) stays.
TEST_F(SiteManagerTest, PropertiesShowAndStoreTheSettingsBesideTheRecord)
{
    for (const EProgramKind kind : {EProgramKind::Desktop, EProgramKind::Handheld})
    {
        SCOPED_TRACE(kind == EProgramKind::Desktop ? "desktop" : "handheld");
        // Each form starts with an empty store, so New really creates Home.
        for (const std::wstring& strLabel : StoredLabels())
            ASSERT_TRUE(m_store.DeleteSite(strLabel));
        CSiteManager dlg(nullptr, nullptr, kind);
        QStringList vShown;
        // Starts true, so if the handler never ran, the check on it fails.
        bool fForgetEnabled = true;
        nsTest::HandleNextDialog(
            [&](QDialog& prop)
            {
                vShown = {ComboText(prop, prop::kEncryption), ComboText(prop, prop::kCharset),
                          EditText(prop, prop::kTrustedCertificate)};
                fForgetEnabled = Control<QPushButton>(prop, prop::kForgetCertificate)->isEnabled();
                SetEdit(prop, prop::kLabel, "Home");
                Choose(prop, prop::kEncryption, "Require explicit FTP over TLS");
                Choose(prop, prop::kCharset, "Latin-1");
                // accept() is used instead of an OK click because the handheld form has no OK
                // button.
                prop.accept();
            });
        Click(dlg, man::kNew);
        // A new site shows the default settings: TLS if available, automatic charset, and no
        // trusted certificate.
        EXPECT_EQ(vShown, (QStringList{"Use explicit FTP over TLS if available", "Automatic", "None"}));
        EXPECT_FALSE(fForgetEnabled) << "nothing to forget";
        CSiteSettings expected;
        expected.m_eEncryption = nsFTP::EEncryption::Required;
        expected.m_eCharset = nsFTP::ECharset::Latin1;
        EXPECT_EQ(m_store.LoadSettings(L"Home"), expected);

        // Adds the fields that Edit must keep or drop. The dialog has no control for the LIST
        // flag, so it must come through unchanged.
        expected.m_strTrustedFingerprint = L"AB:CD:EF";
        expected.m_fListWithList = true;
        expected.m_fSpokeTls = true;
        ASSERT_TRUE(m_store.SaveSettings(L"Home", expected));
        SelectEntry(dlg, "Home");
        nsTest::HandleNextDialog(
            [&](QDialog& prop)
            {
                vShown = {ComboText(prop, prop::kEncryption), ComboText(prop, prop::kCharset),
                          EditText(prop, prop::kTrustedCertificate)};
                Choose(prop, prop::kEncryption, "Only use plain FTP (insecure)");
                Choose(prop, prop::kCharset, "UTF-8");
                // Forget empties the shown fingerprint at once, before the dialog is accepted.
                Click(prop, prop::kForgetCertificate);
                EXPECT_EQ(EditText(prop, prop::kTrustedCertificate), "None");
                prop.accept();
            });
        Click(dlg, man::kEdit);
        // Edit showed what was stored: required TLS, Latin-1 and the fingerprint.
        EXPECT_EQ(vShown, (QStringList{"Require explicit FTP over TLS", "Latin-1", "AB:CD:EF"}));
        expected.m_eEncryption = nsFTP::EEncryption::Plain;
        expected.m_eCharset = nsFTP::ECharset::Utf8;
        expected.m_strTrustedFingerprint.clear();
        expected.m_fSpokeTls = false; // plain FTP chosen: a later "if available" may fall back again
        EXPECT_EQ(m_store.LoadSettings(L"Home"), expected);

        // Cancel keeps the stored settings, Forget included.
        ASSERT_TRUE(m_store.SaveTrustedFingerprint(L"Home", L"AB:CD:EF"));
        // The expected settings match what was just stored, so an unchanged store compares equal.
        expected.m_strTrustedFingerprint = L"AB:CD:EF";
        nsTest::HandleNextDialog(
            [&](QDialog& prop)
            {
                Click(prop, prop::kForgetCertificate);
                Choose(prop, prop::kEncryption, "Require explicit FTP over TLS");
                prop.reject();
            });
        Click(dlg, man::kEdit);
        // After Cancel, encryption is still Plain and the fingerprint is still there, although
        // Forget and a new choice were made.
        EXPECT_EQ(m_store.LoadSettings(L"Home"), expected);
    }
}

// The handheld's form is as narrow as its widest old row allows; the rows of the settings must not widen it (the
// longest encryption text alone would), since the small screen has no room to spare at the side.
TEST_F(SiteManagerTest, HandheldSettingsRowsDoNotWidenTheForm)
{
    CSiteProp dlg(nullptr, EProgramKind::Handheld);
    // The member is set directly, with a long fingerprint, so the certificate row has wide content
    // to show.
    dlg.m_settings.m_strTrustedFingerprint = QString(95, u'A').toStdWString();
    dlg.show();
    // The width with every row shown, settings rows included.
    const int nWidth = dlg.minimumSizeHint().width();
    // Four settings controls; their three labels are added below by exact text, seven widgets in
    // all.
    std::vector<QWidget*> vNew = {Control<QWidget>(dlg, prop::kEncryption), Control<QWidget>(dlg, prop::kCharset),
                                  Control<QWidget>(dlg, prop::kTrustedCertificate),
                                  Control<QWidget>(dlg, prop::kForgetCertificate)};
    for (QLabel* pLabel : dlg.findChildren<QLabel*>())
        if (QStringList{"Security:", "Charset:", "Certificate:"}.contains(pLabel->text())) vNew.push_back(pLabel);
    // All seven must be found before anything is hidden; otherwise the comparison would prove
    // nothing.
    ASSERT_EQ(vNew.size(), 7u);
    for (QWidget* pWidget : vNew)
    {
        ASSERT_NE(pWidget, nullptr);
        pWidget->hide();
    }
    // The layout is activated so minimumSizeHint reflects the hidden widgets.
    dlg.layout()->activate();
    // Equal widths mean the settings rows added nothing to the form's width.
    EXPECT_EQ(nWidth, dlg.minimumSizeHint().width());
}

// ---- without a keyring: these tests have no session bus ----

TEST_F(SiteManagerTest, WithoutAKeyringThePropertiesSaySoOnce)
{
    Store({L"Home"});
    for (const EProgramKind kind : {EProgramKind::Desktop, EProgramKind::Handheld})
        for (const int nButton : {man::kNew, man::kEdit})
        {
            // The trace names the form and the button id, since each form is tried through New and
            // through Edit.
            SCOPED_TRACE((kind == EProgramKind::Desktop ? "desktop " : "handheld ") + std::to_string(nButton));
            CSiteManager dlg(nullptr, nullptr, kind);
            // Starts at -1, so a handler that never ran fails the count.
            int nNotes = -1;
            int nWidthWithNote = 0;
            int nWidthWithout = 0;
            nsTest::HandleNextDialog(
                [&](QDialog& props)
                {
                    // Counts only visible labels with the exact sentence. Exactly one means the
                    // note is shown, and not twice.
                    nNotes = 0;
                    for (const QLabel* pLabel : props.findChildren<QLabel*>())
                        if (pLabel->isVisible() &&
                            pLabel->text() == "The password will be stored in the settings file.")
                            ++nNotes;
                    // The sentence wraps on a phone rather than widen its form.
                    nWidthWithNote = props.minimumSizeHint().width();
                    // The note is hidden by its control id and the form measured again without it.
                    Control<QLabel>(props, prop::kPasswordNote)->hide();
                    props.layout()->activate();
                    nWidthWithout = props.minimumSizeHint().width();
                    Click(props, nsIds::kCancel);
                });
            Click(dlg, nButton);
            EXPECT_EQ(nNotes, 1);
            if (kind == EProgramKind::Handheld)
            {
                // Only the handheld must keep the same width; the desktop form may widen for the
                // note.
                EXPECT_EQ(nWidthWithNote, nWidthWithout);
            }
        }
    // The password stays in the record, as it always did (NewStoresEveryFieldAsEnteredAndSelectsTheNewSite).
    EXPECT_EQ(Load(L"Home").GetPassword(), L"secret");
}

// ---- the handheld's forms ----

TEST_F(SiteManagerTest, HandheldPropertiesHaveTheShortLabelsAndTheCaptionOk)
{
    CSiteProp dlg(nullptr, EProgramKind::Handheld);
    // A label set before show() must appear in the label edit.
    dlg.m_strLabel = "Home";
    dlg.show();
    EXPECT_EQ(dlg.objectName(), "134");
    for (const auto& [nId, pszText] :
         {std::pair{prop::kPassive, "Passive Mode"}, {prop::kAnonymous, "Anonymous"}, {prop::kKeepAlive, "Keep Alive"}})
    {
        const auto* pBox = Control<QCheckBox>(dlg, nId);
        ASSERT_NE(pBox, nullptr) << nId;
        EXPECT_EQ(pBox->text(), pszText);
    }
    // The handheld form has no OK push button; the caption's tool button takes its place, while
    // Cancel stays.
    EXPECT_EQ(Control<QPushButton>(dlg, nsIds::kOk), nullptr);
    ASSERT_NE(Control<QPushButton>(dlg, nsIds::kCancel), nullptr);
    EXPECT_EQ(EditText(dlg, prop::kLabel), "Home");
    auto* pCaptionOk = dlg.findChild<QToolButton*>(CDialogBuilder::kCaptionOkName);
    ASSERT_NE(pCaptionOk, nullptr);
    SetEdit(dlg, prop::kHost, "192.0.2.7");
    pCaptionOk->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // The accepted dialog's Site() holds both the typed host and the label set before it opened.
    EXPECT_EQ(dlg.Site().GetHost(), L"192.0.2.7");
    EXPECT_EQ(dlg.Site().GetLabel(), L"Home");
}

TEST_F(SiteManagerTest, DesktopPropertiesShowTheirLabels)
{
    CSiteProp dlg(nullptr, EProgramKind::Desktop);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Site Properties");
    EXPECT_EQ(dlg.objectName(), "136");
    QStringList vTexts;
    for (const QLabel* pLabel : dlg.findChildren<QLabel*>())
        vTexts.append(pLabel->text());
    for (const char* pszLabel :
         {"Site Label:", "Host:", "Port:", "Login:", "Password:", "Timeout (sec):", "FTP Directory:"})
        EXPECT_TRUE(vTexts.contains(pszLabel)) << pszLabel;
    EXPECT_EQ(Control<QCheckBox>(dlg, prop::kPassive)->text(), "Use Passive Mode");
    EXPECT_EQ(Control<QCheckBox>(dlg, prop::kKeepAlive)->text(), "Keep Connection Alive");
    // Password echo mode hides the typed characters on the desktop form.
    EXPECT_EQ(Control<QLineEdit>(dlg, prop::kPassword)->echoMode(), QLineEdit::Password);
}

} // namespace
