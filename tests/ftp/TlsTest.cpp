// FTP over TLS against pyftpdlib and the scripted server: when the client encrypts and when it falls back, which
// certificates it trusts, asks about or refuses, and how a transfer that loses TLS on the way fails.

#include "fixtures/CertificateQuestionRecorder.h"
#include "fixtures/PyFtpServer.h"
#include "fixtures/ReportRecorder.h"
#include "fixtures/ScriptedServer.h"
#include "fixtures/TestCertificate.h"
#include "fixtures/TestClient.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/socket.h>

using nsFTP::ECertificateAnswer;
using nsFTP::EEncryption;
using nsFTP::EResult;
using nsTest::CCertificateQuestionRecorder;
using nsTest::CReportRecorder;
using nsTest::CTestClient;

namespace
{

std::string Narrow(const std::vector<std::wstring>& v)
{
    std::string str;
    for (const auto& s : v)
        for (wchar_t ch : s + L" | ")
            str += ch < 0x80 ? static_cast<char>(ch) : '?';
    return str;
}

// True when any string contains strPart as a substring. An empty vector gives false.
bool Contains(const std::vector<std::wstring>& v, const std::wstring& strPart)
{
    for (const auto& s : v)
        if (s.find(strPart) != std::wstring::npos) return true;
    return false;
}

// Builds logon parameters with the fixed test user and password. The host defaults to localhost,
// the name that the test certificates are checked against.
nsFTP::CLogonParameters Logon(unsigned short nPort, EEncryption eEncryption, const std::wstring& strHost = L"localhost")
{
    nsFTP::CLogonParameters logon;
    logon.m_strHost = strHost;
    logon.m_nPort = nPort;
    logon.m_strUser = L"ann";
    logon.m_strPassword = L"secret";
    logon.m_eEncryption = eEncryption;
    return logon;
}

// A pyftpdlib server over TLS with a certificate made for the test.
class TlsServer : public ::testing::Test
{
protected:
    // Writes a certificate with the given options into the fixture's folder, then starts pyftpdlib
    // with it and requires TLS. fDropTls is passed through to the server options unchanged.
    void Start(const nsTest::CCertificateOptions& certificate, bool fDropTls = false)
    {
        ASSERT_TRUE(m_certificate.Create(m_folder.Path(), "server", certificate)) << m_certificate.Error();
        nsTest::CPyFtpOptions options;
        options.strCertFile = m_certificate.CertFile();
        options.strKeyFile = m_certificate.KeyFile();
        options.fTlsRequired = true;
        options.fDropTls = fDropTls;
        ASSERT_TRUE(m_server.Start(options)) << m_server.Error();
    }

    // Declared first, so it is destroyed last and still records while the client and server are
    // torn down.
    CReportRecorder m_report;
    nsTest::CTempFolder m_folder;
    nsTest::CTestCertificate m_certificate;
    nsTest::CPyFtpServer m_server;
    CTestClient m_client;
};

TEST_F(TlsServer, CertificateOfATrustedAuthorityForTheHostIsNotQuestioned)
{
    Start({});
    // The test's authority is trusted only while this override is alive.
    nsTest::CTrustStoreOverride trust(m_certificate.CaFile());
    // The recorder answers Refuse, so a question would end the logon. The test therefore proves
    // that no question is put.
    CCertificateQuestionRecorder question(ECertificateAnswer::Refuse);
    // The certificate must verify without a question both by name and by address.
    for (const wchar_t* szHost : {L"localhost", L"127.0.0.1"})
    {
        ASSERT_TRUE(m_client.LogOn(Logon(m_server.Port(), EEncryption::Required, szHost), 5))
            << Narrow(m_report.Errors());
        EXPECT_TRUE(m_client.IsEncrypted());
    }
    EXPECT_TRUE(question.Asked().empty());
    EXPECT_TRUE(m_report.Errors().empty()) << Narrow(m_report.Errors());
}

TEST_F(TlsServer, CertificatesThatDoNotVerifyAreQuestionedWithTheirDetails)
{
    // Each case pairs a certificate flaw with a word that the reported problem text must contain.
    struct
    {
        const char* szCase;
        nsTest::CCertificateOptions options;
        const wchar_t* szProblem;
    } const kCases[] = {
        {"self-signed", {"localhost", {"DNS:localhost"}, true, false}, L"self-signed"},
        {"expired", {"localhost", {"DNS:localhost"}, false, true}, L"expired"},
        {"another host", {"ftp.example.org", {"DNS:ftp.example.org"}, false, false}, L"mismatch"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.szCase);
        // Each case gets a fresh folder, certificate and server, so no case sees another's
        // certificate.
        nsTest::CTempFolder folder;
        nsTest::CTestCertificate certificate;
        ASSERT_TRUE(certificate.Create(folder.Path(), "server", c.options)) << certificate.Error();
        nsTest::CTrustStoreOverride trust(certificate.CaFile());
        nsTest::CPyFtpOptions options;
        options.strCertFile = certificate.CertFile();
        options.strKeyFile = certificate.KeyFile();
        nsTest::CPyFtpServer server;
        ASSERT_TRUE(server.Start(options)) << server.Error();
        // AcceptOnce lets the logon go on, but it trusts nothing beyond this session. Hence no
        // newly trusted fingerprint is expected.
        CCertificateQuestionRecorder question(ECertificateAnswer::AcceptOnce);
        CTestClient client;
        ASSERT_TRUE(client.LogOn(Logon(server.Port(), EEncryption::IfAvailable), 5)) << Narrow(m_report.Errors());
        EXPECT_TRUE(client.IsEncrypted());
        EXPECT_TRUE(client.GetNewlyTrustedFingerprint().empty());
        ASSERT_EQ(question.Asked().size(), 1u);
        // Only one question was put, and its details are checked field by field.
        const nsSocket::CCertificateInfo info = question.Asked()[0];
        EXPECT_FALSE(info.m_fVerified);
        EXPECT_NE(info.m_strProblem.find(c.szProblem), std::wstring::npos) << Narrow({info.m_strProblem});
        const std::string strName = c.options.strCommonName;
        // Widening char by char to wchar_t works here because the common names are plain ASCII.
        EXPECT_NE(info.m_strSubject.find(L"CN=" + std::wstring(strName.begin(), strName.end())), std::wstring::npos);
        EXPECT_NE(info.m_strIssuer.find(L"CN="), std::wstring::npos);
        // Two hex digits per byte plus a colon between bytes: 32 × 2 + 31 = 95 characters.
        EXPECT_EQ(info.m_strFingerprint.size(), 32u * 3 - 1);                          // 32 bytes as "AB:" groups
        EXPECT_EQ(info.m_strValidUntil.size(), 23u) << Narrow({info.m_strValidUntil}); // 2025-01-31 12:00:00 UTC
        // The host in the question is the one given at logon, the default localhost.
        EXPECT_EQ(info.m_strHost, L"localhost");
        // Data connections are protected too: a listing works, with the same certificate.
        nsFTP::TFileStatusSequence vEntries;
        // The listing runs over a data connection and must succeed under the certificate already
        // accepted.
        EXPECT_TRUE(client.ListDirectory(L"/", vEntries, true)) << Narrow(m_report.Errors());
    }
    // The fixture's recorder is shared by all the cases and must hold no error at the end.
    EXPECT_TRUE(m_report.Errors().empty()) << Narrow(m_report.Errors());
}

TEST_F(TlsServer, AnswersDecideAndARememberedFingerprintIsTheOnlyOneAccepted)
{
    // A self-signed certificate with no trust override, so every logon below meets a certificate
    // that does not verify.
    Start({"localhost", {"DNS:localhost"}, true, false});
    std::wstring strFingerprint;
    {
        CCertificateQuestionRecorder question(ECertificateAnswer::Refuse);
        EXPECT_FALSE(m_client.LogOn(Logon(m_server.Port(), EEncryption::IfAvailable), 5));
        EXPECT_FALSE(m_client.IsConnected()); // never on in plain text
        EXPECT_TRUE(m_report.Errors().empty()) << "the user's own choice needs no message";
    }
    {
        CCertificateQuestionRecorder question(ECertificateAnswer::AlwaysTrust);
        // AlwaysTrust accepts the certificate, and afterwards the client offers its fingerprint to
        // be remembered.
        ASSERT_TRUE(m_client.LogOn(Logon(m_server.Port(), EEncryption::IfAvailable), 5));
        ASSERT_EQ(question.Asked().size(), 1u);
        strFingerprint = m_client.GetNewlyTrustedFingerprint();
        // The fingerprint handed back is the one shown in the question, in the same
        // colon-separated form.
        EXPECT_EQ(strFingerprint, question.Asked()[0].m_strFingerprint);
    }
    {
        // Remembered (written in lower case without separators, as a user might paste it): no question.
        CCertificateQuestionRecorder question(ECertificateAnswer::Refuse);
        nsFTP::CLogonParameters logon = Logon(m_server.Port(), EEncryption::IfAvailable);
        // Drops the colons and lowercases the rest, so "AB:CD" becomes "abcd". The logon must
        // still match it, so the comparison ignores case and separators.
        for (wchar_t ch : strFingerprint)
            if (ch != L':') logon.m_strTrustedFingerprint += static_cast<wchar_t>(std::towlower(ch));
        ASSERT_TRUE(m_client.LogOn(logon, 5)) << Narrow(m_report.Errors());
        EXPECT_TRUE(question.Asked().empty());
        // A fingerprint that was already remembered is not offered again.
        EXPECT_TRUE(m_client.GetNewlyTrustedFingerprint().empty());
    }
    {
        // Another remembered fingerprint: the certificate has changed. Refused with a warning, never asked.
        CCertificateQuestionRecorder question(ECertificateAnswer::AlwaysTrust);
        nsFTP::CLogonParameters logon = Logon(m_server.Port(), EEncryption::IfAvailable);
        logon.m_strTrustedFingerprint = std::wstring(strFingerprint.size(), L'0');
        EXPECT_FALSE(m_client.LogOn(logon, 5));
        EXPECT_FALSE(m_client.IsConnected());
        // A remembered fingerprint that does not match is refused without asking, even though this
        // recorder would answer AlwaysTrust.
        EXPECT_TRUE(question.Asked().empty());
        ASSERT_EQ(m_report.Errors().size(), 1u);
        EXPECT_NE(m_report.Errors()[0].find(L"certificate has changed"), std::wstring::npos);
        // The warning carries the server's actual fingerprint in its colon-separated form.
        EXPECT_NE(m_report.Errors()[0].find(strFingerprint), std::wstring::npos);
    }
    {
        // Nobody to ask: refused, saying why.
        m_report.Clear();
        // No question recorder is alive here, so the unverified certificate cannot be put to
        // anyone.
        EXPECT_FALSE(m_client.LogOn(Logon(m_server.Port(), EEncryption::IfAvailable), 5));
        ASSERT_EQ(m_report.Errors().size(), 1u);
        EXPECT_NE(m_report.Errors()[0].find(L"self-signed"), std::wstring::npos) << Narrow(m_report.Errors());
    }
}

TEST_F(TlsServer, TransferThatLosesTlsOnTheWayFailsAndSaysSo)
{
    // The second argument turns on fDropTls in the server options.
    Start({}, true);
    nsTest::CTrustStoreOverride trust(m_certificate.CaFile());
    ASSERT_TRUE(m_client.LogOn(Logon(m_server.Port(), EEncryption::Required), 5)) << Narrow(m_report.Errors());
    // The 64 KiB download needs at least 64 reads of the 1 KiB buffer, far below the loop's cap of
    // 1000.
    m_server.WriteFile("drop-tls.bin", std::string(64 * 1024, 'x'));
    m_server.WriteFile("whole.bin", "whole");

    // The open interface, as the download job uses it: the cut shows as a failed read, although the server
    // reports success.
    auto pData = m_client.OpenTransfer(L"/drop-tls.bin", true, false);
    ASSERT_TRUE(pData) << Narrow(m_report.Errors());
    char buffer[1024];
    int nReceived = 0;
    bool fRead = true;
    // Reads until one fails or a read succeeds with 0 bytes, which is how a normal end shows. The
    // cap of 1000 keeps the loop from running without end.
    for (int i = 0; i < 1000 && fRead; ++i)
    {
        fRead = m_client.ReadTransfer(*pData, buffer, sizeof(buffer), nReceived);
        if (fRead && nReceived == 0) break;
    }
    EXPECT_FALSE(fRead) << "a cut-off download must not end like a complete one";
    // Closing takes ownership of the transfer and must also report failure.
    EXPECT_FALSE(m_client.CloseTransfer(std::move(pData)));
    ASSERT_FALSE(m_report.Errors().empty());
    EXPECT_TRUE(Contains(m_report.Errors(), L"without ending TLS")) << Narrow(m_report.Errors());

    // The closed loop likewise; and the connection is still in step afterwards.
    m_report.Clear();
    // The sink discards every received byte and never has anything to send (nCount 0).
    class CSink : public nsFTP::ITransferNotification
    {
    public:
        void DataReceived(const char*, int) override {}
        void FillSendBuffer(char*, int, int& nCount) override { nCount = 0; }
    } sink;
    const nsFTP::CRepresentation kImage{nsFTP::CRepresentation::Image, nsFTP::CRepresentation::NonPrint};
    // The same cut-off file, fetched by the command that runs the whole transfer itself, must fail
    // with the same message.
    EXPECT_FALSE(m_client.RunDataCommand(sink, nsFTP::DC_RETR, L"/drop-tls.bin", kImage, true));
    EXPECT_TRUE(Contains(m_report.Errors(), L"without ending TLS")) << Narrow(m_report.Errors());
    ASSERT_TRUE(m_client.IsConnected());
    m_report.Clear();
    // A complete file then downloads, and a refused delete yields exactly one error starting with
    // "550 ". This shows replies are still matched to their own commands.
    EXPECT_TRUE(m_client.RunDataCommand(sink, nsFTP::DC_RETR, L"/whole.bin", kImage, true));
    EXPECT_EQ(m_client.DeleteRemoteFile(L"/missing.txt"), EResult::Refused);
    ASSERT_EQ(m_report.Errors().size(), 1u);
    EXPECT_EQ(m_report.Errors()[0].substr(0, 4), L"550 ");
}

// The server is started without options, so it offers no TLS.
TEST(TlsFallback, PlainServerIsUsedInPlainTextOnlyWhenTheSiteAllowsIt)
{
    CReportRecorder report;
    nsTest::CPyFtpServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    CTestClient client;
    ASSERT_TRUE(client.LogOn(Logon(server.Port(), EEncryption::IfAvailable), 5)) << Narrow(report.Errors());
    EXPECT_FALSE(client.IsEncrypted());
    // Falling back is announced as a reply, not as an error.
    EXPECT_TRUE(Contains(report.Replies(), L"not encrypted"));
    EXPECT_TRUE(report.Errors().empty());
    nsFTP::TFileStatusSequence vEntries;
    EXPECT_TRUE(client.ListDirectory(L"/", vEntries, true));

    report.Clear();
    // The same server with encryption required must fail, with a single error that says why.
    EXPECT_FALSE(client.LogOn(Logon(server.Port(), EEncryption::Required), 5));
    ASSERT_EQ(report.Errors().size(), 1u);
    EXPECT_NE(report.Errors()[0].find(L"requires FTP over TLS"), std::wstring::npos) << Narrow(report.Errors());
}

// The exact exchange when AUTH is refused: any answer but 234 means "no TLS here" for a site that allows plain
// FTP, unless the site has spoken TLS before; then no password goes out in plain text.
TEST(TlsFallback, RefusedAuthLeadsOnInPlainTextOnlyForASiteThatNeverSpokeTls)
{
    // Each case gives the server's answer to AUTH, the site's encryption setting, whether the site
    // spoke TLS before, a remembered fingerprint, and whether the logon should succeed.
    struct
    {
        const char* szReply;
        EEncryption eEncryption;
        bool fSpokeTls;
        const wchar_t* szTrusted;
        bool fLogsOn;
    } const kCases[] = {
        {"500 AUTH not understood", EEncryption::IfAvailable, false, L"", true},
        {"502 Not implemented", EEncryption::IfAvailable, false, L"", true},
        {"504 Unknown security mechanism", EEncryption::IfAvailable, false, L"", true},
        {"534 Request denied for policy reasons", EEncryption::IfAvailable, false, L"", true},
        {"530 Please login with USER and PASS.", EEncryption::IfAvailable, false, L"", true}, // vsftpd without TLS
        {"431 Unable to accept security mechanism", EEncryption::IfAvailable, false, L"", true},
        {"502 Not implemented", EEncryption::Required, false, L"", false},
        {"502 Not implemented", EEncryption::IfAvailable, true, L"", false},
        {"530 Please login with USER and PASS.", EEncryption::IfAvailable, false, L"AB:CD", false},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(std::string(c.szReply) + (c.fSpokeTls ? ", spoke TLS" : "") + (*c.szTrusted ? ", trusted" : ""));
        CReportRecorder report;
        nsTest::CScriptedServer server;
        // The script answers AUTH TLS with the case's reply. Any other command it does not expect
        // shows up in server.Errors().
        server.Reply("220 hi").On("AUTH TLS", c.szReply);
        // The logon replies are scripted only for cases that should log on.
        if (c.fLogsOn) server.On("USER ann", "331 pass").On("PASS secret", "230 in").On("PWD", "257 \"/\"");
        server.Start();
        CTestClient client;
        nsFTP::CLogonParameters logon = Logon(server.Port(), c.eEncryption, L"127.0.0.1");
        logon.m_fSpokeTls = c.fSpokeTls;
        // A remembered fingerprint stops the fallback just as an earlier TLS session does.
        logon.m_strTrustedFingerprint = c.szTrusted;
        EXPECT_EQ(client.LogOn(logon, 5), c.fLogsOn);
        // The script must reach its end before the received lines are checked.
        EXPECT_TRUE(server.WaitDone());
        EXPECT_TRUE(server.Errors().empty()) << server.Errors()[0];
        if (!c.fLogsOn)
        {
            // Nothing after AUTH but perhaps QUIT, above all no password.
            for (const std::string& strLine : server.Received())
                EXPECT_TRUE(strLine == "AUTH TLS" || strLine == "QUIT") << strLine;
            ASSERT_EQ(report.Errors().size(), 1u);
            // The Required case ends with a different message, so only the fallback cases check
            // the wording.
            if (c.eEncryption == EEncryption::IfAvailable)
            {
                EXPECT_NE(report.Errors()[0].find(L"has used it before"), std::wstring::npos);
                EXPECT_NE(report.Errors()[0].find(L"Only use plain FTP (insecure)"), std::wstring::npos);
                EXPECT_FALSE(client.IsConnected());
            }
        }
        else
            EXPECT_TRUE(Contains(report.Replies(), L"not encrypted"));
    }
}

TEST(TlsFallback, FailedHandshakeEndsTheLogonWithoutAWordInPlainText)
{
    // Each case gives what the server does after agreeing to TLS, and a text the reported error
    // must contain.
    struct
    {
        const char* szCase;
        std::function<void(nsTest::CScriptedServer&)> fnAfterGoAhead;
        const wchar_t* szSays;
    } const kCases[] = {
        // Agrees to TLS, then answers the handshake with plain text, as a broken or meddling box would.
        {"plain text", [](nsTest::CScriptedServer& s) { s.Pause(100).Send("220 this is not TLS\r\n").Pause(500); },
         L"TLS handshake"},
        // Or hangs up: a handshake that failed, not a transfer cut short.
        {"hang-up",
         [](nsTest::CScriptedServer& s)
         {
             // The hello read first, so that the close is an orderly end of the connection, not a reset.
             s.Pause(100).Do(
                 [](nsTest::CScriptedServer& server)
                 {
                     char buffer[4096];
                     // A non-blocking read drains whatever hello has arrived; its result is
                     // ignored.
                     static_cast<void>(::recv(server.ControlFd(), buffer, sizeof(buffer), MSG_DONTWAIT));
                 });
             s.Close();
         },
         L"The TLS handshake with the server failed: the server closed the connection."},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.szCase);
        CReportRecorder report;
        nsTest::CScriptedServer server;
        server.Reply("220 hi").On("AUTH TLS", "234 go ahead");
        // Appends the case's behaviour after the server's 234 go-ahead.
        c.fnAfterGoAhead(server);
        server.Start();
        CTestClient client;
        // A failed handshake ends the logon even when the site only asks for TLS if available.
        EXPECT_FALSE(client.LogOn(Logon(server.Port(), EEncryption::IfAvailable, L"127.0.0.1"), 5));
        EXPECT_FALSE(client.IsConnected());
        EXPECT_TRUE(server.WaitDone());
        // What follows AUTH is our side of the handshake, never a command.
        const std::vector<std::string> vReceived = server.Received();
        ASSERT_FALSE(vReceived.empty());
        EXPECT_EQ(vReceived[0], "AUTH TLS");
        // Every later line is handshake bytes, none of them a USER command.
        for (size_t i = 1; i < vReceived.size(); ++i)
            EXPECT_EQ(vReceived[i].find("USER"), std::string::npos);
        EXPECT_TRUE(Contains(report.Errors(), c.szSays)) << Narrow(report.Errors());
        // A failed handshake must not be reported as an incomplete transfer.
        EXPECT_FALSE(Contains(report.Errors(), L"incomplete")) << Narrow(report.Errors());
    }
}

} // namespace
