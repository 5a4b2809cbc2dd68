// The progress dialog of transfer jobs: its two templates, and whole jobs run through the real dialog offscreen
// against pyftpdlib, with the replace answers given by the dialog's hook.

#include "helpers/DialogDriver.h"
#include "helpers/LoopbackSite.h"
#include "helpers/TempRegistry.h"

#include "connection/ServerConnection.h"
#include "fixtures/LocalFiles.h"
#include "fixtures/PyFtpServer.h"
#include "fixtures/ReportRecorder.h"
#include "fixtures/ScriptedServer.h"
#include "ftp/UniqueFd.h"
#include "jobs/ParallelConnection.h"
#include "jobs/UploadDlg.h"
#include "jobs/work/LocalPath.h"
#include "jobs/work/PartialFile.h"
#include "platform/ControlIds.h"
#include "platform/DialogBuilder.h"
#include "platform/ListMessageBox.h"
#include "platform/MessageBridge.h"
#include "platform/ProgramKind.h"
#include "platform/Registry.h"
#include "platform/StatusPanes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace
{

namespace fs = std::filesystem;
namespace ids = nsIds::UploadDlg;
using nsDialogDriver::Click;
using nsDialogDriver::Control;
using nsDialogDriver::LabelText;
using nsTest::CPyFtpServer;
using nsTest::CReportRecorder;
using nsTest::CTempFolder;
using nsTest::ReadFile;
using nsTest::Tree;
using nsTest::WriteFile;

std::wstring Wide(const fs::path& path)
{
    return WideFromLocalBytes(path.string());
}

// ---- the templates ----

TEST(UploadDlgTemplate, TitlesControlsAndTheJobsEnd)
{
    const struct
    {
        int nKind;
        const char* pszTitle;
        int nResult; // how a job without items ends
    } kKinds[] = {
        {JOB_UPLOAD, "Uploading...", QDialog::Accepted},
        {JOB_DOWNLOAD, "Downloading...", QDialog::Accepted},
        {JOB_DELETE_REMOTE, "Deleting...", QDialog::Accepted},
        {JOB_DELETE_LOCAL, "Deleting...", QDialog::Accepted},
        // No worker for an unknown kind: the dialog keeps its template's title and waits for Cancel.
        {999, "Uploading...", QDialog::Rejected},
    };
    CTempFolder temp;
    for (const EProgramKind kind : {EProgramKind::Desktop, EProgramKind::Handheld})
    {
        for (const auto& c : kKinds)
        {
            SCOPED_TRACE(testing::Message() << c.nKind << (kind == EProgramKind::Handheld ? " handheld" : ""));
            CUploadDlg dlg(nullptr, NewTransferList(nullptr), Wide(temp.Path()), c.nKind, nullptr, kind);
            EXPECT_EQ(dlg.objectName(), QString::number(ids::kTemplate.For(kind)));
            EXPECT_EQ(dlg.windowTitle(), QString::fromLatin1(c.pszTitle));
            EXPECT_EQ(LabelText(dlg, ids::kCurrentItem), QStringLiteral("Preparing, please wait."));
            EXPECT_EQ(LabelText(dlg, ids::kStatus.For(kind)), QString());
            EXPECT_NE(Control<QProgressBar>(dlg, ids::kProgress), nullptr);
            auto* pCancel = Control<QPushButton>(dlg, nsIds::kCancel);
            ASSERT_NE(pCancel, nullptr);
            EXPECT_EQ(pCancel->text(), QStringLiteral("Cancel"));
            // No OK of any kind: only the job's end gives OK.
            EXPECT_EQ(Control<QPushButton>(dlg, nsIds::kOk), nullptr);
            EXPECT_EQ(dlg.findChild<QToolButton*>(CDialogBuilder::kCaptionOkName), nullptr);
            if (c.nResult == QDialog::Rejected)
                QTimer::singleShot(50, &dlg, [&] { nsDialogDriver::PressKey(dlg, Qt::Key_Escape); });
            EXPECT_EQ(dlg.exec(), c.nResult);
        }
    }
}

TEST(UploadDlgTemplate, BarOfAJobBeyondFourGibibytesStillHasARange)
{
    constexpr std::uint64_t k5GiB = std::uint64_t{5} << 30;
    CTempFolder temp;
    auto pList = NewTransferList(nullptr);
    pList->Add(false, L"huge.iso", Wide(fs::path(temp.Path()) / "huge.iso"), k5GiB, 0);
    // No server: the job sets its range and stops at the first file, which it reports.
    const nsUi::CMessageBoxAutoAnswer answer;
    CUploadDlg dlg(nullptr, std::move(pList), L"/", JOB_UPLOAD);
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(answer.Messages().size(), 1u);
    auto* pBar = Control<QProgressBar>(dlg, ids::kProgress);
    ASSERT_NE(pBar, nullptr);
    EXPECT_EQ(pBar->maximum(), static_cast<int>((k5GiB + CUploadDlg::kFileCost) >> 2));
    // The failed file is behind the job: its cost is, its bytes are not.
    EXPECT_EQ(pBar->value(), static_cast<int>(CUploadDlg::kFileCost >> 2));
}

// ---- jobs through the dialog ----

class DialogJob : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        ASSERT_TRUE(m_connection.Connect(LoopbackSite(m_server.Port())));
    }
    fs::path Local() const { return m_local.Path(); }
    fs::path Remote() const { return m_server.Root(); }
    std::unique_ptr<CTransferList> NewList() { return NewTransferList(&m_connection); }
    static void AddLocal(CTransferList& list, const fs::path& path)
    {
        const bool fFolder = fs::is_directory(path);
        list.Add(fFolder, Wide(path.filename()), Wide(path), fFolder ? 0 : fs::file_size(path), 0);
    }
    static void AddRemote(CTransferList& list, bool fFolder, const std::wstring& strPath, std::uint64_t nSize)
    {
        list.Add(fFolder, strPath.substr(strPath.rfind(L'/') + 1), strPath, nSize, 0);
    }
    std::vector<QString> Messages() const
    {
        std::vector<QString> v;
        for (const nsUi::CShownMessage& message : m_answer.Messages())
            v.push_back(message.strText);
        return v;
    }

    CReportRecorder m_report;
    nsUi::CMessageBoxAutoAnswer m_answer;
    CPyFtpServer m_server;
    CServerConnection m_connection;
    CTempFolder m_local;
};

TEST_F(DialogJob, UploadOfAFolderTree)
{
    WriteFile(Local() / "up/a.txt", std::string(3000, 'a'));
    WriteFile(Local() / "up/zero.bin", "");
    WriteFile(Local() / "up/sub/b.txt", "bee");
    fs::create_directories(Local() / "up/emptydir");

    auto pList = NewList();
    AddLocal(*pList, Local() / "up");
    CUploadDlg dlg(&m_connection, std::move(pList), L"/", JOB_UPLOAD);
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);

    EXPECT_EQ(Tree(Remote()), (std::vector<std::string>{"up/", "up/a.txt", "up/sub/", "up/sub/b.txt", "up/zero.bin"}));
    EXPECT_EQ(m_server.ReadFile("up/a.txt"), std::string(3000, 'a'));
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
    // 3003 bytes: kilobytes are rounded down.
    EXPECT_EQ(LabelText(dlg, ids::kStatus.nDesktop), QStringLiteral("Uploading 2 Kb of 2 Kb"));
    auto* pBar = Control<QProgressBar>(dlg, ids::kProgress);
    // The bytes, and each of the three files at its cost.
    EXPECT_EQ(pBar->maximum(), static_cast<int>(3003 + 3 * CUploadDlg::kFileCost));
    EXPECT_EQ(pBar->value(), pBar->maximum());
    EXPECT_EQ(LabelText(dlg, ids::kFiles), QStringLiteral("file 3 of 3"));
    EXPECT_FALSE(m_connection.IsHeldByWorker());
}

TEST_F(DialogJob, DownloadAsksAboutTheCallersClashAndReplacesExactly)
{
    m_server.WriteFile("docs/one.txt", "one");
    m_server.WriteFile("docs/img/a.png", "png");
    m_server.WriteFile("f.txt", "new bytes");
    WriteFile(Local() / "f.txt", std::string(1024, 'o'));
    // Clashes inside the picked folder are replaced without a question.
    WriteFile(Local() / "docs/one.txt", std::string(5000, 'o'));

    auto pList = NewList();
    AddRemote(*pList, false, L"/f.txt", 9);
    AddRemote(*pList, true, L"/docs", 0);
    CUploadDlg dlg(&m_connection, std::move(pList), Wide(Local()), JOB_DOWNLOAD, nullptr, EProgramKind::Handheld);
    std::vector<CUploadDlg::CReplaceTexts> vAsked;
    bool fHeldWhileAsking = false;
    dlg.SetReplaceHook(
        [&](const CUploadDlg::CReplaceTexts& texts)
        {
            vAsked.push_back(texts);
            fHeldWhileAsking = m_connection.IsHeldByWorker();
            return true;
        });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);

    // "docs" exists here too: asked as a folder.
    ASSERT_EQ(vAsked.size(), 2u);
    const auto& file = vAsked[0].strName == QStringLiteral("f.txt") ? vAsked[0] : vAsked[1];
    EXPECT_FALSE(file.fFolder);
    EXPECT_TRUE(file.strServer.startsWith(QStringLiteral("9 B (9 bytes)\r\n"))) << file.strServer.toStdString();
    // The local side of a download has no blank before the parenthesis.
    EXPECT_TRUE(file.strLocal.startsWith(QStringLiteral("1.00 Kb(1024 bytes)\r\n"))) << file.strLocal.toStdString();
    EXPECT_TRUE(fHeldWhileAsking);
    EXPECT_FALSE(m_connection.IsHeldByWorker());

    EXPECT_EQ(ReadFile(Local() / "f.txt"), "new bytes");
    EXPECT_EQ(ReadFile(Local() / "docs/one.txt"), "one");
    EXPECT_EQ(ReadFile(Local() / "docs/img/a.png"), "png");
    EXPECT_EQ(LabelText(dlg, ids::kStatus.nHandheld), QStringLiteral("Downloading 0 Kb of 0 Kb"));
    EXPECT_TRUE(Messages().empty());
}

// A download that stopped part way: the question offers Resume, the answer comes back through the dialog, and the
// file is completed from the partial file. A link at the destination is shown as the link it is.
TEST_F(DialogJob, ReplaceQuestionOffersResumeAndShowsLinksAsLinks)
{
    const std::string strContent(10 * 1024, 'r');
    m_server.WriteFile("f.txt", strContent);
    m_server.WriteFile("l.txt", "link no more");
    WriteFile(Local() / "f.txt", "the old copy");
    WriteFile(Local() / "f.txt.partial", strContent.substr(0, 4096));
    fs::permissions(Local() / "f.txt.partial", fs::perms::owner_read | fs::perms::owner_write);
    {
        // The record an earlier download of /f.txt from this server left on it.
        const CUniqueFd partial(::open((Local() / "f.txt.partial").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(CPartialFile::Mark(
            partial.Get(), {"ann@127.0.0.1:" + std::to_string(m_server.Port()), "/f.txt", strContent.size(), 0}));
    }
    WriteFile(Local() / "victim", "victim");
    fs::create_symlink(Local() / "victim", Local() / "l.txt");

    auto pList = NewList();
    AddRemote(*pList, false, L"/f.txt", strContent.size());
    AddRemote(*pList, false, L"/l.txt", 12);
    CUploadDlg dlg(&m_connection, std::move(pList), Wide(Local()), JOB_DOWNLOAD);
    // The real question for f.txt, answered with its Resume button; the hook is not set, so both are real.
    std::vector<QString> vLocalTexts;
    std::vector<QString> vResumeTexts;
    auto* pWatch = new QTimer(&dlg);
    QObject::connect(pWatch, &QTimer::timeout, &dlg,
                     [&]
                     {
                         auto* pAsk = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                         if (pAsk == nullptr || pAsk == &dlg) return;
                         vLocalTexts.push_back(LabelText(*pAsk, nsIds::AskReplaceDlg::kLocalText));
                         auto* pResume = Control<QPushButton>(*pAsk, nsIds::AskReplaceDlg::kResume);
                         vResumeTexts.push_back(pResume ? LabelText(*pAsk, nsIds::AskReplaceDlg::kResumeText)
                                                        : QString());
                         if (pResume)
                             pResume->click();
                         else
                             Click(*pAsk, nsIds::kOk);
                     });
    pWatch->start(10);
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);

    ASSERT_EQ(vLocalTexts.size(), 2u);
    const bool fLinkFirst = vLocalTexts[0].startsWith(QStringLiteral("Symbolic link to "));
    const QString& strLink = vLocalTexts[fLinkFirst ? 0 : 1];
    EXPECT_TRUE(strLink.startsWith(QString::fromStdWString(L"Symbolic link to " + Wide(Local() / "victim") + L"\n")))
        << strLink.toStdString();
    EXPECT_TRUE(vResumeTexts[fLinkFirst ? 0 : 1].isEmpty());
    EXPECT_EQ(vResumeTexts[fLinkFirst ? 1 : 0],
              "4.00 KB (4096 bytes) of this file arrived in an earlier download. Resume goes on from there.");

    // In the order the files ended: over several connections, l.txt may end first.
    const std::vector<CItemResult> vResults = dlg.Results();
    ASSERT_EQ(vResults.size(), 2u);
    const auto itResumed = std::find_if(vResults.begin(), vResults.end(),
                                        [](const CItemResult& result) { return result.strPath == L"/f.txt"; });
    ASSERT_NE(itResumed, vResults.end());
    EXPECT_EQ(itResumed->eResult, EItemResult::Done);
    EXPECT_EQ(itResumed->nResumedAt, 4096u);
    EXPECT_TRUE(ReadFile(Local() / "f.txt") == strContent);
    EXPECT_EQ(ReadFile(Local() / "l.txt"), "link no more");
    EXPECT_FALSE(fs::is_symlink(Local() / "l.txt"));
    EXPECT_EQ(ReadFile(Local() / "victim"), "victim");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(DialogJob, CancelToTheReplaceQuestionTransfersNothing)
{
    WriteFile(Local() / "a.txt", "new");
    WriteFile(Local() / "b.txt", "new");
    m_server.WriteFile("a.txt", "old");

    auto pList = NewList();
    AddLocal(*pList, Local() / "a.txt");
    AddLocal(*pList, Local() / "b.txt");
    CUploadDlg dlg(&m_connection, std::move(pList), L"/", JOB_UPLOAD);
    int nAsked = 0;
    dlg.SetReplaceHook(
        [&](const CUploadDlg::CReplaceTexts&)
        {
            ++nAsked;
            return false;
        });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_EQ(nAsked, 1);
    EXPECT_EQ(m_server.ReadFile("a.txt"), "old");
    EXPECT_FALSE(m_server.Exists("b.txt"));
    EXPECT_EQ(LabelText(dlg, ids::kStatus.nDesktop), QString());
}

// Presses Cancel from the worker's side once the job's data is flowing: the worker's n-th socket call asks the
// UI thread for Cancel and waits until the stop event is set, so the Cancel lands in the middle of the file.
class CCancelAfterCalls : public nsSocket::IActivityHook
{
public:
    CCancelAfterCalls(CUploadDlg& dlg, int nCalls) : m_dlg(dlg), m_nCalls(nCalls) { nsSocket::SetActivityHook(this); }
    ~CCancelAfterCalls() override { nsSocket::SetActivityHook(nullptr); }

    void OnSocketActivity() override
    {
        if (QThread::currentThread() == m_dlg.thread() || ++m_nSeen != m_nCalls) return;
        QMetaObject::invokeMethod(&m_dlg, &CUploadDlg::reject, Qt::QueuedConnection);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!m_dlg.IsStopRequested() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    CUploadDlg& m_dlg;
    const int m_nCalls;
    std::atomic<int> m_nSeen{0};
};

// The user asked for the stop: no message at all, neither the job's "Failed to ..." nor the server's word on the
// aborted transfer.
TEST_F(DialogJob, CancelInTheMiddleOfAFileSaysNothing)
{
    // Large enough that the Cancel (after the commands that open the transfer) lands mid-file when the kernel
    // moves 64 KiB a step.
    const std::string strContent(8 * 1024 * 1024, 'z');
    for (const int nKind : {JOB_UPLOAD, JOB_DOWNLOAD})
    {
        SCOPED_TRACE(nKind);
        const bool fUpload = nKind == JOB_UPLOAD;
        const fs::path source = (fUpload ? Local() : Remote()) / "big.bin";
        const fs::path target = (fUpload ? Remote() : Local()) / "big.bin";
        fs::remove(target);
        WriteFile(source, strContent);
        const size_t nMessagesBefore = m_answer.Messages().size();

        auto pList = NewList();
        if (fUpload)
            AddLocal(*pList, source);
        else
            AddRemote(*pList, false, L"/big.bin", strContent.size());
        CUploadDlg dlg(&m_connection, std::move(pList), fUpload ? L"/" : Wide(Local()), nKind);
        {
            CCancelAfterCalls cancel(dlg, 40);
            EXPECT_EQ(dlg.exec(), QDialog::Rejected);
        }

        EXPECT_EQ(m_answer.Messages().size(), nMessagesBefore);
        EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
        ASSERT_EQ(dlg.Results().size(), 1u);
        EXPECT_EQ(dlg.Results()[0].eResult, EItemResult::Cancelled);
        // The partial file stays, in a file of its own beside the target (which is not made); it is a true
        // beginning of the whole. A server may drop what it had not stored when it hears an upload's ABOR.
        const fs::path partial = fs::path(target.string() + ".partial");
        EXPECT_FALSE(fs::exists(target));
        if (!fUpload)
        {
            ASSERT_TRUE(fs::exists(partial));
        }
        const std::string strPartial = fs::exists(partial) ? ReadFile(partial) : std::string();
        if (!fUpload)
        {
            EXPECT_GT(strPartial.size(), 0u);
        }
        EXPECT_LT(strPartial.size(), strContent.size());
        EXPECT_TRUE(strPartial == strContent.substr(0, strPartial.size()));
        // The connection is usable again: replies are in step.
        EXPECT_FALSE(m_connection.GetCurrentFolder().empty()) << ::testing::PrintToString(m_report.Replies());
    }
}

TEST_F(DialogJob, DeleteOfATreeEndsWithEveryEntryCounted)
{
    for (const int nKind : {JOB_DELETE_REMOTE, JOB_DELETE_LOCAL})
    {
        SCOPED_TRACE(nKind);
        const bool fRemote = nKind == JOB_DELETE_REMOTE;
        const fs::path root = fRemote ? Remote() : Local();
        WriteFile(root / "d/f1", "1");
        WriteFile(root / "d/s/f2", "2");
        fs::create_directories(root / "d/e");

        auto pList = fRemote ? NewList() : NewTransferList(nullptr);
        pList->Add(true, L"d", fRemote ? L"/d" : Wide(root / "d"), 0, 0);
        CUploadDlg dlg(fRemote ? &m_connection : nullptr, std::move(pList), L"", nKind);
        EXPECT_EQ(dlg.exec(), QDialog::Accepted);

        EXPECT_FALSE(fs::exists(root / "d"));
        EXPECT_EQ(LabelText(dlg, ids::kStatus.nDesktop), QStringLiteral("Deleting 5 of 5 files"));
        auto* pBar = Control<QProgressBar>(dlg, ids::kProgress);
        EXPECT_EQ(pBar->value(), 5);
        EXPECT_EQ(pBar->maximum(), 5);
    }
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
}

TEST_F(DialogJob, UnreadableLocalFileLeavesTheServerFileUntouched)
{
    m_server.WriteFile("x.txt", "precious");
    auto pList = NewList();
    pList->Add(false, L"x.txt", Wide(Local() / "x.txt"), 5, 0);
    CUploadDlg dlg(&m_connection, std::move(pList), L"/", JOB_UPLOAD);
    dlg.SetReplaceHook([](const CUploadDlg::CReplaceTexts&) { return true; });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);

    EXPECT_EQ(m_server.ReadFile("x.txt"), "precious");
    // One message when the job has ended: the count, and the file with the system's error under it.
    const std::vector<nsUi::CShownMessage> vMessages = m_answer.Messages();
    ASSERT_EQ(vMessages.size(), 1u);
    EXPECT_EQ(vMessages[0].strText, QStringLiteral("1 item could not be uploaded."));
    EXPECT_TRUE(vMessages[0].fFromUiThread) << "shown by the dialog, not by the worker on its way";
    ASSERT_EQ(vMessages[0].vEntries.size(), 1u);
    EXPECT_EQ(vMessages[0].vEntries[0].strName, QStringLiteral("/x.txt"));
    EXPECT_TRUE(vMessages[0].vEntries[0].strText.contains(QString::fromStdWString(Wide(Local() / "x.txt"))));
    EXPECT_TRUE(vMessages[0].vEntries[0].strText.contains(QStringLiteral("Error code: 2")));
    EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
}

// ---- what failed: one message at the end ----

// Calls back for every window that shows (a dialog, a message box), as it shows.
class CWindowShowWatch : public QObject
{
public:
    explicit CWindowShowWatch(std::function<void(QWidget&)> fnShown) : m_fnShown(std::move(fnShown))
    {
        qApp->installEventFilter(this);
    }
    ~CWindowShowWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        auto* pWidget = qobject_cast<QWidget*>(pWatched);
        if (pEvent->type() == QEvent::Show && pWidget != nullptr && pWidget->isWindow()) m_fnShown(*pWidget);
        return false;
    }

private:
    std::function<void(QWidget&)> m_fnShown;
};

// The anonymous user of the test server may read but not delete: a folder of 25 files is read-only to it. The
// real dialogs run: while the job goes, the progress dialog is the only window shown (its Cancel in reach); when it
// has ended, one message names all 26 refusals with the server's reply under each, in the desktop's form and in
// the handheld's narrow one.
TEST(UploadDlgReport, DeleteOfAReadOnlyFolderShowsOneMessageWhenTheJobHasEnded)
{
    CReportRecorder report;
    CPyFtpServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    for (int n = 1; n <= 25; ++n)
        server.WriteFile(QStringLiteral("ro/f%1.txt").arg(n, 2, 10, QLatin1Char('0')).toStdString(), "x");
    CServerConnection connection;
    ASSERT_TRUE(connection.Connect(LoopbackSite(server.Port(), L"anonymous", L"guest@")));

    struct CDesktopAgain
    {
        ~CDesktopAgain() { SetProgramKind(EProgramKind::Desktop); }
    } desktopAgain;
    for (const EProgramKind kind : {EProgramKind::Desktop, EProgramKind::Handheld})
    {
        SCOPED_TRACE(kind == EProgramKind::Handheld ? "handheld" : "desktop");
        SetProgramKind(kind);
        auto pList = NewTransferList(&connection);
        pList->Add(true, L"ro", L"/ro", 0, 0);
        CUploadDlg dlg(&connection, std::move(pList), L"/", JOB_DELETE_REMOTE, nullptr, kind);

        // Every window that shows, and what the message said when it came.
        std::vector<QWidget*> vShown;
        std::size_t nResultsAtMessage = 0;
        QString strText;
        QString strList;
        int nWidth = 0;
        CWindowShowWatch watch(
            [&](QWidget& window)
            {
                vShown.push_back(&window);
                auto* pMessage = qobject_cast<CListMessageBox*>(&window);
                if (pMessage == nullptr)
                {
                    // Anything else but the progress dialog is a fault: closed, so the test fails instead of waiting.
                    if (&window != &dlg) QTimer::singleShot(0, &window, [&window] { window.close(); });
                    return;
                }
                nResultsAtMessage = dlg.Results().size();
                strText = LabelText(*pMessage, nsIds::ListMessageBox::kText);
                strList = pMessage->ListText();
                nWidth = pMessage->sizeHint().width();
                QTimer::singleShot(0, pMessage, [pMessage] { Click(*pMessage, nsIds::kOk); });
            });
        EXPECT_EQ(dlg.exec(), QDialog::Accepted);

        ASSERT_EQ(vShown.size(), 2u) << "the progress dialog, then the one message";
        EXPECT_EQ(vShown[0], &dlg);
        EXPECT_EQ(nResultsAtMessage, 26u) << "the message waits for the job's end";
        EXPECT_EQ(strText, QStringLiteral("26 of 26 items could not be deleted."));
        for (int n = 1; n <= 25; ++n)
            EXPECT_TRUE(strList.contains(QStringLiteral("/ro/f%1.txt\n    550 ").arg(n, 2, 10, QLatin1Char('0'))))
                << n << strList.toStdString();
        EXPECT_TRUE(strList.contains(QStringLiteral("\n/ro\n    550 "))) << strList.toStdString();
        if (kind == EProgramKind::Handheld)
        {
            EXPECT_LE(nWidth, 340) << "fits a phone 360 pixels wide";
        }
        EXPECT_EQ(LabelText(dlg, ids::kFailures), QStringLiteral("26 items could not be deleted."));
        EXPECT_EQ(LabelText(dlg, ids::kStatus.For(kind)), QStringLiteral("Deleting 26 of 26 files"));
        EXPECT_TRUE(report.Errors().empty()) << ::testing::PrintToString(report.Errors());
    }
    EXPECT_EQ(server.ReadFile("ro/f25.txt"), "x");
}

// A transfer stops at its failed file: the one message says which, with the server's reply, and how many files
// the job did not come to.
TEST_F(DialogJob, RefusedUploadIsOneMessageWithTheRepliesAndWhatWasNotReached)
{
    // One connection: over several, each takes a file before the first refusal stops the handing out, and the
    // count of files not reached depends on which connection was first.
    CTempRegistry registry;
    ASSERT_TRUE(CRegistry::SetDword(CParallelConnection::kTransfersKey, CParallelConnection::kConnectionsValue, 1));
    for (const char* pszName : {"a.txt", "b.txt", "c.txt"})
        WriteFile(Local() / "up" / pszName, pszName);
    CServerConnection anonymous;
    ASSERT_TRUE(anonymous.Connect(LoopbackSite(m_server.Port(), L"anonymous", L"guest@")));
    auto pList = NewTransferList(&anonymous);
    AddLocal(*pList, Local() / "up");
    CUploadDlg dlg(&anonymous, std::move(pList), L"/", JOB_UPLOAD);
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);

    const std::vector<nsUi::CShownMessage> vMessages = m_answer.Messages();
    ASSERT_EQ(vMessages.size(), 1u);
    EXPECT_EQ(vMessages[0].strText, QStringLiteral("1 item could not be uploaded.\n\nThe upload stopped there: 2 more "
                                                   "files were not uploaded."));
    EXPECT_EQ(vMessages[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(vMessages[0].fFromUiThread);
    ASSERT_EQ(vMessages[0].vEntries.size(), 1u);
    EXPECT_TRUE(vMessages[0].vEntries[0].strName.startsWith(QStringLiteral("/up/")));
    EXPECT_TRUE(vMessages[0].vEntries[0].strText.startsWith(QStringLiteral("550 ")))
        << vMessages[0].vEntries[0].strText.toStdString();
    EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
}

// One file with all the bytes, then forty empty ones: the bar is never full while files remain, and "file N of M"
// counts them as they go.
TEST_F(DialogJob, ManySmallFilesMoveTheBarAndTheFileCount)
{
    constexpr int kEmpty = 40;
    auto pList = NewList();
    WriteFile(Local() / "big.bin", std::string(4096, 'b'));
    AddLocal(*pList, Local() / "big.bin");
    for (int n = 0; n < kEmpty; ++n)
    {
        const fs::path path = Local() / ("e" + std::to_string(100 + n));
        WriteFile(path, "");
        AddLocal(*pList, path);
    }
    CUploadDlg dlg(&m_connection, std::move(pList), L"/", JOB_UPLOAD);
    struct CSample
    {
        int nValue;
        int nMaximum;
        QString strFiles;
    };
    std::vector<CSample> vSamples;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
                     [&]
                     {
                         const auto* pBar = Control<QProgressBar>(dlg, ids::kProgress);
                         vSamples.push_back({pBar->value(), pBar->maximum(), LabelText(dlg, ids::kFiles)});
                     });
    sampler.start(1);
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    sampler.stop();

    const QString strLast = QStringLiteral("file %1 of %1").arg(kEmpty + 1);
    bool fSeenMidway = false;
    for (const CSample& sample : vSamples)
    {
        if (sample.strFiles.isEmpty() || sample.strFiles == strLast) continue;
        fSeenMidway = true;
        EXPECT_LT(sample.nValue, sample.nMaximum) << sample.strFiles.toStdString();
    }
    EXPECT_TRUE(fSeenMidway) << vSamples.size() << " samples";
    EXPECT_EQ(LabelText(dlg, ids::kFiles), strLast);
    const auto* pBar = Control<QProgressBar>(dlg, ids::kProgress);
    EXPECT_EQ(pBar->value(), pBar->maximum());
    EXPECT_TRUE(m_server.Exists("e139"));
}

// Stops the server from the worker's side once the job's data is flowing (its n-th socket call).
class CStopServerAfterCalls : public nsSocket::IActivityHook
{
public:
    CStopServerAfterCalls(CPyFtpServer& server, int nCalls) : m_server(server), m_nCalls(nCalls)
    {
        nsSocket::SetActivityHook(this);
    }
    ~CStopServerAfterCalls() override { nsSocket::SetActivityHook(nullptr); }

    void OnSocketActivity() override
    {
        if (++m_nSeen == m_nCalls) m_server.Stop();
    }

private:
    CPyFtpServer& m_server;
    const int m_nCalls;
    std::atomic<int> m_nSeen{0};
};

// The server goes in the middle of a download (as under a drag out to a file manager, whose copy is one the user
// never sees): one message says, in the user's words, that the connection was lost, and nothing of where the part
// that arrived is kept; the window that notices the loss later need not say it again.
TEST_F(DialogJob, ALostConnectionIsOneMessageInTheUsersWords)
{
    // More than the sockets between the two hold, so that the server's end cuts the data short.
    const std::string strContent(16 * 1024 * 1024, 'z');
    WriteFile(Remote() / "big.bin", strContent);
    auto pList = NewList();
    AddRemote(*pList, false, L"/big.bin", strContent.size());
    CUploadDlg dlg(&m_connection, std::move(pList), Wide(Local()), JOB_DOWNLOAD);
    {
        const CStopServerAfterCalls stop(m_server, 40);
        EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    }
    ASSERT_EQ(dlg.Results().size(), 1u);
    EXPECT_EQ(dlg.Results()[0].eResult, EItemResult::Failed);
    const std::vector<nsUi::CShownMessage> vMessages = m_answer.Messages();
    ASSERT_EQ(vMessages.size(), 1u);
    ASSERT_EQ(vMessages[0].vEntries.size(), 1u);
    EXPECT_EQ(vMessages[0].vEntries[0].strName, QStringLiteral("/big.bin"));
    const QString strText = vMessages[0].vEntries[0].strText;
    // Only that: the engine's own lines on the same loss (no final reply, the server closed) say it again.
    EXPECT_EQ(strText, QStringLiteral("The connection to the server was lost."));
    EXPECT_FALSE(strText.contains(QStringLiteral(".partial"))) << strText.toStdString();
    EXPECT_FALSE(strText.contains(QString::fromStdString(Local().string()))) << strText.toStdString();
    EXPECT_FALSE(m_connection.IsConnected());
    EXPECT_TRUE(m_connection.IsLossTold());
}

// Keeps what the layers below write to the status line.
class CPaneRecorder : public nsUi::IStatusPanes
{
public:
    CPaneRecorder() { nsUi::InstallStatusPanes(this); }
    ~CPaneRecorder() override { nsUi::InstallStatusPanes(nullptr); }
    void SetPaneText(int nPane, const QString& strText) override
    {
        if (nPane == 0) m_strMessage = strText;
    }
    QString m_strMessage;
};

// A delete that has met refusals is cancelled: no box over what the user turned to, the status line says it was
// cancelled and how many items had failed, and the list of them is there to be asked for. A job that ends by
// itself still shows its box.
TEST(UploadDlgReport, CancelAfterFailuresSaysSoOnTheStatusLineAndKeepsTheList)
{
    CReportRecorder report;
    CPyFtpServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    for (int n = 1; n <= 20; ++n)
        server.WriteFile(QStringLiteral("ro/f%1.txt").arg(n, 2, 10, QLatin1Char('0')).toStdString(), "x");
    CServerConnection connection;
    ASSERT_TRUE(connection.Connect(LoopbackSite(server.Port(), L"anonymous", L"guest@")));
    const nsUi::CMessageBoxAutoAnswer answer;
    CPaneRecorder panes;

    auto pList = NewTransferList(&connection);
    pList->Add(true, L"ro", L"/ro", 0, 0);
    CUploadDlg dlg(&connection, std::move(pList), L"/", JOB_DELETE_REMOTE);
    {
        // Well past the listing, well before the last entry.
        CCancelAfterCalls cancel(dlg, 40);
        EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    }
    std::size_t nFailed = 0;
    for (const CItemResult& result : dlg.Results())
        nFailed += result.eResult == EItemResult::Failed ? 1 : 0;
    ASSERT_GT(nFailed, 0u);
    ASSERT_LT(nFailed, 21u);
    EXPECT_TRUE(answer.Messages().empty());
    EXPECT_EQ(panes.m_strMessage, QStringLiteral("The delete was cancelled. %1 item%2 could not be deleted (View, "
                                                 "Last Job's Report).")
                                      .arg(nFailed)
                                      .arg(nFailed == 1 ? "" : "s"));
    ASSERT_TRUE(CUploadDlg::HasLastReport());
    CUploadDlg::ShowLastReport();
    ASSERT_EQ(answer.Messages().size(), 1u);
    EXPECT_EQ(answer.Messages()[0].vEntries.size(), nFailed);

    // The same job left to its end: its box, and no word of a Cancel.
    panes.m_strMessage.clear();
    CServerConnection again;
    ASSERT_TRUE(again.Connect(LoopbackSite(server.Port(), L"anonymous", L"guest@")));
    auto pWhole = NewTransferList(&again);
    pWhole->Add(true, L"ro", L"/ro", 0, 0);
    CUploadDlg whole(&again, std::move(pWhole), L"/", JOB_DELETE_REMOTE);
    EXPECT_EQ(whole.exec(), QDialog::Accepted);
    ASSERT_EQ(answer.Messages().size(), 2u);
    EXPECT_EQ(answer.Messages()[1].strText, QStringLiteral("21 of 21 items could not be deleted."));
    EXPECT_TRUE(panes.m_strMessage.isEmpty());
    EXPECT_TRUE(CUploadDlg::HasLastReport());
}

// ---- rate and time left ----

// A server that sends one byte every 100 ms: after a second the rate shows beside the status line, which keeps its
// own text; after three, the time left as well. Neither stays once the file is whole and the dialog closes.
TEST(UploadDlgRate, ShowsTheRateAndThenTheTimeLeftDuringATransfer)
{
    constexpr int kBytes = 45;
    const nsUi::CMessageBoxAutoAnswer answer;
    CReportRecorder report;
    nsTest::CScriptedServer server;
    server.Reply("220 hi").On("USER ann", "331 pw").On("PASS secret", "230 in").On("FEAT", "500 no");
    server.On("PWD", "257 \"/\"").On("TYPE I", "200 ok").Expect("PASV").ReplyPassive().AcceptData();
    server.On("RETR /slow.bin", "150 here").Trickle(std::string(kBytes, 's'), 100, true).CloseData().Reply("226 ok");
    server.Start();
    CServerConnection connection;
    ASSERT_TRUE(connection.Connect(LoopbackSite(server.Port())));
    CTempFolder local;
    auto pList = NewTransferList(&connection);
    pList->Add(false, L"slow.bin", L"/slow.bin", kBytes, 0);
    CUploadDlg dlg(&connection, std::move(pList), Wide(local.Path()), JOB_DOWNLOAD);

    QStringList vRates;
    QStringList vStatus;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&]
                     {
                         const QString strRate = LabelText(dlg, ids::kRate);
                         if (!strRate.isEmpty() && (vRates.isEmpty() || vRates.back() != strRate))
                             vRates.append(strRate);
                         const QString strStatus = LabelText(dlg, ids::kStatus.nDesktop);
                         if (!strStatus.isEmpty() && (vStatus.isEmpty() || vStatus.back() != strStatus))
                             vStatus.append(strStatus);
                     });
    watch.start(20);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    const qint64 nElapsedMs = elapsed.elapsed();
    watch.stop();

    EXPECT_TRUE(server.WaitDone());
    EXPECT_EQ(ReadFile(fs::path(local.Path()) / "slow.bin"), std::string(kBytes, 's'));
    EXPECT_EQ(vStatus.back(), QStringLiteral("Downloading 0 Kb of 0 Kb"));
    ASSERT_FALSE(vRates.isEmpty());
    // At most two a second, and first the rate alone.
    EXPECT_LE(vRates.size(), nElapsedMs / 500 + 1) << vRates.join(QStringLiteral(" | ")).toStdString();
    const QRegularExpression rateOnly(QStringLiteral("^\\d+ B/s$"));
    const QRegularExpression rateAndLeft(QStringLiteral("^\\d+ B/s, \\d+ s left$"));
    EXPECT_TRUE(rateOnly.match(vRates.front()).hasMatch()) << vRates.front().toStdString();
    EXPECT_TRUE(std::any_of(vRates.begin(), vRates.end(),
                            [&](const QString& str) { return rateAndLeft.match(str).hasMatch(); }))
        << vRates.join(QStringLiteral(" | ")).toStdString();
    for (const QString& strRate : vRates)
        EXPECT_TRUE(rateOnly.match(strRate).hasMatch() || rateAndLeft.match(strRate).hasMatch())
            << strRate.toStdString();
    EXPECT_TRUE(answer.Messages().empty());
    EXPECT_TRUE(report.Errors().empty()) << ::testing::PrintToString(report.Errors());
}

} // namespace

namespace
{

// Slows the worker's socket calls down, so that a job stays in the middle for a while.
class CSlowWorker : public nsSocket::IActivityHook
{
public:
    CSlowWorker() { nsSocket::SetActivityHook(this); }
    ~CSlowWorker() override { nsSocket::SetActivityHook(nullptr); }
    void OnSocketActivity() override
    {
        if (QThread::currentThread() != qApp->thread()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
};

// Not part of the suite: shows the dialog in the middle of a download for some seconds, to be looked at on a
// real display (RAVELIN_SHOW_HANDHELD=1 for the handheld template).
TEST(UploadDlgShow, DISABLED_MidJob)
{
    const nsUi::CMessageBoxAutoAnswer answer;
    CReportRecorder report;
    CPyFtpServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    server.WriteFile("pub/reports/quarterly-figures-2024.pdf", std::string(4 * 1024 * 1024, 'q'));
    CServerConnection connection;
    ASSERT_TRUE(connection.Connect(LoopbackSite(server.Port())));
    CTempFolder local;
    CSlowWorker slow;

    auto pList = NewTransferList(&connection);
    pList->Add(false, L"quarterly-figures-2024.pdf", L"/pub/reports/quarterly-figures-2024.pdf", 4 * 1024 * 1024, 0);
    const EProgramKind kind =
        qEnvironmentVariableIntValue("RAVELIN_SHOW_HANDHELD") != 0 ? EProgramKind::Handheld : EProgramKind::Desktop;
    CUploadDlg dlg(&connection, std::move(pList), Wide(local.Path()), JOB_DOWNLOAD, nullptr, kind);
    QTimer::singleShot(6000, &dlg, &CUploadDlg::reject);
    dlg.exec();
}

} // namespace
