// Data connections against the scripted server: the exact command lines, PASV parsing, where the data
// connection goes, and how transfers fail.

#include "fixtures/ReportRecorder.h"
#include "fixtures/ScriptedServer.h"
#include "fixtures/TestClient.h"
#include "fixtures/TimeZone.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>

#include <chrono>
#include <ctime>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

using nsFTP::EResult;
using nsTest::CReportRecorder;
using nsTest::CScriptedServer;
using nsTest::CTestClient;

namespace
{

const char* const kUnixLine = "-rw-r--r--   1 ann      ann          1024 Mar 05 14:07 notes.txt";
const nsFTP::CRepresentation kAscii{nsFTP::CRepresentation::ASCII, nsFTP::CRepresentation::NonPrint};

// A sink that asks for the abort as soon as data arrives.
class CAbortingSink : public nsFTP::ITransferNotification
{
public:
    explicit CAbortingSink(nsFTP::CFTPClient& client) : m_client(client) {}
    void DataReceived(const char*, int) override { m_eResult = m_client.AbortTransfer(); }
    void FillSendBuffer(char*, int, int& nCount) override { nCount = 0; }

    nsFTP::CFTPClient& m_client;
    EResult m_eResult = EResult::Failed;
};

// Logged on to a scripted server; each test adds its steps after the logon.
class Scripted : public ::testing::Test
{
protected:
    Scripted() { m_server.Reply("220 hi").On("USER ann", "230 in").On("PWD", "257 \"/\""); }
    void Go(int nTimeoutSec = 5)
    {
        m_server.Start();
        ASSERT_TRUE(m_client.LogOnTo(m_server.Port(), L"ann", L"secret", nTimeoutSec));
        m_report.Clear();
    }
    std::vector<std::string> After()
    {
        EXPECT_TRUE(m_server.WaitDone());
        std::vector<std::string> v = m_server.Received();
        return v.size() > 2 ? std::vector<std::string>(v.begin() + 2, v.end()) : std::vector<std::string>{};
    }
    // A passive LIST exchange that sends the given listing bytes.
    // The first listing sends no TYPE: ASCII is what the server assumes after logon.
    CScriptedServer& PassiveList(const std::string& strList, bool fType = false)
    {
        if (fType) m_server.On("TYPE A N", "200 ok");
        return m_server.Expect("PASV")
            .ReplyPassive()
            .AcceptData()
            .On("LIST", "150 here it comes")
            .SendData(strList)
            .CloseData()
            .Reply("226 done");
    }

    CReportRecorder m_report;
    CScriptedServer m_server;
    CTestClient m_client;
    nsFTP::TFileStatusSequence m_vEntries;
};

TEST(PassiveReply, ParsesTheGroupOfSix)
{
    struct
    {
        const wchar_t* szText;
        bool fOk;
        std::uint32_t nAddress;
        unsigned short nPort;
    } const kCases[] = {
        {L"227 Entering Passive Mode (192,168,0,10,19,137)", true, 0xC0A8000A, 5001},
        {L"227 Entering Passive Mode (192,168,0,10,19,137). Thanks", true, 0xC0A8000A, 5001},
        {L"227 (,,,,1,2)", true, 0, 258},
        {L"227 Entering Passive Mode 192,168,0,10,19,137", false, 0, 0},
        {L"227 (192,168,0,10,19)", false, 0, 0},
        {L"227 (192,168,0,10,19,137", false, 0, 0},
        {L"227 (192;168,0,10,19,137)", false, 0, 0},
        // Each number is a byte: anything larger is no address or port at all.
        {L"227 Entering Passive Mode (300,1,2,999,4,5)", false, 0, 0},
        {L"227 (192,168,0,256,19,137)", false, 0, 0},
        {L"227 (192,168,0,10,256,137)", false, 0, 0},
        {L"227 (192,168,0,10,19,256)", false, 0, 0},
        {L"227 (192,168,0,10,19,99999999999999999999)", false, 0, 0},
        {L"227 (255,255,255,255,255,255)", true, 0xFFFFFFFF, 65535},
    };
    for (const auto& c : kCases)
    {
        std::uint32_t nAddress = 0;
        unsigned short nPort = 0;
        EXPECT_EQ(CTestClient::ParsePassiveReply(c.szText, nAddress, nPort), c.fOk)
            << std::string(c.szText, c.szText + wcslen(c.szText));
        if (c.fOk)
        {
            EXPECT_EQ(nAddress, c.nAddress);
            EXPECT_EQ(nPort, c.nPort);
        }
    }
}

TEST(DataCommand, LinesOfTheTable)
{
    EXPECT_EQ(CTestClient::DataCommandLine(nsFTP::DC_LIST, L""), L"LIST");
    EXPECT_EQ(CTestClient::DataCommandLine(nsFTP::DC_LIST, L"/pub"), L"LIST /pub");
    EXPECT_EQ(CTestClient::DataCommandLine(nsFTP::DC_NLST, L""), L"NLST");
    EXPECT_EQ(CTestClient::DataCommandLine(nsFTP::DC_RETR, L"a"), L"RETR a");
    EXPECT_EQ(CTestClient::DataCommandLine(nsFTP::DC_STOR, L"a"), L"STOR a");
    EXPECT_EQ(CTestClient::DataCommandLine(nsFTP::DC_STOU, L"a"), L"STOU a");
    EXPECT_EQ(CTestClient::DataCommandLine(nsFTP::DC_APPE, L"a"), L"APPE a");
    EXPECT_EQ(CTestClient::DataCommandLine(static_cast<nsFTP::EDataCommand>(9), L"a"), L"");
}

TEST_F(Scripted, PortLineForAnAddressAndPort)
{
    m_server.On("PORT 10,0,0,2,19,137", "200 ok");
    Go();
    EXPECT_EQ(m_client.SendPortCommand(L"10.0.0.2", 5001), EResult::Accepted);
    EXPECT_EQ(After(), std::vector<std::string>{"PORT 10,0,0,2,19,137"});
}

TEST_F(Scripted, ListingOfAnEmptyPathSendsListWithoutBlank)
{
    PassiveList(std::string(kUnixLine) + "\r\n");
    Go();
    ASSERT_TRUE(m_client.ListDirectory(L"", m_vEntries, true));
    ASSERT_EQ(m_vEntries.size(), 1u);
    EXPECT_EQ(m_vEntries[0]->m_strName, L"notes.txt");
    EXPECT_EQ(m_vEntries[0]->m_strPath, L"");
    EXPECT_EQ(After(), (std::vector<std::string>{"PASV", "LIST"}));
    EXPECT_TRUE(m_report.Errors().empty());
}

TEST_F(Scripted, PassiveDataGoesToTheControlPeerNotToTheReplysAddress)
{
    // The reply names a foreign host; the data connection must still arrive here.
    m_server.Expect("PASV")
        .ReplyPassive("10,255,255,1")
        .AcceptData()
        .On("LIST /pub", "150 ok")
        .SendData(std::string(kUnixLine) + "\r\n")
        .CloseData()
        .Reply("226 done");
    Go();
    EXPECT_TRUE(m_client.ListDirectory(L"/pub", m_vEntries, true));
    EXPECT_EQ(m_vEntries.size(), 1u);
    EXPECT_TRUE(m_server.Errors().empty());
}

TEST_F(Scripted, PassiveReplyWithoutParenthesesFailsAndShowsItsText)
{
    m_server.On("PASV", "227 Entering Passive Mode 127,0,0,1,4,1");
    Go();
    m_vEntries.resize(3);
    EXPECT_FALSE(m_client.ListDirectory(L"", m_vEntries, true));
    EXPECT_EQ(m_vEntries.size(), 3u); // left as it was
    ASSERT_EQ(m_report.Errors().size(), 1u);
    EXPECT_NE(m_report.Errors()[0].find(L"malformed"), std::wstring::npos);
    EXPECT_NE(m_report.Errors()[0].find(L"227 Entering Passive Mode 127,0,0,1,4,1"), std::wstring::npos);
    EXPECT_TRUE(m_client.IsConnected());
}

TEST_F(Scripted, EveryLineOfAListingArrives)
{
    // Bare line feeds, a CR LF, and a last line without any terminator.
    const std::string strList = std::string("total 3\n") + kUnixLine + "\n" +
                                "drwxr-xr-x   2 ann      ann          4096 Jan 01  2001 caf\xe9\r\n" +
                                "lrwxrwxrwx   1 ann      ann             7 Jan 01  2001 bin -> usr/bin";
    PassiveList(strList);
    Go();
    ASSERT_TRUE(m_client.ListDirectory(L"", m_vEntries, true));
    ASSERT_EQ(m_vEntries.size(), 3u);
    EXPECT_EQ(m_vEntries[0]->m_strName, L"notes.txt");
    // Not UTF-8: read byte for byte, shown as Latin-1.
    EXPECT_EQ(m_vEntries[1]->m_strName, L"caf\uF7E9");
    EXPECT_EQ(nsFTP::ReadableName(m_vEntries[1]->m_strName.Wide()), L"caf\u00e9");
    EXPECT_TRUE(m_vEntries[1]->m_fIsDirectory);
    EXPECT_EQ(m_vEntries[2]->m_strName, L"bin -> usr/bin");
}

TEST_F(Scripted, EightBitNameGoesBackAsTheSameByte)
{
    PassiveList("-rw-r--r--   1 ann      ann             3 Mar 05 14:07 caf\xe9.txt\r\n");
    m_server.On("TYPE I", "200 ok")
        .Expect("PASV")
        .ReplyPassive()
        .AcceptData()
        .On("RETR caf\xe9.txt", "150 ok")
        .SendData("abc")
        .CloseData()
        .Reply("226 done");
    Go();
    ASSERT_TRUE(m_client.ListDirectory(L"", m_vEntries, true));
    ASSERT_EQ(m_vEntries.size(), 1u);
    ASSERT_EQ(nsFTP::ReadableName(m_vEntries[0]->m_strName.Wide()), L"caf\u00e9.txt");
    auto pData = m_client.OpenTransfer(m_vEntries[0]->m_strName, true, false);
    ASSERT_TRUE(pData);
    char buffer[16];
    int nReceived = 0;
    std::string strGot;
    while (m_client.ReadTransfer(*pData, buffer, sizeof(buffer), nReceived) && nReceived > 0)
        strGot.append(buffer, static_cast<size_t>(nReceived));
    EXPECT_TRUE(m_client.CloseTransfer(std::move(pData)));
    EXPECT_EQ(strGot, "abc");
    EXPECT_TRUE(m_server.Errors().empty());
}

TEST_F(Scripted, TypeIsSentOnlyWhenItChanges)
{
    auto Retr = [this](const std::string& strName) -> CScriptedServer&
    {
        return m_server.Expect("PASV")
            .ReplyPassive()
            .AcceptData()
            .On("RETR " + strName, "150 ok")
            .SendData("x")
            .CloseData()
            .Reply("226 done");
    };
    m_server.On("TYPE I", "200 ok");
    Retr("a");
    Retr("b");
    PassiveList(std::string(kUnixLine) + "\r\n", true);
    Go();
    for (const wchar_t* szName : {L"a", L"b"})
    {
        auto pData = m_client.OpenTransfer(szName, true, false);
        ASSERT_TRUE(pData);
        char buffer[8];
        int n = 0;
        while (m_client.ReadTransfer(*pData, buffer, sizeof(buffer), n) && n > 0)
        {
        }
        EXPECT_TRUE(m_client.CloseTransfer(std::move(pData)));
    }
    EXPECT_TRUE(m_client.ListDirectory(L"", m_vEntries, true));
    const std::vector<std::string> vExpected = {"TYPE I", "PASV",     "RETR a", "PASV",
                                                "RETR b", "TYPE A N", "PASV",   "LIST"};
    EXPECT_EQ(After(), vExpected);
}

TEST_F(Scripted, RefusedRetrLeavesTheClientConnectedAndReady)
{
    m_server.On("TYPE I", "200 ok")
        .Expect("PASV")
        .ReplyPassive()
        .AcceptData()
        .On("RETR missing", "550 No such file.")
        .On("DELE other", "250 deleted");
    Go();
    EXPECT_FALSE(m_client.OpenTransfer(L"missing", true, false));
    EXPECT_EQ(m_report.Errors(), std::vector<std::wstring>{L"550 No such file."});
    EXPECT_TRUE(m_client.IsConnected());
    EXPECT_FALSE(m_client.IsTransferRunning());
    EXPECT_EQ(m_client.DeleteRemoteFile(L"other"), EResult::Accepted);
}

// Uploads in the jobs' 1 KiB blocks: the data connection gathers them into large sends, and whatever is still
// gathered goes out when the transfer closes, before the final reply is awaited (the server answers only once the
// data connection has ended).
TEST_F(Scripted, UploadArrivesWholeWithItsGatheredTailBeforeTheFinalReply)
{
    constexpr size_t kGather = nsSocket::CBlockingSocket::kGatherSize;
    const size_t kSizes[] = {1, 1023, kGather - 1, kGather, kGather + 1, 3 * kGather + 5};
    m_server.On("TYPE I", "200 ok");
    for (size_t n = 0; n < std::size(kSizes); ++n)
        m_server.Expect("PASV")
            .ReplyPassive()
            .AcceptData()
            .On("STOR up" + std::to_string(n), "150 go")
            .ReceiveData()
            .Reply("226 stored");
    Go();
    std::string strAll;
    for (size_t n = 0; n < std::size(kSizes); ++n)
    {
        std::string strData(kSizes[n], '\0');
        for (size_t i = 0; i < strData.size(); ++i)
            strData[i] = static_cast<char>((i * 13 + n) & 0xFF);
        auto pData = m_client.OpenTransfer(L"up" + std::to_wstring(n), true, true);
        ASSERT_TRUE(pData);
        for (size_t nPos = 0; nPos < strData.size(); nPos += 1024)
        {
            int nSent = 0;
            const int nBlock = static_cast<int>(std::min<size_t>(1024, strData.size() - nPos));
            ASSERT_TRUE(m_client.WriteTransfer(*pData, strData.data() + nPos, nBlock, nSent));
            EXPECT_EQ(nSent, nBlock);
        }
        EXPECT_TRUE(m_client.CloseTransfer(std::move(pData))) << kSizes[n] << " bytes";
        strAll += strData;
    }
    EXPECT_TRUE(m_server.WaitDone());
    // DataReceived() holds every data connection's bytes, one after the other.
    EXPECT_TRUE(m_server.DataReceived() == strAll);
    EXPECT_TRUE(m_report.Errors().empty());
}

// The server breaks the data connection off and still claims success: what the client had gathered (or was sending)
// never arrived, so the upload fails and says why.
TEST(GatheredUpload, SendThatFailsIsReportedWhateverTheServerSays)
{
    constexpr int kGather = nsSocket::CBlockingSocket::kGatherSize;
    // Gathered only (it fails on close), and more than a buffer (it fails while writing).
    for (const int nSize : {10 * 1024, 3 * kGather})
    {
        SCOPED_TRACE(nSize);
        CReportRecorder report;
        CScriptedServer server;
        server.Reply("220 hi").On("USER ann", "230 in").On("PWD", "257 \"/\"").On("TYPE I", "200 ok");
        std::atomic<bool> fReset{false};
        server.Expect("PASV").ReplyPassive().AcceptData().On("STOR lost", "150 go").ResetData();
        server.Do([&](CScriptedServer&) { fReset = true; }).Reply("226 stored");
        server.On("DELE other", "250 deleted");
        server.Start();
        CTestClient client;
        ASSERT_TRUE(client.LogOnTo(server.Port()));
        auto pData = client.OpenTransfer(L"lost", true, true);
        ASSERT_TRUE(pData);
        // The reset has happened before the first byte goes.
        for (int nWait = 0; nWait < 500 && !fReset; ++nWait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fReset);
        const std::string strBlock(1024, 'u');
        bool fWritten = true;
        for (int nPos = 0; nPos < nSize && fWritten; nPos += 1024)
        {
            int nSent = 0;
            fWritten = client.WriteTransfer(*pData, strBlock.data(), 1024, nSent);
        }
        EXPECT_EQ(fWritten, nSize < kGather);
        EXPECT_FALSE(client.CloseTransfer(std::move(pData)));
        ASSERT_FALSE(report.Errors().empty());
        EXPECT_EQ(report.Errors()[0].rfind(L"Unable to send data.", 0), 0u) << report.Errors()[0];
        // The server's 226 was taken as this transfer's: the next command gets its own reply.
        EXPECT_EQ(client.DeleteRemoteFile(L"other"), EResult::Accepted);
    }
}

TEST_F(Scripted, FinalReplyThatIsNotClass2FailsTheTransfer)
{
    m_server.Expect("PASV")
        .ReplyPassive()
        .AcceptData()
        .On("LIST", "150 ok")
        .SendData(std::string(kUnixLine) + "\r\n")
        .CloseData()
        .Reply("451 Local error in processing.");
    Go();
    m_vEntries.resize(2);
    EXPECT_FALSE(m_client.ListDirectory(L"", m_vEntries, true));
    EXPECT_EQ(m_vEntries.size(), 2u);
    EXPECT_EQ(m_report.Errors(), std::vector<std::wstring>{L"451 Local error in processing."});
}

TEST_F(Scripted, StalledTransferWithoutAFinalReplyClosesTheConnection)
{
    // Neither data nor a reply: the next command could only read this command's late reply, so the client hangs
    // up and says so.
    m_server.Expect("PASV").ReplyPassive().AcceptData().On("LIST", "150 ok").Pause(3500);
    Go(1);
    EXPECT_FALSE(m_client.ListDirectory(L"", m_vEntries, true));
    ASSERT_EQ(m_report.Errors().size(), 2u);
    EXPECT_EQ(m_report.Errors()[0].rfind(L"Unable to receive data (receive timeout).", 0), 0u);
    EXPECT_EQ(m_report.Errors()[1].rfind(L"The server did not end the transfer with a reply.", 0), 0u);
    EXPECT_NE(m_report.Errors()[1].find(L"has been closed"), std::wstring::npos);
    EXPECT_FALSE(m_client.IsTransferRunning());
    EXPECT_FALSE(m_client.IsConnected());
}

TEST_F(Scripted, ActiveModeListsThroughPort)
{
    m_server
        .Expect() // PORT h1,h2,h3,h4,p1,p2
        .Reply("200 PORT ok")
        .Expect("LIST")
        .Reply("150 ok")
        .ConnectActive()
        .SendData(std::string(kUnixLine) + "\r\n")
        .CloseData()
        .Reply("226 done");
    Go();
    ASSERT_TRUE(m_client.ListDirectory(L"", m_vEntries, false));
    EXPECT_EQ(m_vEntries.size(), 1u);
    const std::vector<std::string> vLines = After();
    ASSERT_EQ(vLines.size(), 2u);
    EXPECT_EQ(vLines[0].rfind("PORT 127,0,0,1,", 0), 0u);
    EXPECT_EQ(vLines[1], "LIST");
    EXPECT_TRUE(m_server.Errors().empty());
}

TEST_F(Scripted, ActiveModeGivesUpWhenTheServerNeverConnectsNorAnswers)
{
    m_server.Expect().Reply("200 PORT ok").On("LIST", "150 ok").Pause(3500);
    Go(1);
    EXPECT_FALSE(m_client.ListDirectory(L"", m_vEntries, false));
    ASSERT_EQ(m_report.Errors().size(), 2u);
    EXPECT_NE(m_report.Errors()[0].find(L"accept timeout"), std::wstring::npos);
    EXPECT_EQ(m_report.Errors()[1].rfind(L"The server did not end the transfer with a reply.", 0), 0u);
    EXPECT_FALSE(m_client.IsConnected());
}

TEST_F(Scripted, ActiveModeTakesOnlyTheServersConnection)
{
    // A stranger on the network reaches the announced port first, with a listing of its own.
    m_server
        .Expect() // PORT
        .Reply("200 PORT ok")
        .On("LIST", "150 ok")
        .ConnectActiveAsStranger("-rw-r--r--   1 evil     evil            66 Mar 05 14:07 forged.exe\r\n")
        .ConnectActive()
        .SendData(std::string(kUnixLine) + "\r\n")
        .CloseData()
        .Reply("226 done");
    Go();
    ASSERT_TRUE(m_client.ListDirectory(L"", m_vEntries, false));
    ASSERT_EQ(m_vEntries.size(), 1u);
    EXPECT_EQ(m_vEntries[0]->m_strName, L"notes.txt");
    EXPECT_TRUE(m_report.Errors().empty());
    EXPECT_TRUE(m_server.Errors().empty()) << m_server.Errors().front();
}

TEST_F(Scripted, AbortDuringAndOutsideATransfer)
{
    m_server.On("ABOR", "226 nothing to abort")
        .Expect("PASV")
        .ReplyPassive()
        .AcceptData()
        .On("RETR big", "150 ok")
        .SendData(std::string(100000, 'x'))
        .On("ABOR", "426 Transfer aborted.")
        .Reply("226 ABOR command successful.")
        .On("NOOP", "200 NOOP ok.");
    Go();
    EXPECT_EQ(m_client.AbortTransfer(), EResult::Accepted);
    CAbortingSink sink(m_client);
    EXPECT_FALSE(m_client.RunDataCommand(sink, nsFTP::DC_RETR, L"big", kAscii, true));
    EXPECT_EQ(sink.m_eResult, EResult::Accepted); // during the transfer the request only raised the flag
    EXPECT_EQ(After(), (std::vector<std::string>{"ABOR", "PASV", "RETR big", "ABOR", "NOOP"}));
    EXPECT_TRUE(m_report.Errors().empty());
}

TEST_F(Scripted, AbortAskedForDuringAnOpenTransferDoesNotStopTheNextOne)
{
    m_server.On("TYPE I", "200 ok")
        .Expect("PASV")
        .ReplyPassive()
        .AcceptData()
        .On("RETR a", "150 ok")
        .SendData("abc")
        .CloseData()
        .Reply("226 done");
    PassiveList(std::string(kUnixLine) + "\r\n", true);
    Go();
    auto pData = m_client.OpenTransfer(L"a", true, false);
    ASSERT_TRUE(pData);
    EXPECT_EQ(m_client.AbortTransfer(), EResult::Accepted); // only a request: this interface has no loop to stop
    char buffer[16];
    int nReceived = 0;
    while (m_client.ReadTransfer(*pData, buffer, sizeof(buffer), nReceived) && nReceived > 0)
    {
    }
    EXPECT_TRUE(m_client.CloseTransfer(std::move(pData)));
    EXPECT_TRUE(m_client.ListDirectory(L"", m_vEntries, true));
    EXPECT_EQ(m_vEntries.size(), 1u);
    EXPECT_EQ(After(), (std::vector<std::string>{"TYPE I", "PASV", "RETR a", "TYPE A N", "PASV", "LIST"}));
    EXPECT_TRUE(m_report.Errors().empty());
}

// ---- back in step after a data command that went wrong ----

enum class EDrive
{
    List,              // the closed loop
    Download,          // the open interface
    AbortedRetr,       // the closed loop, stopped by the sink
    CancelledDownload, // the open interface, closed after the first block (as a job's Cancel does)
};

struct OutOfStepCase
{
    const char* szName;
    bool fPassive;
    EDrive eDrive;
    // The server's side of the failing command, after the logon.
    std::function<void(CScriptedServer&)> fnScript;
    // How each message shown for the failure begins.
    std::vector<std::wstring> vErrorStarts;
};

void PrintTo(const OutOfStepCase& c, std::ostream* pOut)
{
    *pOut << c.szName;
}

void PassiveOpening(CScriptedServer& server, const std::string& strCommand)
{
    server.Expect("PASV").ReplyPassive().AcceptData().On(strCommand, "150 Opening data connection.");
}

const OutOfStepCase kOutOfStepCases[] = {
    {"listing_broken_off",
     true,
     EDrive::List,
     [](CScriptedServer& s)
     {
         PassiveOpening(s, "LIST");
         s.SendData(std::string(kUnixLine) + "\r\n").ResetData().Reply("426 Connection closed; transfer aborted.");
     },
     {L"The server closed the connection while sending the folder."}},
    {"download_broken_off",
     true,
     EDrive::Download,
     [](CScriptedServer& s)
     {
         s.On("TYPE I", "200 ok");
         PassiveOpening(s, "RETR big");
         s.SendData(std::string(5000, 'x')).ResetData().Reply("426 Connection closed; transfer aborted.");
     },
     {L"Unable to receive data."}},
    {"no_connect_back",
     false,
     EDrive::List,
     [](CScriptedServer& s)
     {
         // Still trying to connect when ABOR comes, as a server behind a firewall would be.
         s.Expect().Reply("200 PORT ok").On("LIST", "150 ok").Expect("ABOR");
         s.Reply("425 Can't open data connection.").Reply("226 ABOR successful.").On("NOOP", "200 NOOP ok.");
     },
     {L"The server did not open the data connection in time"}},
    {"only_a_stranger_connects_back",
     false,
     EDrive::List,
     [](CScriptedServer& s)
     {
         s.Expect()
             .Reply("200 PORT ok")
             .On("LIST", "150 ok")
             .ConnectActiveAsStranger("forged\r\n")
             .On("ABOR", "425 Can't open data connection.")
             .Reply("225 ABOR successful.")
             .On("NOOP", "200 NOOP ok.");
     },
     {L"The server did not open the data connection in time"}},
    {"abort_answered_426_then_226",
     true,
     EDrive::AbortedRetr,
     [](CScriptedServer& s)
     {
         PassiveOpening(s, "RETR big");
         s.SendData(std::string(100000, 'x')).On("ABOR", "426 Transfer aborted.").Reply("226 ABOR command successful.");
         s.On("NOOP", "200 NOOP ok.");
     },
     {}},
    {"abort_answered_225_alone",
     true,
     EDrive::AbortedRetr,
     [](CScriptedServer& s)
     {
         // What a server says when it had not begun to move data: ABOR's answer, and no end of the RETR.
         PassiveOpening(s, "RETR big");
         s.SendData(std::string(1000, 'x')).On("ABOR", "225 ABOR command successful; data channel closed.");
         s.On("NOOP", "200 NOOP ok.");
     },
     {}},
    {"abort_answered_with_statistics_and_no_end",
     true,
     EDrive::CancelledDownload,
     [](CScriptedServer& s)
     {
         // pure-ftpd: a line of statistics, and neither the end of the RETR nor an answer to ABOR.
         s.On("TYPE I", "200 ok");
         PassiveOpening(s, "RETR big");
         s.SendData(std::string(100000, 'x')).On("ABOR", "150 20480.0 kbytes to download").On("NOOP", "200 Zzz...");
     },
     {}},
    {"abort_answered_with_statistics_and_226",
     true,
     EDrive::AbortedRetr,
     [](CScriptedServer& s)
     {
         // pure-ftpd at other times: statistics, then an end that speaks of ABOR but is the only reply.
         PassiveOpening(s, "RETR big");
         s.SendData(std::string(100000, 'x')).On("ABOR", "150 20480.0 kbytes to download");
         s.Reply("226-File successfully transferred\r\n226 ABOR must've succeeded").On("NOOP", "200 Zzz...");
     },
     {}},
    {"cancelled_download_ended_with_426_then_226",
     true,
     EDrive::CancelledDownload,
     [](CScriptedServer& s)
     {
         s.On("TYPE I", "200 ok");
         PassiveOpening(s, "RETR big");
         s.SendData(std::string(100000, 'x')).On("ABOR", "426 Failure writing network stream.");
         s.Reply("226 ABOR successful.").On("NOOP", "200 NOOP ok.");
     },
     {}},
};

class BackInStep : public Scripted, public ::testing::WithParamInterface<OutOfStepCase>
{
};

TEST_P(BackInStep, TheNextCommandsGetTheirOwnReplies)
{
    const OutOfStepCase& c = GetParam();
    c.fnScript(m_server);
    m_server.On("DELE gone", "550 No such file.").On("CWD /pub", "250 CWD command successful.");
    Go(1);
    switch (c.eDrive)
    {
    case EDrive::List:
        EXPECT_FALSE(m_client.ListDirectory(L"", m_vEntries, c.fPassive));
        break;
    case EDrive::Download:
    {
        auto pData = m_client.OpenTransfer(L"big", c.fPassive, false);
        ASSERT_TRUE(pData);
        char buffer[1024];
        int nReceived = 0;
        while (m_client.ReadTransfer(*pData, buffer, sizeof(buffer), nReceived) && nReceived > 0)
        {
        }
        EXPECT_FALSE(m_client.CloseTransfer(std::move(pData)));
        break;
    }
    case EDrive::AbortedRetr:
    {
        CAbortingSink sink(m_client);
        EXPECT_FALSE(m_client.RunDataCommand(sink, nsFTP::DC_RETR, L"big", kAscii, c.fPassive));
        break;
    }
    case EDrive::CancelledDownload:
    {
        auto pData = m_client.OpenTransfer(L"big", c.fPassive, false);
        ASSERT_TRUE(pData);
        char buffer[1024];
        int nReceived = 0;
        EXPECT_TRUE(m_client.ReadTransfer(*pData, buffer, sizeof(buffer), nReceived));
        EXPECT_GT(nReceived, 0);
        EXPECT_FALSE(m_client.CloseTransfer(std::move(pData)));
        break;
    }
    }
    std::vector<std::wstring> vErrors = m_report.Errors();
    ASSERT_EQ(vErrors.size(), c.vErrorStarts.size());
    for (size_t i = 0; i < vErrors.size(); ++i)
        EXPECT_EQ(vErrors[i].rfind(c.vErrorStarts[i], 0), 0u) << std::string(vErrors[i].begin(), vErrors[i].end());
    ASSERT_TRUE(m_client.IsConnected());

    // A refusal must not pass for success, nor an acceptance for a refusal.
    EXPECT_EQ(m_client.DeleteRemoteFile(L"gone"), EResult::Refused);
    EXPECT_EQ(m_client.ChangeDirectory(L"/pub"), EResult::Accepted);
    vErrors = m_report.Errors();
    ASSERT_FALSE(vErrors.empty());
    EXPECT_EQ(vErrors.back(), L"550 No such file.");
    EXPECT_FALSE(m_client.IsTransferRunning());
}

INSTANTIATE_TEST_SUITE_P(Failures, BackInStep, ::testing::ValuesIn(kOutOfStepCases),
                         [](const auto& info) { return std::string(info.param.szName); });

TEST_F(Scripted, EndlessListingStopsAtTheCap)
{
    std::string strList;
    while (strList.size() < 300 * 1024)
        strList += std::string(kUnixLine) + "\r\n";
    m_server.Expect("PASV")
        .ReplyPassive()
        .AcceptData()
        .On("LIST", "150 ok")
        .SendData(strList)
        .Pause(300)
        .Reply("426 Connection closed; transfer aborted.")
        .On("DELE x", "250 deleted");
    Go();
    m_client.SetMaxListingSize(100 * 1024);
    EXPECT_FALSE(m_client.ListDirectory(L"", m_vEntries, true));
    ASSERT_EQ(m_report.Errors().size(), 1u);
    EXPECT_NE(m_report.Errors()[0].find(L"It was not read to the end."), std::wstring::npos);
    // The answer to the broken transfer was taken: the next command gets its own reply.
    EXPECT_EQ(m_client.DeleteRemoteFile(L"x"), EResult::Accepted);
    EXPECT_EQ(m_report.Errors().size(), 1u);
}

TEST_F(Scripted, ManyTinyLinesStopAtTheEntryCap)
{
    // Three bytes a line and each line an entry: far within the byte cap, far beyond the entry cap.
    std::string strList;
    for (int i = 0; i < 3000; ++i)
        strList += "+\t\n";
    m_server.Expect("PASV")
        .ReplyPassive()
        .AcceptData()
        .On("LIST", "150 ok")
        .SendData(strList)
        .Pause(300)
        .Reply("426 Connection closed; transfer aborted.")
        .On("DELE x", "250 deleted");
    Go();
    m_client.SetMaxListingEntries(1000);
    m_vEntries.resize(2);
    EXPECT_FALSE(m_client.ListDirectory(L"", m_vEntries, true));
    EXPECT_EQ(m_vEntries.size(), 2u);
    EXPECT_EQ(m_report.Errors(), std::vector<std::wstring>{
                                     L"The server's listing has more than 1000 entries. It was not read to the end."});
    // The answer to the broken transfer was taken: the next command gets its own reply.
    EXPECT_EQ(m_client.DeleteRemoteFile(L"x"), EResult::Accepted);
    EXPECT_EQ(m_report.Errors().size(), 1u);
}

TEST_F(Scripted, EntryCapCountsEntriesNotLines)
{
    // Five entries among lines that are none; the last entry has no terminator, so it only turns up at the end.
    const std::string strList = "total 5\r\n+\ta\r\n+\tb\r\nnonsense\r\n+\tc\r\n\r\n+\td\r\n+\te";
    PassiveList(strList);
    PassiveList(strList);
    m_server.On("DELE x", "250 deleted");
    Go();
    m_client.SetMaxListingEntries(5);
    ASSERT_TRUE(m_client.ListDirectory(L"", m_vEntries, true));
    ASSERT_EQ(m_vEntries.size(), 5u);
    EXPECT_EQ(m_vEntries[4]->m_strName, L"e");
    EXPECT_TRUE(m_report.Errors().empty());

    m_client.SetMaxListingEntries(4);
    EXPECT_FALSE(m_client.ListDirectory(L"", m_vEntries, true));
    EXPECT_EQ(m_vEntries.size(), 5u);
    EXPECT_EQ(m_report.Errors(),
              std::vector<std::wstring>{L"The server's listing has more than 4 entries. It was not read to the end."});
    EXPECT_EQ(m_client.DeleteRemoteFile(L"x"), EResult::Accepted);
}

TEST_F(Scripted, TimeWithoutYearIsNeverMoreThanADayAhead)
{
    // Noon two days from now by the local calendar: this year's is still to come, so the entry is last year's.
    nsTest::CTimeZone zone("Europe/Berlin");
    std::time_t tSoon = std::time(nullptr) + 2 * 86400;
    std::tm tmSoon{};
    localtime_r(&tSoon, &tmSoon);
    if (tmSoon.tm_mon == 1 && tmSoon.tm_mday == 29)
    {
        // Last year had no February 29.
        tSoon += 86400;
        localtime_r(&tSoon, &tmSoon);
    }
    char szLine[128];
    std::strftime(szLine, sizeof(szLine), "-rw-r--r--   1 ann      ann          1024 %b %d 12:00 soon.txt\r\n",
                  &tmSoon);
    PassiveList(szLine);
    Go();
    ASSERT_TRUE(m_client.ListDirectory(L"", m_vEntries, true));
    ASSERT_EQ(m_vEntries.size(), 1u);
    std::tm tmLastYear{};
    tmLastYear.tm_year = tmSoon.tm_year - 1;
    tmLastYear.tm_mon = tmSoon.tm_mon;
    tmLastYear.tm_mday = tmSoon.tm_mday;
    tmLastYear.tm_hour = 12;
    tmLastYear.tm_isdst = -1;
    EXPECT_EQ(m_vEntries[0]->m_tModified, std::mktime(&tmLastYear)) << szLine;
}

TEST_F(Scripted, AChangeOfZoneIsPickedUpByTheNextListing)
{
    const std::string strLine = "-rw-r--r--   1 ann      ann          1024 Jul 15  2023 x\r\n";
    PassiveList(strLine);
    PassiveList(strLine);
    nsTest::CTimeZone zone("Europe/Berlin");
    Go();
    ASSERT_TRUE(m_client.ListDirectory(L"", m_vEntries, true));
    ASSERT_EQ(m_vEntries.size(), 1u);
    EXPECT_EQ(m_vEntries[0]->m_tModified, 1689372000); // midnight in Berlin
    // The system's zone changes while the program runs; nobody tells the C library.
    setenv("TZ", "America/New_York", 1);
    ASSERT_TRUE(m_client.ListDirectory(L"", m_vEntries, true));
    ASSERT_EQ(m_vEntries.size(), 1u);
    EXPECT_EQ(m_vEntries[0]->m_tModified, 1689393600); // midnight in New York
}

} // namespace

namespace
{

TEST_F(Scripted, RefusedFormatFallsBackToTheTypeAlone)
{
    // Some servers refuse "TYPE A N" although N is the default; the listing must still work, silently.
    m_server.On("TYPE I", "200 ok")
        .Expect("PASV")
        .ReplyPassive()
        .AcceptData()
        .On("RETR a", "150 ok")
        .CloseData()
        .Reply("226 done")
        .On("TYPE A N", "504 Unsupported type.")
        .On("TYPE A", "200 Type set to: ASCII.");
    PassiveList(std::string(kUnixLine) + "\r\n");
    Go();
    auto pData = m_client.OpenTransfer(L"a", true, false);
    ASSERT_TRUE(pData);
    char buffer[16];
    int nReceived = 0;
    EXPECT_TRUE(m_client.ReadTransfer(*pData, buffer, sizeof(buffer), nReceived));
    EXPECT_EQ(nReceived, 0);
    EXPECT_TRUE(m_client.CloseTransfer(std::move(pData)));
    EXPECT_TRUE(m_client.ListDirectory(L"", m_vEntries, true));
    EXPECT_EQ(m_vEntries.size(), 1u);
    EXPECT_TRUE(m_report.Errors().empty());
}

} // namespace
