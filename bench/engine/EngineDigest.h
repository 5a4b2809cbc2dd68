#pragma once
// The SHA-256 of what a download of /big.bin by the engine's 1 KiB reads delivers: what the engine benchmarks
// check their timed rounds by, after the clock has stopped.

#include "Digest.h"

#include "fixtures/TestClient.h"

#include <string>

inline std::string EngineDigest(nsTest::CTestClient& client)
{
    constexpr int kBlock = 1024;
    auto pData = client.OpenTransfer(L"/big.bin", true, false);
    if (!pData) return {};
    nsBench::CSha256 digest;
    char buffer[kBlock];
    int nReceived = 0;
    while (client.ReadTransfer(*pData, buffer, kBlock, nReceived) && nReceived > 0)
        digest.Add(buffer, static_cast<size_t>(nReceived));
    return client.CloseTransfer(std::move(pData)) ? digest.Hex() : std::string();
}
