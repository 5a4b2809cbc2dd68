// A job whose dialog opens while another holder has the connection (it came from an event loop inside that
// holder's exchange, or from another thread's) does not start: the user is told, the dialog ends as cancelled,
// and not one command reaches the server. Against the scripted server, which sees every command.

#include "helpers/LoopbackSite.h"

#include "connection/ServerConnection.h"
#include "fixtures/LocalFiles.h"
#include "fixtures/PyFtpServer.h"
#include "fixtures/ReportRecorder.h"
#include "fixtures/ScriptedServer.h"
#include "jobs/UploadDlg.h"
#include "jobs/work/LocalPath.h"
#include "platform/MessageBridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace
{

using namespace std::chrono_literals;

TEST(JobHold, AJobFindsTheConnectionInOtherHandsAndSendsNothing)
{
    const struct
    {
        const char* pszName;
        bool fOtherThread; // the holder is another thread (a search); else this thread with the engine lent
    } kCases[] = {
        {"a search holds it", true},
        {"a server call has lent the engine to its worker", false},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        const nsUi::CMessageBoxAutoAnswer answer;
        nsTest::CReportRecorder report;
        nsTest::CScriptedServer server;
        server.Reply("220 hi").On("USER ann", "331 pw").On("PASS secret", "230 in").On("FEAT", "500 no");
        server.On("PWD", "257 \"/\"");
        server.Start();
        CServerConnection connection;
        ASSERT_TRUE(connection.Connect(LoopbackSite(server.Port())));
        const std::size_t nAfterLogon = server.Received().size();

        std::atomic<bool> fHeld{false};
        std::atomic<bool> fLetGo{false};
        std::thread other;
        CConnectionOwner::CHold hold;
        if (c.fOtherThread)
        {
            other = std::thread(
                [&]
                {
                    const CConnectionOwner::CHold search = connection.Owner().Take(CConnectionOwner::EHolder::Find);
                    fHeld = static_cast<bool>(search);
                    while (!fLetGo)
                        std::this_thread::sleep_for(1ms);
                });
            while (!fHeld)
                std::this_thread::sleep_for(1ms);
        }
        else
        {
            hold = connection.Owner().Take(CConnectionOwner::EHolder::Call, true);
            ASSERT_TRUE(hold);
        }

        nsTest::CTempFolder local;
        auto pList = NewTransferList(&connection);
        pList->Add(false, L"f.bin", L"/f.bin", 10, 0);
        CUploadDlg dlg(&connection, std::move(pList), WideFromLocalBytes(local.Path()), JOB_DOWNLOAD);
        EXPECT_EQ(dlg.exec(), QDialog::Rejected);
        EXPECT_TRUE(dlg.WasRefused());
        EXPECT_TRUE(dlg.Results().empty());
        ASSERT_EQ(answer.Messages().size(), 1u);
        EXPECT_EQ(answer.Messages()[0].strText, QString::fromLatin1(CUploadDlg::kConnectionBusyText));

        fLetGo = true;
        if (other.joinable()) other.join();
        hold.Release();
        EXPECT_FALSE(connection.Owner().IsHeld());
        EXPECT_EQ(server.Received().size(), nAfterLogon) << "not one command";
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(local.Path()) / "f.bin"));
        EXPECT_TRUE(report.Errors().empty());
    }
}

} // namespace
