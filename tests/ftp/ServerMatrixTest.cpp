// Every real server of the tests (pyftpdlib, vsftpd, proftpd, pure-ftpd), plain and over TLS, in passive and
// active mode: logon, listings between uploads and downloads, and a cancelled download, each as the server
// really answers. The suite prints a table of what each combination did.

#include "fixtures/FtpdProcess.h"
#include "fixtures/PyFtpServer.h"
#include "fixtures/ReportRecorder.h"
#include "fixtures/TestCertificate.h"
#include "fixtures/TestClient.h"
#include "fixtures/VsftpdServer.h"

#include "ftp/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>

using nsFTP::EEncryption;
using nsFTP::EResult;
using nsTest::CReportRecorder;
using nsTest::CTestClient;

namespace
{

using Clock = std::chrono::steady_clock;

std::string Narrow(const std::vector<std::wstring>& v)
{
    std::string str;
    for (const auto& s : v)
        for (wchar_t ch : s + L" | ")
            str += ch < 0x80 ? static_cast<char>(ch) : '?';
    return str;
}

std::string Contents(size_t nSize, unsigned nSeed)
{
    std::string str(nSize, '\0');
    std::mt19937 rng(nSeed);
    for (char& ch : str)
        ch = static_cast<char>(rng() & 0xFF);
    return str;
}

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

enum class EServer
{
    PyFtpdLib,
    Vsftpd,
    Proftpd,
    PureFtpd,
};

const char* ServerName(EServer eServer)
{
    switch (eServer)
    {
    case EServer::PyFtpdLib:
        return "pyftpdlib";
    case EServer::Vsftpd:
        return "vsftpd";
    case EServer::Proftpd:
        return "proftpd";
    case EServer::PureFtpd:
        return "pure-ftpd";
    }
    return "";
}

// One of the servers, started plain or with TLS required, behind one face: who logs on, where uploads go.
class CAnyServer
{
public:
    // False with strSkip set when the server cannot run here and may be skipped; a failure that must not be
    // skipped is a test failure.
    bool Start(EServer eServer, bool fTls, const nsTest::CTestCertificate& certificate, int nDownloadKiBPerSecond,
               std::string& strSkip, bool fTls13Only = false)
    {
        m_eServer = eServer;
        const std::string strCert = fTls ? certificate.CertFile() : std::string();
        const std::string strKey = fTls ? certificate.KeyFile() : std::string();
        switch (eServer)
        {
        case EServer::PyFtpdLib:
        {
            nsTest::CPyFtpOptions options;
            options.strCertFile = strCert;
            options.strKeyFile = strKey;
            options.fTlsRequired = fTls;
            EXPECT_TRUE(m_py.Start(options)) << m_py.Error();
            return m_py.Port() != 0 && m_py.Error().empty();
        }
        case EServer::Vsftpd:
            if (m_vsftpd.Start(strCert, strKey)) return true;
            strSkip = "vsftpd cannot run here: " + m_vsftpd.Error();
            return false;
        case EServer::Proftpd:
        case EServer::PureFtpd:
        {
            if (eServer == EServer::Proftpd)
                m_pFtpd = std::make_unique<nsTest::CProftpdServer>();
            else
                m_pFtpd = std::make_unique<nsTest::CPureFtpdServer>();
            nsTest::CFtpdOptions options;
            options.strCertFile = strCert;
            options.strKeyFile = strKey;
            options.nDownloadKiBPerSecond = nDownloadKiBPerSecond;
            options.fTls13Only = fTls13Only;
            if (m_pFtpd->Start(options)) return true;
            EXPECT_FALSE(nsTest::TestServersRequired())
                << m_pFtpd->Name() << " was installed but does not start: " << m_pFtpd->Error();
            strSkip = std::string(m_pFtpd->Name()) + " cannot run here: " + m_pFtpd->Error();
            return false;
        }
        }
        return false;
    }

    nsFTP::CLogonParameters Logon(EEncryption eEncryption) const
    {
        nsFTP::CLogonParameters logon;
        logon.m_strHost = L"127.0.0.1";
        logon.m_nPort = Port();
        logon.m_eEncryption = eEncryption;
        logon.m_fExtensions = true;
        if (m_eServer == EServer::Vsftpd)
        {
            logon.m_strUser = L"anonymous";
            logon.m_strPassword = L"anonymous@user.net";
        }
        else
        {
            logon.m_strUser = L"ann";
            logon.m_strPassword = L"secret";
        }
        return logon;
    }

    unsigned short Port() const
    {
        switch (m_eServer)
        {
        case EServer::PyFtpdLib:
            return m_py.Port();
        case EServer::Vsftpd:
            return m_vsftpd.Port();
        default:
            return m_pFtpd->Port();
        }
    }

    // vsftpd's anonymous root is read-only but for this folder.
    std::wstring UploadFolder() const { return m_eServer == EServer::Vsftpd ? L"/upload/" : L"/"; }
    std::string UploadFile(const std::string& strName) const
    {
        return ReadFile((m_eServer == EServer::Vsftpd ? "upload/" : "") + strName);
    }

    void WriteFile(const std::string& strRelPath, const std::string& strContent) const
    {
        switch (m_eServer)
        {
        case EServer::PyFtpdLib:
            return m_py.WriteFile(strRelPath, strContent);
        case EServer::Vsftpd:
            return m_vsftpd.WriteFile(strRelPath, strContent);
        default:
            return m_pFtpd->WriteFile(strRelPath, strContent);
        }
    }
    std::string ReadFile(const std::string& strRelPath) const
    {
        switch (m_eServer)
        {
        case EServer::PyFtpdLib:
            return m_py.ReadFile(strRelPath);
        case EServer::Vsftpd:
            return m_vsftpd.ReadFile(strRelPath);
        default:
            return m_pFtpd->ReadFile(strRelPath);
        }
    }
    std::string Log() const
    {
        switch (m_eServer)
        {
        case EServer::PyFtpdLib:
            return {};
        case EServer::Vsftpd:
            return m_vsftpd.Log();
        default:
            return m_pFtpd->Log();
        }
    }

private:
    EServer m_eServer = EServer::PyFtpdLib;
    nsTest::CPyFtpServer m_py;
    nsTest::CVsftpdServer m_vsftpd;
    std::unique_ptr<nsTest::CFtpdProcess> m_pFtpd;
};

// A logged-on client of one server, with the steps of the matrix.
class CServerSession
{
public:
    CServerSession() : m_pTrust(nullptr) {}

    bool Start(EServer eServer, bool fTls, int nDownloadKiBPerSecond, std::string& strSkip, bool fTls13Only = false)
    {
        m_fTls = fTls;
        EXPECT_TRUE(m_certificate.Create(m_folder.Path(), "server")) << m_certificate.Error();
        m_pTrust = std::make_unique<nsTest::CTrustStoreOverride>(m_certificate.CaFile());
        return m_server.Start(eServer, fTls, m_certificate, nDownloadKiBPerSecond, strSkip, fTls13Only);
    }

    // fTlsUpTo12: the client offers TLS 1.2 at most.
    bool LogOn(bool fTlsUpTo12 = false)
    {
        // Plain servers with the default of new sites: TLS if the server offers it.
        nsFTP::CLogonParameters logon = m_server.Logon(m_fTls ? EEncryption::Required : EEncryption::IfAvailable);
        logon.m_fTlsUpTo12 = fTlsUpTo12;
        return m_client.LogOn(logon, 5);
    }

    // "TLSv1.3" or "TLSv1.2" as the logon's status line named it; empty without TLS.
    std::string TlsVersion() const
    {
        const std::vector<std::wstring> vReplies = m_report.Replies();
        for (auto it = vReplies.rbegin(); it != vReplies.rend(); ++it)
        {
            const std::wstring& strText = *it;
            const size_t nAt = strText.find(L"The connection is encrypted (");
            if (nAt == std::wstring::npos) continue;
            const std::wstring strRest = strText.substr(nAt + 29);
            return std::string(strRest.begin(), std::find(strRest.begin(), strRest.end(), L','));
        }
        return {};
    }

    bool Put(const std::wstring& strName, const std::string& strData, bool fPassive)
    {
        auto pData = m_client.OpenTransfer(m_server.UploadFolder() + strName, fPassive, true);
        if (!pData) return false;
        bool fWritten = true;
        for (size_t nPos = 0; nPos < strData.size() && fWritten; nPos += 1024)
        {
            int nSent = 0;
            fWritten = m_client.WriteTransfer(*pData, strData.data() + nPos,
                                              static_cast<int>(std::min<size_t>(1024, strData.size() - nPos)), nSent);
        }
        return m_client.CloseTransfer(std::move(pData)) && fWritten;
    }

    bool Get(const std::wstring& strPath, std::string& strData, bool fPassive)
    {
        strData.clear();
        auto pData = m_client.OpenTransfer(strPath, fPassive, false);
        if (!pData) return false;
        char buffer[1024];
        int nReceived = 0;
        while (m_client.ReadTransfer(*pData, buffer, sizeof(buffer), nReceived) && nReceived > 0)
            strData.append(buffer, static_cast<size_t>(nReceived));
        return m_client.CloseTransfer(std::move(pData));
    }

    // The names in the upload folder, or none when the listing failed.
    std::optional<std::vector<std::wstring>> List(bool fPassive)
    {
        nsFTP::TFileStatusSequence vEntries;
        if (!m_client.ListDirectory(m_server.UploadFolder(), vEntries, fPassive)) return std::nullopt;
        std::vector<std::wstring> vNames;
        for (const auto& pEntry : vEntries)
            vNames.push_back(pEntry->m_strName);
        return vNames;
    }

    // A download given up after its first block, as a job's Cancel does; how long the cancel took, or -1 when
    // the transfer did not start. The cancel itself is no success.
    long long CancelDownload(const std::wstring& strPath, bool fPassive)
    {
        auto pData = m_client.OpenTransfer(strPath, fPassive, false);
        if (!pData) return -1;
        char buffer[1024];
        int nReceived = 0;
        EXPECT_TRUE(m_client.ReadTransfer(*pData, buffer, sizeof(buffer), nReceived));
        const auto start = Clock::now();
        EXPECT_FALSE(m_client.CloseTransfer(std::move(pData)));
        return MillisecondsSince(start);
    }

    CReportRecorder m_report;
    nsTest::CTempFolder m_folder;
    nsTest::CTestCertificate m_certificate;
    std::unique_ptr<nsTest::CTrustStoreOverride> m_pTrust;
    CAnyServer m_server;
    CTestClient m_client;
    bool m_fTls = false;
};

// How a row speaks TLS: not at all, the newest both sides offer (1.3 with every server here), 1.2 because the
// client offers no more, or 1.3 because the server offers no less.
enum class ETls
{
    Plain,
    Newest,
    UpTo12,
    Only13,
};

struct CMatrixCase
{
    EServer eServer;
    ETls eTls;
    bool fPassive;
};

std::string CaseName(const CMatrixCase& c)
{
    std::string str = ServerName(c.eServer);
    str.erase(std::remove(str.begin(), str.end(), '-'), str.end());
    const char* const aTls[] = {"Plain", "Tls", "Tls12", "Tls13Only"};
    return str + aTls[static_cast<int>(c.eTls)] + (c.fPassive ? "Passive" : "Active");
}

std::vector<CMatrixCase> AllCases()
{
    std::vector<CMatrixCase> v;
    for (EServer eServer : {EServer::PyFtpdLib, EServer::Vsftpd, EServer::Proftpd, EServer::PureFtpd})
        for (ETls eTls : {ETls::Plain, ETls::Newest})
            for (bool fPassive : {true, false})
                v.push_back({eServer, eTls, fPassive});
    // TLS 1.2 where it differs: vsftpd resumes by session id, proftpd's tickets may be used again under 1.2 but
    // not under 1.3. And a server that speaks nothing older than 1.3.
    for (bool fPassive : {true, false})
    {
        v.push_back({EServer::Vsftpd, ETls::UpTo12, fPassive});
        v.push_back({EServer::Proftpd, ETls::UpTo12, fPassive});
        v.push_back({EServer::Proftpd, ETls::Only13, fPassive});
    }
    return v;
}

class ServerMatrix : public ::testing::TestWithParam<CMatrixCase>
{
protected:
    static void TearDownTestSuite()
    {
        if (s_vRows.empty()) return;
        std::cout << "\n| server | TLS | mode | logon | put, list, put, get, list | cancel |\n"
                  << "|---|---|---|---|---|---|\n";
        for (const std::string& strRow : s_vRows)
            std::cout << strRow << "\n";
        s_vRows.clear();
    }

    static std::vector<std::string> s_vRows;
};

std::vector<std::string> ServerMatrix::s_vRows;

TEST_P(ServerMatrix, LogsOnTransfersAndCancels)
{
    const CMatrixCase& c = GetParam();
    const bool fTls = c.eTls != ETls::Plain;
    CServerSession session;
    std::string strSkip;
    if (!session.Start(c.eServer, fTls, 0, strSkip, c.eTls == ETls::Only13))
    {
        if (strSkip.empty()) FAIL() << ServerName(c.eServer) << " did not start";
        GTEST_SKIP() << strSkip;
    }
    const char* const aTls[] = {"if available", "required", "required, client 1.2 at most",
                                "required, server 1.3 only"};
    std::string strRow = std::string("| ") + ServerName(c.eServer) + " | " + aTls[static_cast<int>(c.eTls)] + " | " +
                         (c.fPassive ? "PASV" : "PORT") + " | ";
    auto Fail = [&](const std::string& strWhat)
    {
        ADD_FAILURE() << strWhat << ": " << Narrow(session.m_report.Errors()) << "\n" << session.m_server.Log();
        return std::string("**") + strWhat + " failed**";
    };

    const bool fLoggedOn = session.LogOn(c.eTls == ETls::UpTo12);
    const bool fEncrypted = session.m_client.IsEncrypted();
    // Every server here speaks TLS 1.3: offered it, each must take it.
    const std::string strVersion = session.TlsVersion();
    const std::string strWanted = !fTls ? "" : c.eTls == ETls::UpTo12 ? "TLSv1.2" : "TLSv1.3";
    strRow += !fLoggedOn                ? Fail("logon")
              : fEncrypted != fTls      ? Fail(fEncrypted ? "logon encrypted" : "logon not encrypted")
              : strVersion != strWanted ? Fail("logon with " + strVersion)
              : fEncrypted              ? "encrypted, " + strVersion
                                        : "plain";
    s_vRows.push_back(strRow);
    ASSERT_TRUE(fLoggedOn);

    // Each data connection after an upload resumes the control connection's TLS session like any other.
    const std::string strA = Contents(300 * 1024 + 7, 1);
    const std::string strB = Contents(64 * 1024, 2);
    std::vector<std::string> vSteps;
    vSteps.push_back(session.Put(L"a.bin", strA, c.fPassive) ? "ok" : Fail("put"));
    const auto vFirst = session.List(c.fPassive);
    vSteps.push_back(vFirst && std::count(vFirst->begin(), vFirst->end(), L"a.bin") == 1 ? "ok" : Fail("list"));
    vSteps.push_back(session.Put(L"b.bin", strB, c.fPassive) ? "ok" : Fail("second put"));
    std::string strGot;
    const bool fGot = session.Get(session.m_server.UploadFolder() + L"a.bin", strGot, c.fPassive);
    vSteps.push_back(fGot && strGot == strA ? "ok" : Fail("get"));
    const auto vSecond = session.List(c.fPassive);
    vSteps.push_back(vSecond && std::count(vSecond->begin(), vSecond->end(), L"b.bin") == 1 ? "ok"
                                                                                            : Fail("second list"));
    EXPECT_EQ(session.m_server.UploadFile("a.bin"), strA);
    EXPECT_EQ(session.m_server.UploadFile("b.bin"), strB);
    std::string strSteps;
    for (const std::string& str : vSteps)
        strSteps += (strSteps.empty() ? "" : ", ") + str;
    // Where the server left a TLS 1.3 data connection no unused ticket, the client logged on again.
    const auto vReplies = session.m_report.Replies();
    const auto nRenewed = std::count_if(vReplies.begin(), vReplies.end(),
                                        [](const std::wstring& str)
                                        { return str.find(L"no unused TLS 1.3 ticket") != std::wstring::npos; });
    if (nRenewed > 0)
        strSteps += " (logged on again " + std::to_string(nRenewed) + "x, now " + session.TlsVersion() + ")";
    strRow += " | " + strSteps;
    EXPECT_TRUE(session.m_report.Errors().empty()) << Narrow(session.m_report.Errors()) << session.m_server.Log();

    // A cancelled download: the server is stopped, told nothing it could take for the end of the file, and the
    // session goes on in step, whatever the server says (or does not say) about the abort.
    session.m_server.WriteFile("big.bin", Contents(8 * 1024 * 1024, 3));
    session.m_report.Clear();
    const long long nCancelMs = session.CancelDownload(L"/big.bin", c.fPassive);
    const bool fConnected = session.m_client.IsConnected();
    const bool fInStep =
        fConnected && session.List(c.fPassive) &&
        session.m_client.DeleteRemoteFile(session.m_server.UploadFolder() + L"missing.bin") == EResult::Refused;
    strRow += " | " +
              (nCancelMs < 0 ? Fail("cancel")
               : !fConnected ? Fail("connection kept after cancel")
               : !fInStep    ? Fail("in step after cancel")
                             : "ok, " + std::to_string(nCancelMs) + " ms") +
              " |";
    s_vRows.back() = strRow;
    EXPECT_EQ(session.m_report.Errors().size(), 1u) << "only the refused DELE: " << Narrow(session.m_report.Errors());
    EXPECT_EQ(session.m_client.LogOff(), EResult::Accepted);
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerMatrix, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) { return CaseName(info.param); });

// ---- zero copy ----

// What a file transfer through the open interface came to, moved as the jobs move it: zero copy where the engine
// can, the copying calls from where it cannot.
struct CFileMoves
{
    int nKernelSteps = 0;
    int nLargestStep = 0;
    bool fRefused = false; // the engine said Unsupported
};

constexpr int kStep = 64 * 1024;

bool PutFile(nsFTP::CFTPClient& client, const std::wstring& strPath, const std::string& strLocal, bool fPassive,
             CFileMoves& moves)
{
    const CUniqueFd fd(::open(strLocal.c_str(), O_RDONLY | O_CLOEXEC));
    std::uint64_t nOffset = 0;
    auto pData = client.OpenTransferAt(strPath, fPassive, nsFTP::DC_STOR, nOffset);
    if (!fd.IsOpen() || !pData) return false;
    for (;;)
    {
        int nMoved = 0;
        const nsSocket::EFileMove eMove =
            moves.fRefused ? nsSocket::EFileMove::Unsupported : client.SendFromFile(*pData, fd.Get(), kStep, nMoved);
        if (eMove == nsSocket::EFileMove::End) break;
        if (eMove == nsSocket::EFileMove::Moved)
        {
            ++moves.nKernelSteps;
            moves.nLargestStep = std::max(moves.nLargestStep, nMoved);
            continue;
        }
        if (eMove != nsSocket::EFileMove::Unsupported) return client.CloseTransfer(std::move(pData)) && false;
        moves.fRefused = true;
        char buffer[1024];
        const ssize_t nRead = ::read(fd.Get(), buffer, sizeof buffer);
        if (nRead <= 0) break;
        int nSent = 0;
        if (!client.WriteTransfer(*pData, buffer, static_cast<int>(nRead), nSent)) break;
    }
    return client.CloseTransfer(std::move(pData));
}

// From nOffset on (REST), written from the file's position, which the caller has put there.
bool GetFile(nsFTP::CFTPClient& client, const std::wstring& strPath, int hFile, std::uint64_t nOffset, bool fPassive,
             CFileMoves& moves)
{
    const std::uint64_t nAsked = nOffset;
    auto pData = client.OpenTransferAt(strPath, fPassive, nsFTP::DC_RETR, nOffset);
    if (!pData || nOffset != nAsked) return pData && client.CloseTransfer(std::move(pData)) && false;
    for (;;)
    {
        int nMoved = 0;
        const nsSocket::EFileMove eMove =
            moves.fRefused ? nsSocket::EFileMove::Unsupported : client.ReceiveToFile(*pData, hFile, kStep, nMoved);
        if (eMove == nsSocket::EFileMove::End) break;
        if (eMove == nsSocket::EFileMove::Moved)
        {
            ++moves.nKernelSteps;
            moves.nLargestStep = std::max(moves.nLargestStep, nMoved);
            continue;
        }
        if (eMove != nsSocket::EFileMove::Unsupported) return client.CloseTransfer(std::move(pData)) && false;
        moves.fRefused = true;
        char buffer[1024];
        int nReceived = 0;
        if (!client.ReadTransfer(*pData, buffer, sizeof buffer, nReceived) || nReceived == 0) break;
        if (::write(hFile, buffer, static_cast<size_t>(nReceived)) != nReceived) break;
    }
    return client.CloseTransfer(std::move(pData));
}

std::string LocalContents(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct CZeroCopyCase
{
    EServer eServer;
    bool fTls;
    bool fKernelRefuses; // every splice and sendfile fails with EINVAL
};

class ZeroCopy : public ::testing::TestWithParam<CZeroCopyCase>
{
protected:
    void TearDown() override { nsSocket::SetZeroCopyFault(0); }
};

// Random bytes up, down and down again from the middle (REST), compared byte for byte: moved in the kernel on
// plain connections, in steps no larger than the job's progress step, and through the copying path where the
// kernel refuses or TLS runs, with the same result.
TEST_P(ZeroCopy, UploadDownloadAndResumeArriveIntact)
{
    const CZeroCopyCase& c = GetParam();
    CServerSession session;
    std::string strSkip;
    if (!session.Start(c.eServer, c.fTls, 0, strSkip))
    {
        if (strSkip.empty()) FAIL() << ServerName(c.eServer) << " did not start";
        GTEST_SKIP() << strSkip;
    }
    ASSERT_TRUE(session.LogOn()) << Narrow(session.m_report.Errors()) << session.m_server.Log();
    if (c.fKernelRefuses) nsSocket::SetZeroCopyFault(EINVAL);
    const bool fKernel = !c.fTls && !c.fKernelRefuses;
    const std::string strContent = Contents(2 * 1024 * 1024 + 333, 7);
    const std::string strSource = session.m_folder.Path() + "/source.bin";
    std::ofstream(strSource, std::ios::binary) << strContent;

    CFileMoves up;
    EXPECT_TRUE(PutFile(session.m_client, session.m_server.UploadFolder() + L"z.bin", strSource, true, up))
        << Narrow(session.m_report.Errors()) << session.m_server.Log();
    EXPECT_TRUE(session.m_server.UploadFile("z.bin") == strContent);
    EXPECT_EQ(up.fRefused, !fKernel);
    EXPECT_EQ(up.nKernelSteps > 0, fKernel);
    EXPECT_LE(up.nLargestStep, kStep);

    const std::string strTarget = session.m_folder.Path() + "/target.bin";
    for (const std::uint64_t nOffset : {std::uint64_t{0}, std::uint64_t{700001}})
    {
        SCOPED_TRACE(nOffset);
        // A partial file: the beginning is there already, and the rest is written from its end.
        std::ofstream(strTarget, std::ios::binary) << strContent.substr(0, nOffset);
        const CUniqueFd fd(::open(strTarget.c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(fd.IsOpen());
        ASSERT_EQ(::lseek(fd.Get(), 0, SEEK_END), static_cast<off_t>(nOffset));
        CFileMoves down;
        EXPECT_TRUE(
            GetFile(session.m_client, session.m_server.UploadFolder() + L"z.bin", fd.Get(), nOffset, true, down))
            << Narrow(session.m_report.Errors()) << session.m_server.Log();
        EXPECT_TRUE(LocalContents(strTarget) == strContent);
        EXPECT_EQ(down.fRefused, !fKernel);
        EXPECT_EQ(down.nKernelSteps > 0, fKernel);
        EXPECT_LE(down.nLargestStep, kStep);
    }
    EXPECT_TRUE(session.m_report.Errors().empty()) << Narrow(session.m_report.Errors());
}

std::vector<CZeroCopyCase> ZeroCopyCases()
{
    std::vector<CZeroCopyCase> v;
    for (EServer eServer : {EServer::PyFtpdLib, EServer::Vsftpd, EServer::Proftpd, EServer::PureFtpd})
        v.push_back({eServer, false, false});
    v.push_back({EServer::Vsftpd, false, true});
    v.push_back({EServer::PyFtpdLib, true, false});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Servers, ZeroCopy, ::testing::ValuesIn(ZeroCopyCases()),
                         [](const auto& info)
                         {
                             std::string str = ServerName(info.param.eServer);
                             str.erase(std::remove(str.begin(), str.end(), '-'), str.end());
                             return str + (info.param.fTls ? "Tls" : "Plain") +
                                    (info.param.fKernelRefuses ? "KernelRefuses" : "");
                         });

// A file the kernel cannot splice into (opened for appending, a device without splice support) mid-way: the bytes
// already taken from the socket are handed out by the copying path, nothing is lost. And a full disk is told with
// the file system's own error, whichever way the bytes went.
TEST(ZeroCopyFile, RefusingFileLosesNothingAndAFullDiskIsTold)
{
    CServerSession session;
    std::string strSkip;
    ASSERT_TRUE(session.Start(EServer::PyFtpdLib, false, 0, strSkip)) << strSkip;
    ASSERT_TRUE(session.LogOn()) << Narrow(session.m_report.Errors());
    const std::string strContent = Contents(512 * 1024 + 9, 8);
    session.m_server.WriteFile("r.bin", strContent);

    const std::string strAppended = session.m_folder.Path() + "/appended.bin";
    {
        const CUniqueFd fd(::open(strAppended.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd.IsOpen());
        CFileMoves moves;
        EXPECT_TRUE(GetFile(session.m_client, L"/r.bin", fd.Get(), 0, true, moves))
            << Narrow(session.m_report.Errors());
        EXPECT_TRUE(moves.fRefused);
        EXPECT_EQ(moves.nKernelSteps, 0);
    }
    EXPECT_TRUE(LocalContents(strAppended) == strContent);

    for (const bool fRefuses : {false, true})
    {
        SCOPED_TRACE(fRefuses ? "copying" : "zero copy");
        nsSocket::SetZeroCopyFault(fRefuses ? EINVAL : 0);
        const CUniqueFd fd(::open("/dev/full", O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(fd.IsOpen());
        std::uint64_t nOffset = 0;
        auto pData = session.m_client.OpenTransferAt(L"/r.bin", true, nsFTP::DC_RETR, nOffset);
        ASSERT_TRUE(pData);
        int nMoved = 0;
        nsSocket::EFileMove eMove = session.m_client.ReceiveToFile(*pData, fd.Get(), kStep, nMoved);
        errno = 0;
        if (eMove == nsSocket::EFileMove::Unsupported)
        {
            // The copying path: as the job writes, a full block at a time.
            char buffer[1024];
            int nReceived = 0;
            ASSERT_TRUE(session.m_client.ReadTransfer(*pData, buffer, sizeof buffer, nReceived));
            eMove = ::write(fd.Get(), buffer, static_cast<size_t>(nReceived)) < 0 ? nsSocket::EFileMove::FileFailed
                                                                                  : nsSocket::EFileMove::Moved;
        }
        EXPECT_EQ(eMove, nsSocket::EFileMove::FileFailed);
        EXPECT_EQ(errno, ENOSPC);
        nsSocket::SetZeroCopyFault(0);
        // Given up on: the server is stopped and the session goes on in step.
        EXPECT_FALSE(session.m_client.CloseTransfer(std::move(pData)));
        ASSERT_TRUE(session.m_client.IsConnected());
        std::uint64_t nSize = 0;
        EXPECT_EQ(session.m_client.GetFileSize(L"/r.bin", nSize), EResult::Accepted);
        EXPECT_EQ(nSize, strContent.size());
    }
    EXPECT_TRUE(session.m_report.Errors().empty()) << Narrow(session.m_report.Errors());
}

// A cancel over TLS does not read the rest of the file nor wait for the server's close_notify: on a server that
// sends slowly, both would take the whole time-out (or the whole file).
class ThrottledTlsCancel : public ::testing::TestWithParam<EServer>
{
};

TEST_P(ThrottledTlsCancel, EndsWellWithinTheTimeout)
{
    CServerSession session;
    std::string strSkip;
    if (!session.Start(GetParam(), true, 256, strSkip)) GTEST_SKIP() << strSkip;
    ASSERT_TRUE(session.LogOn()) << Narrow(session.m_report.Errors()) << session.m_server.Log();
    session.m_server.WriteFile("big.bin", Contents(8 * 1024 * 1024, 4)); // half a minute at that rate
    const int nTimeoutMs = session.m_client.GetTimeout() * 1000;
    for (bool fPassive : {true, false})
    {
        SCOPED_TRACE(fPassive ? "passive" : "active");
        // The open interface, as the download job cancels.
        const long long nOpenMs = session.CancelDownload(L"/big.bin", fPassive);
        EXPECT_GE(nOpenMs, 0) << Narrow(session.m_report.Errors());
        EXPECT_LT(nOpenMs, nTimeoutMs / 2);
        // The closed loop, stopped by its sink.
        class CStoppingSink : public nsFTP::ITransferNotification
        {
        public:
            explicit CStoppingSink(nsFTP::CFTPClient& client) : m_client(client) {}
            void DataReceived(const char*, int) override
            {
                if (!m_fAsked) m_start = Clock::now();
                m_fAsked = true;
                static_cast<void>(m_client.AbortTransfer());
            }
            void FillSendBuffer(char*, int, int& nCount) override { nCount = 0; }
            nsFTP::CFTPClient& m_client;
            bool m_fAsked = false;
            Clock::time_point m_start;
        } sink(session.m_client);
        const nsFTP::CRepresentation kImage{nsFTP::CRepresentation::Image, nsFTP::CRepresentation::NonPrint};
        EXPECT_FALSE(session.m_client.RunDataCommand(sink, nsFTP::DC_RETR, L"/big.bin", kImage, fPassive));
        ASSERT_TRUE(sink.m_fAsked);
        EXPECT_LT(MillisecondsSince(sink.m_start), nTimeoutMs / 2);
        ASSERT_TRUE(session.m_client.IsConnected()) << Narrow(session.m_report.Errors());
        EXPECT_TRUE(session.List(fPassive)) << Narrow(session.m_report.Errors());
    }
    EXPECT_TRUE(session.m_report.Errors().empty()) << Narrow(session.m_report.Errors());
}

INSTANTIATE_TEST_SUITE_P(Servers, ThrottledTlsCancel, ::testing::Values(EServer::Proftpd, EServer::PureFtpd),
                         [](const auto& info)
                         { return std::string(info.param == EServer::Proftpd ? "proftpd" : "pureftpd"); });

} // namespace
