// ftp:// addresses: Bollard started with one (a link clicked in a browser) lands in its folder, or selects the
// file it names, asking for a password the link lacks; a stored site of the same server and user lends its
// settings; File > "Connect to Address..." takes the same text and then stores it as a site on request. Against
// pyftpdlib, and the scripted server where the order of the tries on the wire matters.

#include "BollardFixture.h"

#include "fixtures/CertificateQuestionRecorder.h"
#include "fixtures/PyFtpServer.h"
#include "fixtures/TestCertificate.h"
#include "links/FtpLink.h"
#include "links/LinkOpener.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>

namespace
{

using nsBollardTest::BollardTest;
namespace ids = nsIds::Desktop;

const QString kTextDlg = QString::number(nsIds::TextDlg::kTemplate.nDesktop);
const QString kPasswordDlg = QString::number(nsIds::PasswordDlg::kTemplate.nDesktop);
const QString kSiteProp = QString::number(nsIds::SiteProp::kTemplate.nDesktop);
const QString kSiteManager = QString::number(nsIds::SiteManager::kTemplate.nDesktop);

// Answers the program's dialogs in the order given, each found by its template id, so that a "Please wait" that
// shows up in between is left alone. A dialog still open after its handler is cancelled.
class CDialogAnswers
{
public:
    CDialogAnswers()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_timer.start(10);
    }

    void Add(const QString& strTemplate, std::function<void(QDialog&)> fnHandle)
    {
        m_dqSteps.push_back({strTemplate, std::move(fnHandle)});
    }
    bool Done() const { return m_dqSteps.empty(); }
    // The templates of the dialogs answered, in order.
    const QStringList& Answered() const { return m_vAnswered; }

private:
    void Tick()
    {
        auto* pDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (m_fBusy || pDialog == nullptr || m_dqSteps.empty() || pDialog->objectName() != m_dqSteps.front().first)
            return;
        m_fBusy = true;
        const auto step = std::move(m_dqSteps.front());
        m_dqSteps.pop_front();
        m_vAnswered.append(step.first);
        step.second(*pDialog);
        if (pDialog->isVisible()) pDialog->reject();
        m_fBusy = false;
    }

    QTimer m_timer;
    std::deque<std::pair<QString, std::function<void(QDialog&)>>> m_dqSteps;
    QStringList m_vAnswered;
    bool m_fBusy = false;
};

void TypeAndOk(QDialog& dlg, int nEdit, const QString& strText)
{
    auto* pEdit = nsDialogDriver::Control<QLineEdit>(dlg, nEdit);
    ASSERT_NE(pEdit, nullptr);
    pEdit->setText(strText);
    nsDialogDriver::Click(dlg, nsIds::kOk);
}

class LinkTest : public BollardTest
{
protected:
    // The program started as main() starts it with an address on its command line.
    void StartWith(const QString& strAddress)
    {
        m_pApp = std::make_unique<CBollardApp>();
        m_pApp->SetStartAddress(strAddress);
        ASSERT_TRUE(m_pApp->InitInstance());
    }

    // Until the program has done with the address: every dialog answered, none open, and connected or told why
    // not (or neither, when nothing is expected to be said).
    bool WaitForTheAddress(const CDialogAnswers& answers, std::size_t nMessagesBefore = 0)
    {
        return nsTest::SpinUntil(
            [&]
            {
                return answers.Done() && QApplication::activeModalWidget() == nullptr &&
                       (List().IsConnected() || MessageTexts().size() > nMessagesBefore);
            });
    }

    QStringList SelectedRows() const
    {
        QStringList v;
        for (const int nRow : List().GetSelectedItems())
            v.append(List().GetItemText(nRow, 0));
        return v;
    }

    static QString Address(const char* pszUserInfo, unsigned short nPort, const char* pszPath)
    {
        return QStringLiteral("ftp://") + QString::fromLatin1(pszUserInfo) + QStringLiteral("127.0.0.1:") +
               QString::number(nPort) + QLatin1Char('/') + QString::fromLatin1(pszPath);
    }
};

class LinkPyFtpTest : public LinkTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        m_server.MakeFolder("docs/sub");
        m_server.WriteFile("docs/readme.txt", "read me");
        m_server.WriteFile("My Files/caf\xC3\xA9.txt", "x");
        m_server.WriteFile("a.txt", "a");
    }

    nsTest::CPyFtpServer m_server;
};

TEST_F(LinkPyFtpTest, StartedWithALinkItLandsInItsFolderOrSelectsItsFileAskingForAMissingPassword)
{
    const struct
    {
        const char* pszName;
        const char* pszUserInfo;
        const char* pszPath;
        std::optional<QString> strPassword; // typed into the password dialog; none: no dialog expected
        const wchar_t* pszFolder;
        QStringList vSelected;
        const char* pszMessage; // none expected when null
    } kCases[] = {
        {"a folder, the password in the link", "ann:secret@", "docs/", std::nullopt, L"/docs", {}, nullptr},
        {"a folder written without its slash", "ann:secret@", "docs/sub", std::nullopt, L"/docs/sub", {}, nullptr},
        {"a file: its folder, the file selected",
         "ann:secret@",
         "docs/readme.txt",
         std::nullopt,
         L"/docs",
         {"readme.txt"},
         nullptr},
        {"percent-encoded names",
         "ann:secret@",
         "My%20Files/caf%C3%A9.txt",
         std::nullopt,
         L"/My Files",
         {"caf\u00e9.txt"},
         nullptr},
        {"anonymous", "", "docs/readme.txt;type=i", std::nullopt, L"/docs", {"readme.txt"}, nullptr},
        {"the password asked for", "ann@", "docs/", QStringLiteral("secret"), L"/docs", {}, nullptr},
        {"no such folder or file",
         "ann:secret@",
         "nowhere/",
         std::nullopt,
         L"/",
         {},
         "The server has no folder or file \"nowhere/\"; the folder the logon started in is shown."},
        {"a file its folder does not hold",
         "ann:secret@",
         "docs/gone.txt",
         std::nullopt,
         L"/docs",
         {},
         "\"gone.txt\" is not in the folder /docs on the server."},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        m_pApp.reset();
        CDialogAnswers answers;
        if (c.strPassword)
        {
            answers.Add(kPasswordDlg,
                        [&](QDialog& dlg)
                        {
                            EXPECT_EQ(nsDialogDriver::LabelText(dlg, nsIds::PasswordDlg::kPrompt),
                                      QStringLiteral("Password of ann on 127.0.0.1:%1:").arg(m_server.Port()));
                            auto* pEdit = nsDialogDriver::Control<QLineEdit>(dlg, nsIds::PasswordDlg::kPassword);
                            ASSERT_NE(pEdit, nullptr);
                            EXPECT_EQ(pEdit->echoMode(), QLineEdit::Password);
                            TypeAndOk(dlg, nsIds::PasswordDlg::kPassword, *c.strPassword);
                        });
        }
        const std::size_t nMessages = MessageTexts().size();
        StartWith(Address(c.pszUserInfo, m_server.Port(), c.pszPath));
        ASSERT_TRUE(WaitForTheAddress(answers, nMessages));
        // The site manager does not open: the link said where to go.
        EXPECT_FALSE(answers.Answered().contains(kSiteManager));
        ASSERT_TRUE(List().IsConnected());
        EXPECT_EQ(Connection().GetCurrentFolder(), c.pszFolder);
        EXPECT_EQ(View().FolderCombo().currentText(), QString::fromStdWString(c.pszFolder));
        EXPECT_EQ(SelectedRows(), c.vSelected);
        const std::vector<QString> vAll = MessageTexts();
        const std::vector<QString> vMessages(vAll.begin() + static_cast<std::ptrdiff_t>(nMessages), vAll.end());
        if (c.pszMessage)
            EXPECT_EQ(vMessages, std::vector<QString>{QString::fromUtf8(c.pszMessage)});
        else
            EXPECT_TRUE(vMessages.empty()) << vMessages.front().toStdString();
        // The address without its password and path.
        const QString strUser = *c.pszUserInfo == '\0' ? QString() : QStringLiteral("ann@");
        EXPECT_EQ(Frame().windowTitle(),
                  "ftp://" + strUser + "127.0.0.1:" + QString::number(m_server.Port()) + " - Ravelin FTP Client");
    }
    // A link is no site: nothing was stored.
    EXPECT_TRUE(CSiteStore().EnumSiteLabels().empty());
}

TEST_F(LinkPyFtpTest, ACancelledOrWrongPasswordLeavesTheWindowDisconnected)
{
    const struct
    {
        const char* pszName;
        std::optional<QString> strPassword; // none: Cancel
        std::size_t nMessages;
    } kCases[] = {
        {"Cancel", std::nullopt, 0},
        {"a wrong password", QStringLiteral("wrong"), 1}, // the server's refusal, shown by the engine
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        m_pApp.reset();
        CDialogAnswers answers;
        answers.Add(kPasswordDlg,
                    [&](QDialog& dlg)
                    {
                        if (c.strPassword)
                            TypeAndOk(dlg, nsIds::PasswordDlg::kPassword, *c.strPassword);
                        else
                            nsDialogDriver::Click(dlg, nsIds::kCancel);
                    });
        const std::size_t nMessages = MessageTexts().size();
        StartWith(Address("ann@", m_server.Port(), "docs/"));
        ASSERT_TRUE(nsTest::SpinUntil(
            [&]
            {
                return answers.Done() && QApplication::activeModalWidget() == nullptr &&
                       MessageTexts().size() >= nMessages + c.nMessages;
            }));
        // Nothing else comes: no site manager, no second question.
        nsTest::SpinUntil([] { return false; }, std::chrono::milliseconds(200));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_FALSE(List().IsConnected());
        EXPECT_FALSE(Connection().IsConnected());
        EXPECT_EQ(MessageTexts().size(), nMessages + c.nMessages);
        EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Disconnected - Ravelin FTP Client"));
        EXPECT_TRUE(Action(nsIds::kConnect).isEnabled());
    }
}

TEST_F(LinkPyFtpTest, AStoredSiteOfTheSameServerAndUserLendsItsSettingsAndPassword)
{
    // Active mode, which the link cannot say, and the password, which it leaves out.
    CSiteRecord site = LoopbackSite(m_server.Port());
    site.SetLabel(L"Work");
    site.SetPassive(false);
    ASSERT_TRUE(CSiteStore().SaveSite(L"Work", site));
    CSiteSettings settings;
    settings.m_eEncryption = nsFTP::EEncryption::Plain;
    ASSERT_TRUE(CSiteStore().SaveSettings(L"Work", settings));

    CDialogAnswers answers; // none: no password is asked for
    StartWith(Address("ann@", m_server.Port(), "docs/readme.txt"));
    ASSERT_TRUE(WaitForTheAddress(answers));
    ASSERT_TRUE(List().IsConnected());
    EXPECT_TRUE(answers.Answered().isEmpty());
    EXPECT_FALSE(Connection().GetSite().GetPassive());
    EXPECT_EQ(Connection().GetLogonParameters().m_eEncryption, nsFTP::EEncryption::Plain);
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Work (127.0.0.1:%1) - Ravelin FTP Client").arg(m_server.Port()));
    EXPECT_EQ(SelectedRows(), QStringList{"readme.txt"});
    EXPECT_TRUE(MessageTexts().empty());
    // The stored site is as it was.
    CSiteRecord stored;
    ASSERT_TRUE(CSiteStore().LoadSite(L"Work", stored));
    EXPECT_EQ(stored, site);
    EXPECT_EQ(CSiteStore().EnumSiteLabels(), std::vector<std::wstring>{L"Work"});
}

// Refused before any connection is tried: the server never sees one.
TEST_F(LinkTest, ABadLinkIsRefusedWithOneMessageAndNoConnection)
{
    nsTest::CScriptedServer server;
    server.Start();
    const QString strPort = QString::number(server.Port());
    const struct
    {
        QString strLink;
        QString strMessage;
    } kCases[] = {
        {"sftp://ann@127.0.0.1:" + strPort + "/",
         "sftp:// addresses are for SSH file transfer, which this program does not speak: only ftp:// addresses can "
         "be opened."},
        {"http://127.0.0.1:" + strPort + "/", "Only ftp:// addresses can be opened, not http: addresses."},
        {"ftp://:" + strPort + "/pub/",
         "The address names no server: write it as ftp://host/ or ftp://user@host:port/folder/."},
        {"ftp://127.0.0.1:65536/", "The port \"65536\" is not a number from 1 to 65535."},
        {"ftp://ann:secret@127.0.0.1:" + strPort + "/a%0D%0ADELE%20b",
         "The address holds a control character (such as a line break), which an FTP command cannot carry."},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.strLink.toStdString());
        m_pApp.reset();
        const std::size_t nMessages = MessageTexts().size();
        StartWith(c.strLink);
        ASSERT_TRUE(nsTest::SpinUntil([&] { return MessageTexts().size() > nMessages; }));
        nsTest::SpinUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(MessageTexts().size(), nMessages + 1);
        EXPECT_EQ(MessageTexts().back(), c.strMessage);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_FALSE(List().IsConnected());
    }
    EXPECT_EQ(server.Connections(), 0);
}

// Most links are written from the root, while RFC 1738 reads the path from the logon's folder: both are tried,
// the logon's folder first, each as a folder before its parent as the folder of a file.
TEST_F(LinkTest, APathIsTriedFromTheLogonFolderThenFromTheRootBeforeItIsTakenForAFile)
{
    nsTest::CScriptedServer server;
    // An address of its own: TLS when the server offers it, which this one does not.
    server.Reply("220 hi")
        .On("AUTH TLS", "502 no TLS here")
        .On("USER ann", "331 pw")
        .On("PASS secret", "230 in")
        .On("FEAT", "500 not understood")
        .On("PWD", "257 \"/home/ann\"")
        .On("CWD /home/ann/pub/a.txt", "550 No such file or directory")
        .On("CWD /pub/a.txt", "550 Not a directory")
        .On("CWD /home/ann/pub", "550 No such file or directory")
        .On("CWD /pub", "250 ok");
    // docs, a.txt and b.log.
    nsBollardTest::ScriptListing(server, "/pub");
    server.Start();
    CDialogAnswers answers;
    StartWith(Address("ann:secret@", server.Port(), "pub/a.txt"));
    ASSERT_TRUE(WaitForTheAddress(answers));
    ASSERT_TRUE(List().IsConnected());
    EXPECT_EQ(Connection().GetCurrentFolder(), L"/pub");
    EXPECT_EQ(SelectedRows(), QStringList{"a.txt"});
    const std::vector<std::string> vSent = server.Received();
    std::vector<std::string> vCwd;
    for (const std::string& strLine : vSent)
        if (strLine.rfind("CWD ", 0) == 0) vCwd.push_back(strLine);
    EXPECT_EQ(vCwd,
              (std::vector<std::string>{"CWD /home/ann/pub/a.txt", "CWD /pub/a.txt", "CWD /home/ann/pub", "CWD /pub"}));
    // The tries are quiet: a refused CWD is how a file is told from a folder.
    EXPECT_TRUE(MessageTexts().empty());
}

// The quick connection of the File menu, then the site it offers to store: made with everything the logon used
// and learnt. The server speaks TLS with a certificate of its own, which the user chooses to always trust: the
// stored site must not ask again, nor fall back to plain FTP later.
TEST_F(LinkTest, ConnectToAddressTakesTheSameTextAndStoresItAsASiteOnRequest)
{
    nsTest::CTempFolder folder;
    nsTest::CTestCertificate certificate;
    ASSERT_TRUE(certificate.Create(folder.Path(), "server", {"localhost", {"DNS:localhost"}, true, false}))
        << certificate.Error();
    nsTest::CPyFtpOptions options;
    options.strCertFile = certificate.CertFile();
    options.strKeyFile = certificate.KeyFile();
    nsTest::CPyFtpServer server;
    ASSERT_TRUE(server.Start(options)) << server.Error();
    server.MakeFolder("docs");
    nsTest::CCertificateQuestionRecorder question(nsFTP::ECertificateAnswer::AlwaysTrust);

    Start();
    AnswerSiteManager(false);
    const QString strLabel = QStringLiteral("ann@127.0.0.1:%1").arg(server.Port());
    CDialogAnswers answers;
    // First a text that is no FTP address: refused, and offered again as typed.
    answers.Add(kTextDlg,
                [&](QDialog& dlg)
                {
                    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Connect to Address"));
                    EXPECT_EQ(nsDialogDriver::LabelText(dlg, nsIds::TextDlg::kPrompt),
                              QStringLiteral("Address of the FTP server; user, port and folder may be left out:"));
                    auto* pEdit = nsDialogDriver::Control<QLineEdit>(dlg, nsIds::TextDlg::kEdit.nDesktop);
                    ASSERT_NE(pEdit, nullptr);
                    EXPECT_EQ(pEdit->text(), QString());
                    EXPECT_EQ(pEdit->placeholderText(), QStringLiteral("ftp://user@host:port/folder/"));
                    TypeAndOk(dlg, nsIds::TextDlg::kEdit.nDesktop, QStringLiteral("sftp://127.0.0.1/"));
                });
    answers.Add(kTextDlg,
                [&](QDialog& dlg)
                {
                    auto* pEdit = nsDialogDriver::Control<QLineEdit>(dlg, nsIds::TextDlg::kEdit.nDesktop);
                    ASSERT_NE(pEdit, nullptr);
                    EXPECT_EQ(pEdit->text(), QStringLiteral("sftp://127.0.0.1/"));
                    TypeAndOk(dlg, nsIds::TextDlg::kEdit.nDesktop, Address("ann@", server.Port(), "docs/"));
                });
    answers.Add(kPasswordDlg, [&](QDialog& dlg) { TypeAndOk(dlg, nsIds::PasswordDlg::kPassword, "secret"); });
    // The question to store it is answered with OK by the fixture; then the site properties, filled in.
    answers.Add(kSiteProp,
                [&](QDialog& dlg)
                {
                    // Nothing is stored before the user says so.
                    EXPECT_TRUE(CSiteStore().EnumSiteLabels().empty());
                    EXPECT_TRUE(CSiteStore().LoadSettings(strLabel.toStdWString()).m_strTrustedFingerprint.empty());
                    const auto text = [&](int nId)
                    {
                        auto* pEdit = nsDialogDriver::Control<QLineEdit>(dlg, nId);
                        return pEdit != nullptr ? pEdit->text() : QStringLiteral("<none>");
                    };
                    namespace prop = nsIds::SiteProp;
                    EXPECT_EQ(text(prop::kLabel), strLabel);
                    EXPECT_EQ(text(prop::kHost), QStringLiteral("127.0.0.1"));
                    EXPECT_EQ(text(prop::kPort), QString::number(server.Port()));
                    EXPECT_EQ(text(prop::kLogin), QStringLiteral("ann"));
                    EXPECT_EQ(text(prop::kPassword), QStringLiteral("secret"));
                    EXPECT_EQ(text(prop::kFtpDirectory), QStringLiteral("/docs"));
                    // No keyring answers in these tests: the password is going into the settings file.
                    auto* pNote = nsDialogDriver::Control<QLabel>(dlg, prop::kPasswordNote);
                    ASSERT_NE(pNote, nullptr);
                    EXPECT_TRUE(pNote->isVisible());
                    EXPECT_EQ(pNote->text(), QStringLiteral("The password will be stored in the settings file."));
                    auto* pAnonymous = nsDialogDriver::Control<QCheckBox>(dlg, prop::kAnonymous);
                    ASSERT_NE(pAnonymous, nullptr);
                    EXPECT_FALSE(pAnonymous->isChecked());
                    nsDialogDriver::Click(dlg, nsIds::kOk);
                });
    CMainFrame* pFrame = &Frame();
    QMetaObject::invokeMethod(
        pFrame, [pFrame] { pFrame->Actions().OnCommand(nsIds::kConnectAddress); }, Qt::QueuedConnection);
    ASSERT_TRUE(nsTest::SpinUntil(
        [&] { return answers.Done() && QApplication::activeModalWidget() == nullptr && List().IsConnected(); }));
    EXPECT_EQ(answers.Answered(), (QStringList{kTextDlg, kTextDlg, kPasswordDlg, kSiteProp}));
    EXPECT_EQ(Connection().GetCurrentFolder(), L"/docs");
    EXPECT_TRUE(Connection().GetEngine().IsEncrypted());
    EXPECT_EQ(MessageTexts(),
              (std::vector<QString>{
                  "sftp:// addresses are for SSH file transfer, which this program does not speak: only ftp:// "
                  "addresses can be opened.",
                  QStringLiteral("Store this address as a site, so that the Site Manager offers it next time?\n\n"
                                 "ftp://ann@127.0.0.1:%1")
                      .arg(server.Port())}));
    ASSERT_EQ(question.Asked().size(), 1u);

    // The site as the site manager will load it.
    CSiteRecord stored;
    ASSERT_TRUE(CSiteStore().LoadSite(strLabel.toStdWString(), stored));
    EXPECT_EQ(stored.GetHost(), L"127.0.0.1");
    EXPECT_EQ(stored.GetPort(), server.Port());
    EXPECT_EQ(stored.GetLogin(), L"ann");
    EXPECT_EQ(stored.GetFtpDirectory(), L"/docs");
    EXPECT_EQ(stored.GetPassword(), L"secret");
    const CSiteSettings settings = CSiteStore().LoadSettings(strLabel.toStdWString());
    EXPECT_EQ(settings.m_strTrustedFingerprint, question.Asked()[0].m_strFingerprint);
    EXPECT_TRUE(settings.m_fSpokeTls);
    EXPECT_EQ(settings.m_eEncryption, nsFTP::EEncryption::IfAvailable);

    // And it connects as a stored site, without asking about the certificate again.
    View().OnCommand(nsIds::kDisconnect);
    QStringList vOffered;
    nsTest::HandleNextDialog(
        [&](QDialog& dlg)
        {
            auto* pList = nsDialogDriver::Control<QListWidget>(dlg, nsIds::SiteManager::kSiteList);
            ASSERT_NE(pList, nullptr);
            for (const QListWidgetItem* pItem : pList->selectedItems())
                vOffered.append(pItem->text());
            nsDialogDriver::Click(dlg, nsIds::SiteManager::kConnect);
        });
    QMetaObject::invokeMethod(
        pFrame, [pFrame] { pFrame->Actions().OnCommand(nsIds::kConnect); }, Qt::QueuedConnection);
    ASSERT_TRUE(nsTest::SpinUntil([&] { return !vOffered.isEmpty() && List().IsConnected(); }));
    EXPECT_EQ(vOffered, QStringList{strLabel});
    EXPECT_EQ(Connection().GetCurrentFolder(), L"/docs");
    EXPECT_EQ(question.Asked().size(), 1u);
}

// Declined, the offer leaves the store alone; an address of a stored site is not offered at all.
TEST_F(LinkTest, TheOfferToStoreComesOnlyForAnAddressNoSiteHasAndCancelStoresNothing)
{
    nsTest::CPyFtpServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    Start();
    AnswerSiteManager(false);

    const auto connectTo = [&](const QString& strAddress, bool fExpectProp)
    {
        CDialogAnswers answers;
        answers.Add(kTextDlg, [&](QDialog& dlg) { TypeAndOk(dlg, nsIds::TextDlg::kEdit.nDesktop, strAddress); });
        if (fExpectProp) answers.Add(kSiteProp, [](QDialog& dlg) { nsDialogDriver::Click(dlg, nsIds::kCancel); });
        CMainFrame* pFrame = &Frame();
        QMetaObject::invokeMethod(
            pFrame, [pFrame] { pFrame->Actions().OnCommand(nsIds::kConnectAddress); }, Qt::QueuedConnection);
        EXPECT_TRUE(nsTest::SpinUntil(
            [&] { return answers.Done() && QApplication::activeModalWidget() == nullptr && List().IsConnected(); }));
        nsTest::SpinUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        View().OnCommand(nsIds::kDisconnect);
    };
    connectTo(Address("ann:secret@", server.Port(), ""), true);
    EXPECT_TRUE(CSiteStore().EnumSiteLabels().empty());
    EXPECT_EQ(MessageTexts().size(), 1u);

    StoreSite(server.Port());
    connectTo(Address("ann@", server.Port(), ""), false);
    EXPECT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(CSiteStore().EnumSiteLabels(), std::vector<std::wstring>{nsBollardTest::kSiteLabel});
}

} // namespace

namespace
{

// A window opened from an address whose server restarted under it: Connect goes back to the address and to the
// folder the user was in, without the site manager and without asking for the address again.
TEST_F(LinkTest, ConnectAfterALostConnectionGoesBackToTheAddressAndTheFolder)
{
    const std::string strRoot = "drwxr-xr-x   2 ann      ann          4096 Mar 05 14:07 docs\r\n";
    const std::string strDocs = "-rw-r--r--   1 ann      ann             7 Mar 05 14:07 readme.txt\r\n";
    const auto folder = [](nsTest::CScriptedServer& server, const std::string& strPath, const std::string& strLines)
    {
        server.Expect("PASV").ReplyPassive().AcceptData().On("LIST " + strPath, "150 ok");
        server.SendData(strLines).CloseData().Reply("226 done");
    };
    const auto logon = [](nsTest::CScriptedServer& server)
    {
        server.Reply("220 hi")
            .On("AUTH TLS", "502 no TLS here")
            .On("USER ann", "331 pw")
            .On("PASS secret", "230 in")
            .On("FEAT", "500 not understood")
            .On("PWD", "257 \"/\"");
    };
    nsTest::CScriptedServer server;
    logon(server);
    folder(server, "/", strRoot);
    server.On("CWD /docs", "250 ok");
    folder(server, "/docs", strDocs);
    // The server restarts under the user; the same address answers again.
    server.Pause(300).CloseAndAcceptAgain();
    logon(server);
    folder(server, "/", strRoot);
    server.On("CWD /docs", "250 ok");
    folder(server, "/docs", strDocs);
    server.Start();

    StartWith(Address("ann:secret@", server.Port(), ""));
    ASSERT_TRUE(nsTest::SpinUntil([&] { return List().IsConnected(); }));
    Select({"docs"});
    PressKey(Qt::Key_Return);
    ASSERT_EQ(Connection().GetCurrentFolder(), L"/docs");
    ASSERT_TRUE(nsTest::SpinUntil([&] { return !List().IsConnected(); })) << "the loss is noticed";

    QString strSiteManager;
    nsTest::HandleNextDialog([&strSiteManager](QDialog& dlg) { strSiteManager = dlg.windowTitle(); },
                             std::chrono::milliseconds(1500));
    CMainFrame* pFrame = &Frame();
    QMetaObject::invokeMethod(
        pFrame, [pFrame] { pFrame->Actions().OnCommand(nsIds::kConnect); }, Qt::QueuedConnection);
    EXPECT_TRUE(nsTest::SpinUntil([&] { return List().IsConnected() || !strSiteManager.isEmpty(); }));
    EXPECT_TRUE(strSiteManager.isEmpty()) << "no site manager: " << strSiteManager.toStdString();
    EXPECT_EQ(Connection().GetCurrentFolder(), L"/docs");
    EXPECT_EQ(Rows(), QStringList{"readme.txt"});
    EXPECT_EQ(server.Connections(), 2);
    EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
}

} // namespace
