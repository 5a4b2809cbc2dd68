// The commands servers of today offer beyond RFC 959: FEAT and UTF-8 names (RFC 2389, 2640), EPSV (RFC 2428) with
// its fall-back to PASV, machine listings (RFC 3659), and host fields with IPv6 addresses, each tried in turn.

#include "fixtures/PyFtpServer.h"
#include "fixtures/ReportRecorder.h"
#include "fixtures/ScriptedServer.h"
#include "fixtures/TestClient.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

using nsFTP::ECharset;
using nsFTP::EResult;
using nsTest::CReportRecorder;
using nsTest::CScriptedServer;
using nsTest::CTestClient;

namespace
{

const char* const kFeatures = "211-Features:\r\n EPRT\r\n EPSV\r\n MLST type*;size*;modify*;UNIX.mode*;\r\n UTF8\r\n"
                              "211 End";

// Builds logon parameters for a server on the IPv4 loopback. The scripts expect the user and
// password as USER ann and PASS secret. Because m_fExtensions is true, every script that logs on
// with these parameters must answer FEAT after the logon.
nsFTP::CLogonParameters Logon(unsigned short nPort, ECharset eCharset = ECharset::Auto)
{
    nsFTP::CLogonParameters logon;
    logon.m_strHost = L"127.0.0.1";
    logon.m_nPort = nPort;
    logon.m_strUser = L"ann";
    logon.m_strPassword = L"secret";
    logon.m_eCharset = eCharset;
    logon.m_fExtensions = true;
    return logon;
}

// Each row scripts one logon and states what the client must conclude. Worked rows: with UTF8
// announced and Auto, OPTS goes out and both UTF-8 and MLSD are on. Latin-1 sends no OPTS and
// turns UTF-8 off, but MLSD stays. A refused FEAT under Auto sends no OPTS, yet names still go as
// UTF-8. A forced UTF-8 sends OPTS even though FEAT was refused.
TEST(Features, DecideTheCharsetAndTheListingCommand)
{
    struct
    {
        const char* szCase;
        std::string strFeatReply;
        ECharset eCharset;
        bool fListWithList;
        // Whether the client must send OPTS UTF8 ON. The script gains that step only for rows that
        // set this.
        bool fOpts;
        bool fUtf8; // names go as UTF-8: only Latin-1 sites read every byte as its character
        // Whether the client must list with MLSD. Only rows whose FEAT reply announces MLST and
        // that do not ask for LIST set it.
        bool fMlsd;
    } const kCases[] = {
        {"offered, automatic", kFeatures, ECharset::Auto, false, true, true, true},
        {"offered, but the site says Latin-1", kFeatures, ECharset::Latin1, false, false, false, true},
        {"offered, but the site lists with LIST", kFeatures, ECharset::Auto, true, true, true, false},
        {"no FEAT at all", "500 FEAT not understood", ECharset::Auto, false, false, true, false},
        {"FEAT without UTF8", "211-Features:\r\n SIZE\r\n211 End", ECharset::Auto, false, false, true, false},
        {"the site says UTF-8", "502 no", ECharset::Utf8, false, true, true, false},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.szCase);
        CReportRecorder report;
        CScriptedServer server;
        // The script follows the client's order: greeting, USER, PASS, then FEAT before any OPTS
        // and PWD.
        server.Reply("220 hi").On("USER ann", "331 pass").On("PASS secret", "230 in").On("FEAT", c.strFeatReply);
        // A server that always speaks UTF-8 may well refuse to be asked.
        if (c.fOpts) server.On("OPTS UTF8 ON", "501 always on");
        server.On("PWD", "257 \"/\"");
        server.Start();
        CTestClient client;
        nsFTP::CLogonParameters logon = Logon(server.Port(), c.eCharset);
        logon.m_fListWithList = c.fListWithList;
        ASSERT_TRUE(client.LogOn(logon, 5));
        EXPECT_TRUE(server.WaitDone());
        // gtest evaluates the streamed message only when the expectation fails, so Errors()[0] is
        // read only when the vector holds an error.
        EXPECT_TRUE(server.Errors().empty()) << server.Errors()[0];
        EXPECT_EQ(client.IsUtf8(), c.fUtf8);
        EXPECT_EQ(client.UsesMachineListings(), c.fMlsd);
        EXPECT_TRUE(report.Errors().empty()) << "a refused FEAT or OPTS is no error";
    }
}

// On a UTF-8 connection every name goes out and comes back as the server's bytes, also names that are not valid
// UTF-8; the listing uses MLSD over EPSV, and its times are exact UTC.
TEST(Features, Utf8NamesRoundTripByteForByte)
{
    CReportRecorder report;
    CScriptedServer server;
    server.Reply("220 hi").On("USER ann", "331 pass").On("PASS secret", "230 in").On("FEAT", kFeatures);
    server.On("OPTS UTF8 ON", "200 UTF8 set to on").On("PWD", "257 \"/Caf\xC3\xA9\"");
    // The data channel opens with EPSV because kFeatures announces it. The MLSD path is the raw
    // bytes of the PWD reply, and the second entry carries a byte that is not valid UTF-8.
    server.Expect("EPSV")
        .ReplyExtendedPassive()
        .AcceptData()
        .On("MLSD /Caf\xC3\xA9", "150 here")
        .SendData("type=cdir;modify=20240101000000; /Caf\xC3\xA9\r\n"
                  "type=file;size=3;modify=20240131123456.789;UNIX.mode=0640;UNIX.owner=ann; Caf\xE9.txt\r\n"
                  "type=dir;modify=20240131123456; \xC3\xA9t\xC3\xA9\r\n")
        .CloseData()
        .Reply("226 done");
    // The DELE path must carry the stray byte back exactly as it was received, and RNFR sends the
    // directory name as it came from the listing.
    server.On("DELE /Caf\xC3\xA9/Caf\xE9.txt", "250 gone").On("RNFR \xC3\xA9t\xC3\xA9", "350 go on");
    server.On("RNTO \xE2\x82\xAC", "250 renamed");
    server.Start();
    CTestClient client;
    ASSERT_TRUE(client.LogOn(Logon(server.Port()), 5));
    std::wstring strFolder;
    ASSERT_EQ(client.CurrentDirectory(strFolder), EResult::Accepted);
    // The PWD bytes are decoded as UTF-8, so the cached folder is a two-character-shorter wide
    // string than the wire text.
    EXPECT_EQ(strFolder, L"/Caf\u00E9");
    nsFTP::TFileStatusSequence vEntries;
    ASSERT_TRUE(client.ListDirectory(strFolder, vEntries, true));
    ASSERT_EQ(vEntries.size(), 2u) << "the folder itself (cdir) is no entry";
    const nsFTP::CFTPFileStatus& file = *vEntries[0];
    EXPECT_EQ(file.m_strName, L"Caf\uF7E9.txt");
    EXPECT_EQ(nsFTP::ReadableName(file.m_strName.Wide()), L"Caf\u00E9.txt");
    EXPECT_EQ(file.m_nSize, 3);
    // The modify fact 20240131123456.789 loses its fraction and is read as UTC.
    EXPECT_EQ(file.m_tModified, 1706704496); // 2024-01-31 12:34:56 UTC, whatever the local zone
    // UNIX.mode=0640 becomes the text form. The type=file fact gives "-", then 6 gives rw-, 4
    // gives r-- and 0 gives ---.
    EXPECT_EQ(file.m_strAttributes, L"-rw-r-----");
    EXPECT_EQ(file.m_strOwner, L"ann");
    EXPECT_EQ(vEntries[1]->m_strName, L"\u00E9t\u00E9");
    EXPECT_TRUE(vEntries[1]->m_fIsDirectory);

    EXPECT_EQ(client.DeleteRemoteFile(strFolder + L"/" + file.m_strName.Wide()), EResult::Accepted);
    EXPECT_EQ(client.RenameRemote(vEntries[1]->m_strName, L"\u20AC"), EResult::Accepted);
    EXPECT_TRUE(server.WaitDone());
    EXPECT_TRUE(server.Errors().empty()) << server.Errors()[0];
    EXPECT_TRUE(report.Errors().empty());
}

// FEAT is refused, so the listing must use PASV and LIST. An EPSV here would not match the script.
TEST(ExtendedPassive, OnlyServersThatAnnounceItGetIt)
{
    CReportRecorder report;
    CScriptedServer server;
    // USER is answered with 230, so the logon needs no PASS step.
    server.Reply("220 hi").On("USER ann", "230 in").On("FEAT", "500 what?").On("PWD", "257 \"/\"");
    server.Expect("PASV").ReplyPassive().AcceptData().On("LIST", "150 here").CloseData().Reply("226 done");
    server.Start();
    CTestClient client;
    ASSERT_TRUE(client.LogOn(Logon(server.Port()), 5));
    nsFTP::TFileStatusSequence vEntries;
    EXPECT_TRUE(client.ListDirectory(L"", vEntries, true));
    EXPECT_TRUE(server.WaitDone());
    EXPECT_TRUE(server.Errors().empty()) << server.Errors()[0];
}

// FEAT announces EPSV, but after the first 502 both listings must go over PASV.
TEST(ExtendedPassive, RefusedOnceMeansPasvForTheRestOfTheSession)
{
    CReportRecorder report;
    CScriptedServer server;
    server.Reply("220 hi").On("USER ann", "331 pass").On("PASS secret", "230 in");
    server.On("FEAT", "211-Features:\r\n EPSV\r\n211 End").On("PWD", "257 \"/\"");
    for (int i = 0; i < 2; ++i)
    {
        // Only the first round scripts EPSV. In the second round PASV is the next expected
        // command, so a repeated EPSV would break the script.
        if (i == 0) server.On("EPSV", "502 EPSV not implemented");
        server.Expect("PASV").ReplyPassive().AcceptData().On("LIST", "150 here").CloseData().Reply("226 done");
    }
    server.Start();
    CTestClient client;
    ASSERT_TRUE(client.LogOn(Logon(server.Port()), 5));
    nsFTP::TFileStatusSequence vEntries;
    EXPECT_TRUE(client.ListDirectory(L"", vEntries, true));
    EXPECT_TRUE(client.ListDirectory(L"", vEntries, true));
    EXPECT_TRUE(server.WaitDone());
    EXPECT_TRUE(server.Errors().empty()) << server.Errors()[0];
    EXPECT_TRUE(report.Errors().empty());
}

// EPSV answered with a class-3 reply, or with a 229 whose text carries no port, fails the listing
// and reports the reply. There is no fall-back to PASV, because the script has no PASV step.
TEST(ExtendedPassive, RepliesOfOtherClassesAndBadRepliesFailTheCommand)
{
    CReportRecorder report;
    CScriptedServer server;
    server.Reply("220 hi").On("USER ann", "230 in").On("FEAT", "211-Features:\r\n EPSV\r\n211 End");
    // The two EPSV steps are used in order, one for each ListDirectory call below.
    server.On("PWD", "257 \"/\"").On("EPSV", "350 what now").On("EPSV", "229 Entering Extended Passive Mode (1,2,3)");
    server.Start();
    CTestClient client;
    ASSERT_TRUE(client.LogOn(Logon(server.Port()), 5));
    nsFTP::TFileStatusSequence vEntries;
    EXPECT_FALSE(client.ListDirectory(L"", vEntries, true));
    EXPECT_FALSE(client.ListDirectory(L"", vEntries, true));
    EXPECT_TRUE(server.WaitDone());
    EXPECT_EQ(report.Errors(),
              (std::vector<std::wstring>{L"350 what now", L"229 Entering Extended Passive Mode (1,2,3)"}));
}

// Each row is the reply text, whether parsing must succeed, and the port it must yield.
TEST(ExtendedPassive, ReplyParsing)
{
    struct
    {
        const wchar_t* szText;
        bool fOk;
        // The port is checked only for rows that succeed.
        unsigned short nPort;
    } const kCases[] = {
        {L"229 Entering Extended Passive Mode (|||6446|)", true, 6446},
        {L"229 ok (!!!65535!)", true, 65535},
        {L"229 (|||65536|)", false, 0},
        {L"229 (|||0|)", false, 0},
        {L"229 (||6446|)", false, 0},
        {L"229 (|||6446)", false, 0},
        {L"229 (|||6446|", false, 0},
        {L"229 (1116441)", false, 0},
        {L"229 Entering Extended Passive Mode", false, 0},
    };
    for (const auto& c : kCases)
    {
        unsigned short nPort = 0;
        // The second argument receives the parsed port. It is compared only when parsing succeeds.
        EXPECT_EQ(CTestClient::ParseExtendedPassiveReply(c.szText, nPort), c.fOk)
            << std::string(c.szText, c.szText + wcslen(c.szText));
        if (c.fOk)
        {
            EXPECT_EQ(nPort, c.nPort);
        }
    }
}

// Each row is the host field as typed, the name that must remain, and the resulting port. A
// bracketed IPv6 literal loses its brackets, and a port after "]" replaces the default. An empty
// port, one above 65535, or text after "]" leaves the whole field as the name and keeps port 21.
TEST(HostField, BracketsAndPortsAsUsersWriteThem)
{
    struct
    {
        const wchar_t* szHost;
        const wchar_t* szName;
        unsigned short nPort;
    } const kCases[] = {
        {L"ftp.example.org", L"ftp.example.org", 21},
        {L"::1", L"::1", 21},
        {L"[::1]", L"::1", 21},
        {L"[::1]:2121", L"::1", 2121},
        {L"[2001:db8::7]:990", L"2001:db8::7", 990},
        {L"[::1]:", L"[::1]:", 21},
        {L"[::1]:99999", L"[::1]:99999", 21},
        {L"[::1]x", L"[::1]x", 21},
    };
    for (const auto& c : kCases)
    {
        std::wstring strName;
        // The port is preset to 21 because SplitHostAndPort leaves it untouched when the field
        // gives none.
        unsigned short nPort = 21;
        CTestClient::SplitHostAndPort(c.szHost, strName, nPort);
        EXPECT_EQ(strName, c.szName);
        EXPECT_EQ(nPort, c.nPort);
    }
}

// A socket whose resolver names the addresses the test chooses.
class CListedAddressSocket : public nsSocket::CBlockingSocket
{
public:
    // Takes the address list that every resolution will return, in that order.
    explicit CListedAddressSocket(std::vector<nsSocket::CSocketAddress> vAddresses)
        : m_vAddresses(std::move(vAddresses))
    {
    }
    // Ignores both the name and the port, so the client tries exactly the test's addresses.
    std::vector<nsSocket::CSocketAddress> ResolveHost(const std::string&, unsigned short) const override
    {
        return m_vAddresses;
    }

private:
    std::vector<nsSocket::CSocketAddress> m_vAddresses;
};

// The resolver answers the host name with two addresses. Logon must still succeed through the
// second, and the failed first attempt must not be reported.
TEST(HostField, EveryAddressOfANameIsTriedInTurn)
{
    CReportRecorder report;
    nsTest::CPyFtpServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    // First an address where nothing listens (the server's port on another loopback address), then the server.
    auto deadAddress = nsSocket::CSocketAddress::FromNumericHost("127.0.0.3", server.Port());
    auto liveAddress = nsSocket::CSocketAddress::FromNumericHost("127.0.0.1", server.Port());
    ASSERT_TRUE(deadAddress && liveAddress);
    class CClient : public nsFTP::CFTPClient
    {
    public:
        using CFTPClient::CFTPClient;
    } client(std::make_unique<CListedAddressSocket>(std::vector{*deadAddress, *liveAddress}), 5);
    nsFTP::CLogonParameters logon = Logon(server.Port());
    // The .invalid name never resolves through DNS. Here it reaches only the overriding
    // ResolveHost, which ignores it.
    logon.m_strHost = L"ftp.invalid";
    EXPECT_TRUE(client.LogOn(logon, 5));
    EXPECT_TRUE(report.Errors().empty());
}

// Logs on with the three ways of writing ::1 and lists over a passive and an active data channel
// each time.
TEST(HostField, IPv6LiteralsReachTheServerAndCarryData)
{
    if (!nsTest::HasIPv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback address (::1)";
    CReportRecorder report;
    nsTest::CPyFtpOptions options;
    options.strHost = "::1";
    nsTest::CPyFtpServer server;
    ASSERT_TRUE(server.Start(options)) << server.Error();
    server.WriteFile("a.txt", "over IPv6");
    const std::wstring strPort = std::to_wstring(server.Port());
    for (const std::wstring& strHost : {std::wstring(L"::1"), std::wstring(L"[::1]"), L"[::1]:" + strPort})
    {
        CTestClient client;
        // "::1" and "[::1]" take the port from m_nPort. The "[::1]:port" field is given port 1
        // there, so the port written in the host field must win.
        nsFTP::CLogonParameters logon = Logon(strHost.back() == L']' || strHost == L"::1" ? server.Port() : 1);
        logon.m_strHost = strHost;
        logon.m_fExtensions = false; // over IPv6 the extended commands are used all the same
        ASSERT_TRUE(client.LogOn(logon, 5)) << std::string(strHost.begin(), strHost.end());
        // Each logon lists twice, once with fPassive true and once false, and both must show the
        // one file.
        for (bool fPassive : {true, false})
        {
            nsFTP::TFileStatusSequence vEntries;
            ASSERT_TRUE(client.ListDirectory(L"/", vEntries, fPassive));
            ASSERT_EQ(vEntries.size(), 1u);
            EXPECT_EQ(vEntries[0]->m_strName, L"a.txt");
        }
    }
    EXPECT_TRUE(report.Errors().empty());
}

// pyftpdlib offers MLSD and UTF-8: a real listing with exact times, and a name beyond Latin-1 fetched by it.
TEST(Features, RealServerListsWithMlsdInUtf8)
{
    CReportRecorder report;
    nsTest::CPyFtpServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    server.WriteFile("Caf\xC3\xA9 \xE2\x82\xAC.txt", "euro");
    utimbuf times{};
    times.actime = times.modtime = 1706704496; // 2024-01-31 12:34:56 UTC
    // Sets the file's modification time, so MLSD has a known exact UTC value to report.
    ASSERT_EQ(::utime((server.Root() + "/Caf\xC3\xA9 \xE2\x82\xAC.txt").c_str(), &times), 0);
    server.MakeFolder("sub");
    for (bool fListWithList : {false, true})
    {
        SCOPED_TRACE(fListWithList ? "LIST" : "MLSD");
        CTestClient client;
        nsFTP::CLogonParameters logon = Logon(server.Port());
        logon.m_fListWithList = fListWithList;
        ASSERT_TRUE(client.LogOn(logon, 5));
        EXPECT_TRUE(client.IsUtf8());
        EXPECT_EQ(client.UsesMachineListings(), !fListWithList);
        nsFTP::TFileStatusSequence vEntries;
        ASSERT_TRUE(client.ListDirectory(L"/", vEntries, true));
        ASSERT_EQ(vEntries.size(), 2u);
        // The listing order is not fixed, so the file is whichever of the two entries is not the
        // directory.
        const auto& file = vEntries[0]->m_fIsDirectory ? *vEntries[1] : *vEntries[0];
        EXPECT_EQ(file.m_strName, L"Caf\u00E9 \u20AC.txt");
        EXPECT_EQ(file.m_nSize, 4);
        // The exact time and the attributes are checked only for MLSD. LIST is not asked to give
        // exact times.
        if (!fListWithList)
        {
            EXPECT_EQ(file.m_tModified, 1706704496);
            EXPECT_EQ(file.m_strAttributes.Wide().substr(0, 1), L"-");
        }
        // A sink that collects every downloaded byte. It offers nothing to send, since RETR only
        // receives.
        class CSink : public nsFTP::ITransferNotification
        {
        public:
            void DataReceived(const char* p, int n) override { m_str.append(p, static_cast<size_t>(n)); }
            void FillSendBuffer(char*, int, int& nCount) override { nCount = 0; }
            std::string m_str;
        } sink;
        // Fetches the file by the name the listing gave, so a name that did not survive the round
        // trip would fail the download.
        EXPECT_TRUE(client.RunDataCommand(sink, nsFTP::DC_RETR, L"/" + file.m_strName.Wide(),
                                          {nsFTP::CRepresentation::Image, nsFTP::CRepresentation::NonPrint}, true));
        EXPECT_EQ(sink.m_str, "euro");
    }
    EXPECT_TRUE(report.Errors().empty());
}

} // namespace
