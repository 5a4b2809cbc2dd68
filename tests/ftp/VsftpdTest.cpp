// Against vsftpd with TLS required for logons and data and its default rule that every data connection must
// resume the control connection's TLS session (require_ssl_reuse=YES).

#include "fixtures/PyFtpServer.h"
#include "fixtures/ReportRecorder.h"
#include "fixtures/TestCertificate.h"
#include "fixtures/TestClient.h"
#include "fixtures/VsftpdServer.h"

#include <gtest/gtest.h>

#include <random>

using nsFTP::EResult;
using nsTest::CReportRecorder;
using nsTest::CTestClient;

namespace
{

// Returns nSize pseudo-random bytes from an mt19937 seeded with nSeed, keeping the low eight bits
// of each draw, so the same seed always gives the same bytes and any byte value, zero included,
// can occur.
std::string Contents(size_t nSize, unsigned nSeed)
{
    std::string str(nSize, '\0');
    std::mt19937 rng(nSeed);
    for (char& ch : str)
        ch = static_cast<char>(rng() & 0xFF);
    return str;
}

// Joins the messages for failure output, each followed by " | "; every wide character is narrowed
// on its own, so only ASCII text reads back as it was.
std::string Narrow(const std::vector<std::wstring>& v)
{
    std::string str;
    for (const auto& s : v)
        str += std::string(s.begin(), s.end()) + " | ";
    return str;
}

// Each test runs once per loopback host literal given to INSTANTIATE_TEST_SUITE_P below.
class Vsftpd : public ::testing::TestWithParam<const char*>
{
protected:
    // The certificate has to exist before the trust override and the server start, as both read
    // its files; a missing ::1 or a vsftpd that will not start skips the test rather than failing
    // it.
    void SetUp() override
    {
        const std::string strHost = GetParam();
        if (strHost == "::1" && !nsTest::HasIPv6Loopback())
            GTEST_SKIP() << "this machine has no IPv6 loopback address (::1)";
        ASSERT_TRUE(m_certificate.Create(m_folder.Path(), "vsftpd")) << m_certificate.Error();
        m_pTrust = std::make_unique<nsTest::CTrustStoreOverride>(m_certificate.CaFile());
        if (!m_server.Start(m_certificate.CertFile(), m_certificate.KeyFile(), strHost))
            GTEST_SKIP() << "vsftpd cannot run here: " << m_server.Error();
        m_logon.m_strHost = std::wstring(strHost.begin(), strHost.end());
        m_logon.m_nPort = m_server.Port();
        m_logon.m_strUser = L"anonymous";
        m_logon.m_strPassword = L"anonymous@user.net";
        m_logon.m_fExtensions = true;
    }

    // Reads until ReadTransfer fails or yields zero bytes, checking first that the data channel is
    // under TLS and resumed the control connection's session, as require_ssl_reuse demands.
    std::string Download(const std::wstring& strPath, bool fPassive)
    {
        auto pData = m_client.OpenTransfer(strPath, fPassive, false);
        EXPECT_TRUE(pData) << Narrow(m_report.Errors()) << m_server.Log();
        if (!pData) return {};
        EXPECT_TRUE(pData->IsTlsActive());
        EXPECT_TRUE(pData->IsTlsSessionReused());
        std::string strData;
        char buffer[1024];
        int nReceived = 0;
        while (m_client.ReadTransfer(*pData, buffer, sizeof(buffer), nReceived) && nReceived > 0)
            strData.append(buffer, static_cast<size_t>(nReceived));
        EXPECT_TRUE(m_client.CloseTransfer(std::move(pData))) << Narrow(m_report.Errors());
        return strData;
    }

    void Upload(const std::wstring& strPath, const std::string& strData, bool fPassive)
    {
        // The transfer is opened as in Download, except that the third argument is true here.
        auto pData = m_client.OpenTransfer(strPath, fPassive, true);
        ASSERT_TRUE(pData) << Narrow(m_report.Errors()) << m_server.Log();
        // Sends in 1024-byte blocks, the last one shorter: 2 MiB + 11 bytes goes as 2048 full
        // blocks and one of 11. Empty data skips the loop, so only the open and close happen.
        for (size_t nPos = 0; nPos < strData.size(); nPos += 1024)
        {
            const int nBlock = static_cast<int>(std::min<size_t>(1024, strData.size() - nPos));
            int nSent = 0;
            ASSERT_TRUE(m_client.WriteTransfer(*pData, strData.data() + nPos, nBlock, nSent));
        }
        EXPECT_TRUE(m_client.CloseTransfer(std::move(pData))) << Narrow(m_report.Errors());
    }

    // Members are destroyed in reverse order, so the client goes before the server, and the server
    // before the certificate and its folder.
    CReportRecorder m_report;
    nsTest::CTempFolder m_folder;
    nsTest::CTestCertificate m_certificate;
    std::unique_ptr<nsTest::CTrustStoreOverride> m_pTrust;
    nsTest::CVsftpdServer m_server;
    CTestClient m_client;
    nsFTP::CLogonParameters m_logon;
};

TEST_P(Vsftpd, RefusesPlainTextAndServesTls)
{
    m_logon.m_eEncryption = nsFTP::EEncryption::Plain;
    EXPECT_FALSE(m_client.LogOn(m_logon, 5));
    ASSERT_FALSE(m_report.Errors().empty());
    EXPECT_NE(m_report.Errors().back().find(L"must use encryption"), std::wstring::npos) << Narrow(m_report.Errors());

    // vsftpd hangs up after that refusal; start afresh rather than hear about it from the next logon's QUIT.
    m_client.CloseControl();
    // Clearing here leaves only the second logon's errors for the check below.
    m_report.Clear();
    m_logon.m_eEncryption = nsFTP::EEncryption::IfAvailable;
    ASSERT_TRUE(m_client.LogOn(m_logon, 5)) << Narrow(m_report.Errors()) << m_server.Log();
    EXPECT_TRUE(m_client.IsEncrypted());
    EXPECT_TRUE(m_report.Errors().empty()) << Narrow(m_report.Errors());
    bool fToldEncrypted = false;
    // find() returning 0 means the reply starts with that text.
    for (const auto& str : m_report.Replies())
        fToldEncrypted |= str.find(L"The connection is encrypted (TLSv1.3") == 0;
    EXPECT_TRUE(fToldEncrypted) << Narrow(m_report.Replies());
}

TEST_P(Vsftpd, TransfersResumeTheControlSessionInBothModes)
{
    m_logon.m_eEncryption = nsFTP::EEncryption::Required;
    ASSERT_TRUE(m_client.LogOn(m_logon, 5)) << Narrow(m_report.Errors()) << m_server.Log();
    // The 11 extra bytes leave a partial last block on upload, and the fixed seed makes any
    // failure repeatable.
    const std::string strBig = Contents(2 * 1024 * 1024 + 11, 7);
    m_server.WriteFile("big.bin", strBig);
    // Both modes share one logon, so each later data connection has to resume the same control
    // session.
    for (bool fPassive : {true, false})
    {
        SCOPED_TRACE(fPassive ? "passive" : "active");
        // Several data connections in a row: each must resume, also after the first has used a ticket.
        EXPECT_EQ(Download(L"/big.bin", fPassive), strBig);
        const std::wstring strName = fPassive ? L"/upload/p.bin" : L"/upload/a.bin";
        Upload(strName, strBig, fPassive);
        EXPECT_EQ(m_server.ReadFile(fPassive ? "upload/p.bin" : "upload/a.bin"), strBig);
        Upload(L"/upload/empty.bin", "", fPassive);
        nsFTP::TFileStatusSequence vEntries;
        ASSERT_TRUE(m_client.ListDirectory(L"/upload", vEntries, fPassive)) << Narrow(m_report.Errors());
        // At least the file just uploaded and empty.bin; the second pass also sees the first
        // pass's files.
        EXPECT_GE(vEntries.size(), 2u);
    }
    EXPECT_TRUE(m_report.Errors().empty()) << Narrow(m_report.Errors());
    EXPECT_EQ(m_client.LogOff(), EResult::Accepted);
}

// The name generator gives the instances IPv4 and IPv6 suffixes instead of the raw address.
INSTANTIATE_TEST_SUITE_P(Hosts, Vsftpd, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto& info)
                         { return std::string(info.param == std::string("::1") ? "IPv6" : "IPv4"); });

} // namespace
