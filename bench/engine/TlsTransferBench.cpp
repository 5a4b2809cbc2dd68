// 256 MiB downloads and uploads over FTP over TLS against the same in plain FTP, in the jobs' 1024-byte blocks
// through the engine's open transfer interface, from one vsftpd in the same run (it runs as root). The ratio is
// TLS throughput over plain throughput; the floor it is held against is 0.5.
//
// What dominates the TLS upload is the server: vsftpd decrypts in one process and hands every record's plaintext
// to the process that writes the file over a local socket, waiting for its answer each time, so its cost goes by
// the number of records. The client therefore sends full 16 KiB records whatever the jobs' block size (without
// that, 1 KiB records made TLS uploads about 40 times slower than plain ones here). Downloads are bound by
// copying on both sides; encryption itself (AES-GCM) is a small share of the client's time.

#include "Digest.h"
#include "EngineDigest.h"

#include "fixtures/PyFtpServer.h"
#include "fixtures/TestCertificate.h"
#include "fixtures/TestClient.h"
#include "fixtures/VsftpdServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>

namespace
{

constexpr std::int64_t kFileSize = std::int64_t{256} * 1024 * 1024;
constexpr int kBlock = 1024;
constexpr double kFloor = 0.5;

// strData in the jobs' blocks.
std::int64_t Upload(nsTest::CTestClient& client, const std::string& strData)
{
    auto pData = client.OpenTransfer(L"/upload/up.bin", true, true);
    if (!pData) return -1;
    std::int64_t nTotal = 0;
    int nSent = 0;
    while (nTotal < kFileSize && client.WriteTransfer(*pData, strData.data() + nTotal, kBlock, nSent))
        nTotal += nSent;
    return client.CloseTransfer(std::move(pData)) ? nTotal : -1;
}


void BM_TlsAgainstPlain256MiB(benchmark::State& state)
{
    nsTest::CTempFolder folder;
    nsTest::CTestCertificate certificate;
    if (!certificate.Create(folder.Path(), "bench"))
    {
        state.SkipWithError(certificate.Error().c_str());
        return;
    }
    nsTest::CTrustStoreOverride trust(certificate.CaFile());
    nsTest::CVsftpdServer server;
    if (!server.Start(certificate.CertFile(), certificate.KeyFile(), "127.0.0.1", false))
    {
        state.SkipWithError(server.Error().c_str());
        return;
    }
    // Random bytes both ways; every upload and, after the timed rounds, one download each way are checked by their
    // SHA-256.
    nsBench::WriteRandomFile(server.Root() + "/big.bin", kFileSize, 256);
    const std::string strDownDigest = nsBench::Sha256OfFile(server.Root() + "/big.bin");
    const std::string strUp = nsBench::RandomBytes(static_cast<size_t>(kFileSize), 512);
    std::string strUpDigest;
    {
        nsBench::CSha256 digest;
        digest.Add(strUp.data(), strUp.size());
        strUpDigest = digest.Hex();
    }
    nsTest::CTestClient plain(30), tls(30);
    nsFTP::CLogonParameters logon;
    logon.m_strHost = L"localhost";
    logon.m_nPort = server.Port();
    logon.m_strUser = L"anonymous";
    logon.m_strPassword = L"anonymous@user.net";
    logon.m_eEncryption = nsFTP::EEncryption::Plain;
    const bool fPlain = plain.LogOn(logon, 30);
    logon.m_eEncryption = nsFTP::EEncryption::Required;
    if (!fPlain || !tls.LogOn(logon, 30) || !tls.IsEncrypted())
    {
        state.SkipWithError("logon failed");
        return;
    }
    double aSeconds[2][2] = {}; // [download, upload][plain, tls]
    int nRounds = 0;
    for (auto _ : state)
    {
        for (int nDirection = 0; nDirection < 2; ++nDirection)
            for (int i = 0; i < 2; ++i)
            {
                // Alternate which goes first, so that neither always meets the warmer cache.
                const int nWhich = (i + nRounds) % 2;
                nsTest::CTestClient& client = nWhich == 0 ? plain : tls;
                const auto t0 = std::chrono::steady_clock::now();
                const std::int64_t nMoved =
                    nDirection == 0 ? client.CountDownload(L"/big.bin", true, kBlock) : Upload(client, strUp);
                aSeconds[nDirection][nWhich] +=
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                if (nMoved != kFileSize ||
                    (nDirection == 1 && nsBench::Sha256OfFile(server.Root() + "/upload/up.bin") != strUpDigest))
                {
                    state.SkipWithError("short or wrong transfer");
                    return;
                }
            }
        ++nRounds;
    }
    const double fMiB = static_cast<double>(kFileSize) / (1024.0 * 1024.0) * nRounds;
    state.counters["down_plain_MiB_per_s"] = fMiB / aSeconds[0][0];
    state.counters["down_tls_MiB_per_s"] = fMiB / aSeconds[0][1];
    state.counters["up_plain_MiB_per_s"] = fMiB / aSeconds[1][0];
    state.counters["up_tls_MiB_per_s"] = fMiB / aSeconds[1][1];
    state.counters["down_tls_to_plain"] = aSeconds[0][0] / aSeconds[0][1];
    state.counters["up_tls_to_plain"] = aSeconds[1][0] / aSeconds[1][1];
    state.counters["floor"] = kFloor;
    if (EngineDigest(plain) != strDownDigest || EngineDigest(tls) != strDownDigest)
        state.SkipWithError("a download is not the server's file");
}
BENCHMARK(BM_TlsAgainstPlain256MiB)->Iterations(3)->Unit(benchmark::kSecond);

} // namespace
