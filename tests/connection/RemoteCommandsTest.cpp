// CServerConnection's remote operations on a view's rows that need no dialog, against the scripted server where
// the command lines matter. Open, rename and the others with their dialogs are tested in tests/jobs.

#include "connection/ListCtrlEx.h"
#include "connection/ServerConnection.h"
#include "fixtures/ReportRecorder.h"
#include "fixtures/ScriptedServer.h"
#include "helpers/LoopbackSite.h"
#include "platform/ImageList.h"

#include <QComboBox>

#include <gtest/gtest.h>

namespace
{

// File makes a row under /pub with only its name and folder flag set; its size and time are left
// at their defaults.
CListingRecord File(const std::wstring& strName, bool fFolder = false)
{
    CListingRecord r;
    r.m_nDirectory = fFolder ? 1 : 0;
    r.m_strFolderPath = L"/pub";
    r.m_strRawName = r.m_strDisplayName = strName;
    r.m_strAttributes = fFolder ? L"drwxr-xr-x" : L"-rw-r--r--";
    return r;
}

class RemoteCommands : public ::testing::Test
{
protected:
    // The logon script is queued at construction; each test adds its own steps after it, before
    // calling ConnectAndShow.
    RemoteCommands() : m_list(EProgramKind::Desktop)
    {
        m_server.Reply("220 hi")
            .On("USER ann", "331 pw")
            .On("PASS secret", "230 in")
            .On("FEAT", "500 not understood")
            .On("PWD", "257 \"/pub\"");
    }
    void ConnectAndShow(std::vector<CListingRecord> vListing)
    {
        m_server.Start();
        // ASSERT_TRUE here returns only from this helper, so the test body goes on after a failed
        // connect.
        ASSERT_TRUE(m_connection.Connect(LoopbackSite(m_server.Port())));
        m_connection.SetListing(std::move(vListing));
        m_connection.ShowListing(m_combo, m_list, m_large, m_small);
    }
    void Select(std::initializer_list<const char*> names)
    {
        // Clearing the selected state on every row first makes the selection exactly the names
        // given.
        m_list.SetItemState(-1, 0, CListCtrlEx::kStateSelected);
        for (const char* pszName : names)
            m_list.SetItemState(m_list.FindItem(QString::fromUtf8(pszName)), CListCtrlEx::kStateSelected,
                                CListCtrlEx::kStateSelected);
    }
    // The lines after the logon.
    std::vector<std::string> Commands() const
    {
        const auto v = m_server.Received();
        // The first four lines received are USER, PASS, FEAT and PWD. With four or fewer lines,
        // nothing came after the logon and the result is empty.
        return v.size() > 4 ? std::vector<std::string>(v.begin() + 4, v.end()) : std::vector<std::string>{};
    }

    nsTest::CReportRecorder m_report;
    nsTest::CScriptedServer m_server;
    CServerConnection m_connection;
    QComboBox m_combo;
    CListCtrlEx m_list;
    CImageList m_large{CImageList::kLarge};
    CImageList m_small{CImageList::kSmall};
};

TEST_F(RemoteCommands, ChangePermissionsSendsOneSiteCommandPerSelectedRowWhateverTheAnswersThenRefreshes)
{
    // b.txt is not selected and so gets no command; the refusal for "c d" must not stop the
    // command for a.txt.
    m_server.On("SITE CHMOD 755 /pub/c d", "550 Not permitted.").On("SITE CHMOD 755 /pub/a.txt", "200 done.");
    // The refresh reads /pub again, and the new data holds only a.txt, so the rebuilt view has one
    // row.
    m_server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /pub", "150 ok");
    m_server.SendData("-rwxr-xr-x   1 ann      ann            10 Mar 05 14:07 a.txt\r\n").CloseData().Reply("226 ok");
    ConnectAndShow({File(L"c d", true), File(L"a.txt"), File(L"b.txt")});
    Select({"a.txt", "c d"});
    const std::vector<nsFTP::CFailure> vFailures =
        m_connection.ChangePermissions(L"755", m_list, m_combo, m_large, m_small);
    ASSERT_TRUE(m_server.WaitDone());
    // In list order: the folder comes first.
    EXPECT_EQ(Commands(),
              (std::vector<std::string>{"SITE CHMOD 755 /pub/c d", "SITE CHMOD 755 /pub/a.txt", "PASV", "LIST /pub"}));
    // The refusal comes back with its path for one message; the engine shows nothing meanwhile.
    ASSERT_EQ(vFailures.size(), 1u);
    EXPECT_EQ(vFailures[0].strName, L"/pub/c d");
    EXPECT_EQ(vFailures[0].strText, L"550 Not permitted.");
    EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
    // One row rather than three shows that the view was rebuilt from the refreshed listing.
    ASSERT_EQ(m_list.GetItemCount(), 1);
    EXPECT_EQ(m_list.GetItemText(0, 0), "a.txt");
}

// The server is never started and nothing is connected, so the view keeps its one row and no error
// is reported.
TEST_F(RemoteCommands, NothingHappensWithoutAConnection)
{
    m_connection.SetListing({File(L"a.txt")});
    m_connection.ShowListing(m_combo, m_list, m_large, m_small);
    Select({"a.txt"});
    m_connection.ChangePermissions(L"755", m_list, m_combo, m_large, m_small);
    EXPECT_FALSE(m_connection.OpenFolder(m_list, m_combo, m_large, m_small)) << "a file is no folder";
    EXPECT_EQ(m_list.GetItemCount(), 1);
    EXPECT_TRUE(m_report.Errors().empty());
}

} // namespace
