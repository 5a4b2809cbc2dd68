// Listings, downloads and uploads against a real server (pyftpdlib), in passive and active mode, through the
// closed loop and through the open transfer interface, compared byte for byte: in plain text over IPv4, over
// TLS (data connections too), and over IPv6 (EPSV and EPRT).

#include "fixtures/PyFtpServer.h"
#include "fixtures/ReportRecorder.h"
#include "fixtures/TestCertificate.h"
#include "fixtures/TestClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using nsFTP::EResult;
using nsTest::CPyFtpServer;
using nsTest::CReportRecorder;
using nsTest::CTestClient;

namespace
{

const nsFTP::CRepresentation kImage{nsFTP::CRepresentation::Image, nsFTP::CRepresentation::NonPrint};

// Collects every block the closed loop delivers into m_strData, in arrival order. It offers
// nothing to send, because FillSendBuffer always reports 0 bytes, so it serves downloads only.
class CMemorySink : public nsFTP::ITransferNotification
{
public:
    void DataReceived(const char* pBuffer, int nCount) override
    {
        m_strData.append(pBuffer, static_cast<size_t>(nCount));
    }
    void FillSendBuffer(char*, int, int& nCount) override { nCount = 0; }
    std::string m_strData;
};

// Hands out strData in pieces of at most nCapacity bytes, then 0 once m_nPos reaches the end. For
// example, 2500 bytes with a capacity of 1024 go out as 1024, 1024, 452, then 0. It keeps a
// reference, so the string must outlive the source.
class CMemorySource : public nsFTP::ITransferNotification
{
public:
    explicit CMemorySource(const std::string& strData) : m_strData(strData) {}
    void DataReceived(const char*, int) override {}
    void FillSendBuffer(char* pBuffer, int nCapacity, int& nCount) override
    {
        // m_nPos never passes size(), so the subtraction cannot wrap. When the data is exhausted,
        // the count is 0.
        nCount = static_cast<int>(std::min<size_t>(static_cast<size_t>(nCapacity), m_strData.size() - m_nPos));
        std::copy_n(m_strData.data() + m_nPos, nCount, pBuffer);
        m_nPos += static_cast<size_t>(nCount);
    }

private:
    const std::string& m_strData;
    size_t m_nPos = 0;
};

// Fills the string with the low byte of each mt19937 output. The same size and seed always give
// the same bytes, so an upload and its check agree without storing a copy.
std::string Contents(size_t nSize, unsigned nSeed)
{
    std::string str(nSize, '\0');
    std::mt19937 rng(nSeed);
    for (char& ch : str)
        ch = static_cast<char>(rng() & 0xFF);
    return str;
}

// Builds 768 bytes: every value from 0 to 255 in order, three times over. This includes NUL, CR
// and LF.
std::string AllByteValues()
{
    std::string str;
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 256; ++i)
            str += static_cast<char>(i);
    return str;
}

enum class EServer
{
    Plain,
    Tls,
    IPv6,
};

// One parameter set. AllModes combines the three servers, passive and active, and the closed loop
// and the open interface.
struct Mode
{
    bool fPassive;
    bool fOpenInterface;
    EServer eServer;
};

class RealTransfer : public ::testing::TestWithParam<Mode>
{
protected:
    // Starts pyftpdlib for user ann. The TLS variant writes its certificate files before the
    // server starts, because the options name them. The final check ties the encryption to the
    // variant: encrypted for TLS, plain otherwise.
    void SetUp() override
    {
        nsTest::CPyFtpOptions options;
        nsFTP::CLogonParameters logon;
        logon.m_strHost = L"127.0.0.1";
        logon.m_strUser = L"ann";
        logon.m_strPassword = L"secret";
        if (GetParam().eServer == EServer::Tls)
        {
            // m_pTrust is a fixture member, so the override built from the certificate's CA file
            // lasts for the whole test.
            ASSERT_TRUE(m_certificate.Create(m_folder.Path(), "server")) << m_certificate.Error();
            m_pTrust = std::make_unique<nsTest::CTrustStoreOverride>(m_certificate.CaFile());
            options.strCertFile = m_certificate.CertFile();
            options.strKeyFile = m_certificate.KeyFile();
            options.fTlsRequired = true;
            logon.m_eEncryption = nsFTP::EEncryption::Required;
        }
        if (GetParam().eServer == EServer::IPv6)
        {
            // Skipping in SetUp means the test body does not run.
            if (!nsTest::HasIPv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback address (::1)";
            options.strHost = "::1";
            logon.m_strHost = L"::1";
        }
        ASSERT_TRUE(m_server.Start(options)) << m_server.Error();
        logon.m_nPort = m_server.Port();
        ASSERT_TRUE(m_client.LogOn(logon, 5));
        ASSERT_EQ(m_client.IsEncrypted(), GetParam().eServer == EServer::Tls);
    }

    // The closed loop fills a CMemorySink through RETR. The open interface reads 1024-byte blocks
    // until ReadTransfer fails or returns 0, then closes. A failed open gives an empty string,
    // which the caller's comparison then rejects.
    std::string Download(const std::wstring& strPath)
    {
        if (!GetParam().fOpenInterface)
        {
            CMemorySink sink;
            EXPECT_TRUE(m_client.RunDataCommand(sink, nsFTP::DC_RETR, strPath, kImage, GetParam().fPassive));
            return sink.m_strData;
        }
        auto pData = m_client.OpenTransfer(strPath, GetParam().fPassive, false);
        EXPECT_TRUE(pData);
        if (!pData) return {};
        std::string strData;
        char buffer[1024];
        int nReceived = 0;
        // The loop stops on the end of the data (0 bytes) as well as on a failed read.
        while (m_client.ReadTransfer(*pData, buffer, sizeof(buffer), nReceived) && nReceived > 0)
            strData.append(buffer, static_cast<size_t>(nReceived));
        EXPECT_TRUE(m_client.CloseTransfer(std::move(pData)));
        return strData;
    }

    // The open interface writes 1024-byte blocks, so 1025 bytes go out as 1024, then 1. Empty data
    // makes no WriteTransfer call at all: the transfer is opened and closed, which leaves an empty
    // file.
    void Upload(const std::wstring& strPath, const std::string& strData)
    {
        if (!GetParam().fOpenInterface)
        {
            CMemorySource source(strData);
            EXPECT_TRUE(m_client.RunDataCommand(source, nsFTP::DC_STOR, strPath, kImage, GetParam().fPassive));
            return;
        }
        auto pData = m_client.OpenTransfer(strPath, GetParam().fPassive, true);
        // ASSERT_TRUE in a void helper returns from Upload only; the test goes on.
        ASSERT_TRUE(pData);
        for (size_t nPos = 0; nPos < strData.size(); nPos += 1024)
        {
            const int nBlock = static_cast<int>(std::min<size_t>(1024, strData.size() - nPos));
            int nSent = 0;
            ASSERT_TRUE(m_client.WriteTransfer(*pData, strData.data() + nPos, nBlock, nSent));
            EXPECT_EQ(nSent, nBlock);
        }
        EXPECT_TRUE(m_client.CloseTransfer(std::move(pData)));
    }

    // Members are destroyed in reverse order: the client first, then the server, trust override,
    // certificate and folder. m_report is constructed first, so it records from the logon on.
    CReportRecorder m_report;
    nsTest::CTempFolder m_folder;
    nsTest::CTestCertificate m_certificate;
    std::unique_ptr<nsTest::CTrustStoreOverride> m_pTrust;
    CPyFtpServer m_server;
    CTestClient m_client;
};

// The sizes sit on either side of the helpers' 1024-byte blocks and of the boundaries named below.
// Each size goes up through Upload and is read back from the server's disk, then is written on the
// server and brought down through Download.
TEST_P(RealTransfer, FilesOfEverySizeArriveIntact)
{
    const std::vector<std::string> vContents = {"", "x", Contents(1023, 1), Contents(1024, 2), Contents(1025, 3),
                                                // TLS uploads go out in records of 16 KiB: either side of one.
                                                Contents(16384, 5), Contents(16385, 6), AllByteValues(),
                                                // Plain data connections read ahead and gather 256 KiB at a time.
                                                Contents(256 * 1024, 7), Contents(256 * 1024 + 1, 8),
                                                Contents(3 * 1024 * 1024 + 7, 4)};
    for (size_t i = 0; i < vContents.size(); ++i)
    {
        // Each case gets its own name, so a leftover file cannot pass for a later case. The names
        // are ASCII, so the char-by-char widening is exact.
        const std::string strName = "up" + std::to_string(i) + ".bin";
        Upload(L"/" + std::wstring(strName.begin(), strName.end()), vContents[i]);
        EXPECT_EQ(m_server.ReadFile(strName), vContents[i]) << "upload of " << vContents[i].size() << " bytes";

        const std::string strDown = "down" + std::to_string(i) + ".bin";
        m_server.WriteFile(strDown, vContents[i]);
        EXPECT_EQ(Download(L"/" + std::wstring(strDown.begin(), strDown.end())), vContents[i])
            << "download of " << vContents[i].size() << " bytes";
    }
    EXPECT_TRUE(m_report.Errors().empty());
    // After every transfer has closed, none may still be marked running.
    EXPECT_FALSE(m_client.IsTransferRunning());
}

TEST_P(RealTransfer, ListsAFolder)
{
    m_server.WriteFile("pub/readme.txt", "hello");
    m_server.MakeFolder("pub/sub");
    nsFTP::TFileStatusSequence vEntries;
    ASSERT_TRUE(m_client.ListDirectory(L"/pub", vEntries, GetParam().fPassive));
    std::vector<std::wstring> vNames;
    for (const auto& p : vEntries)
    {
        vNames.push_back(p->m_strName);
        // Each entry carries the listed folder as its path.
        EXPECT_EQ(p->m_strPath, L"/pub");
    }
    std::sort(vNames.begin(), vNames.end());
    ASSERT_EQ(vNames, (std::vector<std::wstring>{L"readme.txt", L"sub"}));
    for (const auto& p : vEntries)
    {
        const bool fFolder = p->m_strName == L"sub";
        EXPECT_EQ(p->m_fIsDirectory, fFolder);
        EXPECT_EQ(p->m_fIsFile, !fFolder);
        if (!fFolder)
        {
            // 5 is the length of "hello".
            EXPECT_EQ(p->m_nSize, 5);
        }
        EXPECT_NE(p->m_tModified, 0);
    }
    // A listing after a download switches the type back.
    m_server.WriteFile("pub/b.bin", "b");
    EXPECT_EQ(Download(L"/pub/b.bin"), "b");
    // vEntries is reused. Expecting 3 entries rather than 5 shows the listing refills the sequence
    // instead of appending to it.
    ASSERT_TRUE(m_client.ListDirectory(L"/pub", vEntries, GetParam().fPassive));
    EXPECT_EQ(vEntries.size(), 3u);
    // Google Test builds the message only when the check fails, so Errors()[0] is read only when
    // an error exists.
    EXPECT_TRUE(m_report.Errors().empty()) << std::string(m_report.Errors()[0].begin(), m_report.Errors()[0].end());
}

TEST_P(RealTransfer, StoppedDownloadLeavesTheConnectionInStep)
{
    // Larger than what the loopback's buffers hold, so that the server is still sending when the client stops.
    m_server.WriteFile("big.bin", Contents(16 * 1024 * 1024, 5));
    if (GetParam().fOpenInterface)
    {
        // The jobs' cancel: close the transfer before the end of the file.
        auto pData = m_client.OpenTransfer(L"/big.bin", GetParam().fPassive, false);
        ASSERT_TRUE(pData);
        char buffer[1024];
        int nReceived = 0;
        EXPECT_TRUE(m_client.ReadTransfer(*pData, buffer, sizeof(buffer), nReceived));
        // Either reply may come, so the result is ignored; the checks after the branch judge the
        // connection.
        static_cast<void>(m_client.CloseTransfer(std::move(pData))); // 426 or 226, depending on the race
    }
    else
    {
        // Aborts after the first block either way.
        class CStoppingNotification : public nsFTP::ITransferNotification
        {
        public:
            explicit CStoppingNotification(nsFTP::CFTPClient& client) : m_client(client) {}
            // Aborts as soon as the first block of the download arrives.
            void DataReceived(const char*, int) override { static_cast<void>(m_client.AbortTransfer()); }
            void FillSendBuffer(char* pBuffer, int nCapacity, int& nCount) override
            {
                // The first call fills a whole buffer with 'u'; the second call aborts, so the
                // upload stops after one block.
                if (m_fSent) static_cast<void>(m_client.AbortTransfer());
                std::fill_n(pBuffer, nCapacity, 'u');
                nCount = nCapacity;
                m_fSent = true;
            }
            nsFTP::CFTPClient& m_client;
            bool m_fSent = false;
        } stop(m_client);
        // An aborted command reports false, but it must leave no error report and must keep the
        // connection.
        EXPECT_FALSE(m_client.RunDataCommand(stop, nsFTP::DC_RETR, L"/big.bin", kImage, GetParam().fPassive));
        EXPECT_TRUE(m_report.Errors().empty());
        ASSERT_TRUE(m_client.IsConnected());
        EXPECT_FALSE(m_client.RunDataCommand(stop, nsFTP::DC_STOR, L"/up.bin", kImage, GetParam().fPassive));
        EXPECT_TRUE(m_report.Errors().empty());
    }
    ASSERT_TRUE(m_client.IsConnected());
    // Only errors from here on count. Exactly one is expected: the 550 refusal of deleting a
    // missing file. The full 16 MiB download after it shows the replies still line up.
    m_report.Clear();
    EXPECT_EQ(m_client.DeleteRemoteFile(L"/missing.txt"), EResult::Refused);
    EXPECT_EQ(m_client.ChangeDirectory(L"/"), EResult::Accepted);
    EXPECT_EQ(Download(L"/big.bin").size(), 16u * 1024 * 1024);
    ASSERT_EQ(m_report.Errors().size(), 1u);
    EXPECT_EQ(m_report.Errors()[0].substr(0, 4), L"550 ");
}

std::vector<Mode> AllModes()
{
    std::vector<Mode> v;
    for (EServer eServer : {EServer::Plain, EServer::Tls, EServer::IPv6})
        for (bool fPassive : {true, false})
            for (bool fOpen : {false, true})
                v.push_back(Mode{fPassive, fOpen, eServer});
    return v;
}

std::string ModeName(const ::testing::TestParamInfo<Mode>& info)
{
    const char* const kServers[] = {"Plain", "Tls", "IPv6"};
    // kServers is indexed by the EServer value, so its order must follow the enum. For example,
    // Tls, active, open interface gives "TlsActiveOpenInterface".
    return kServers[static_cast<int>(info.param.eServer)] + std::string(info.param.fPassive ? "Passive" : "Active") +
           (info.param.fOpenInterface ? "OpenInterface" : "ClosedLoop");
}

INSTANTIATE_TEST_SUITE_P(Modes, RealTransfer, ::testing::ValuesIn(AllModes()), ModeName);

} // namespace
