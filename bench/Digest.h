#pragma once
// What the transfer benchmarks check their copies by: SHA-256 (OpenSSL's EVP) of a stream or a file, and random
// bytes to move, so that a transfer that loses, repeats or reorders any byte shows, which a file of one repeated
// byte would hide.

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace nsBench
{

class CSha256
{
public:
    CSha256() : m_pContext(EVP_MD_CTX_new()) { EVP_DigestInit_ex(m_pContext, EVP_sha256(), nullptr); }
    ~CSha256() { EVP_MD_CTX_free(m_pContext); }
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    void Add(const void* pData, size_t nSize) { EVP_DigestUpdate(m_pContext, pData, nSize); }
    // The digest as hex; once.
    std::string Hex()
    {
        unsigned char aDigest[EVP_MAX_MD_SIZE];
        unsigned nLength = 0;
        EVP_DigestFinal_ex(m_pContext, aDigest, &nLength);
        static const char kHex[] = "0123456789abcdef";
        std::string strHex;
        for (unsigned n = 0; n < nLength; ++n)
        {
            strHex += kHex[aDigest[n] >> 4];
            strHex += kHex[aDigest[n] & 0xF];
        }
        return strHex;
    }

private:
    EVP_MD_CTX* m_pContext;
};

// The file's SHA-256 as hex; empty when it cannot be read.
inline std::string Sha256OfFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    if (!in) return {};
    CSha256 digest;
    std::vector<char> vBuffer(1024 * 1024);
    while (in)
    {
        in.read(vBuffer.data(), static_cast<std::streamsize>(vBuffer.size()));
        if (in.gcount() > 0) digest.Add(vBuffer.data(), static_cast<size_t>(in.gcount()));
    }
    return digest.Hex();
}

// nSize random bytes, the same for the same seed.
inline std::string RandomBytes(size_t nSize, unsigned nSeed)
{
    std::string str(nSize, '\0');
    std::mt19937_64 random(nSeed);
    for (size_t n = 0; n < nSize; n += 8)
    {
        const std::uint64_t nValue = random();
        for (size_t i = 0; i < 8 && n + i < nSize; ++i)
            str[n + i] = static_cast<char>(nValue >> (8 * i));
    }
    return str;
}

inline void WriteRandomFile(const std::string& strPath, std::int64_t nSize, unsigned nSeed)
{
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    constexpr std::int64_t kChunk = 1024 * 1024;
    for (std::int64_t nDone = 0; nDone < nSize; nDone += kChunk)
    {
        const std::string strChunk = RandomBytes(static_cast<size_t>(std::min(kChunk, nSize - nDone)),
                                                 nSeed + static_cast<unsigned>(nDone / kChunk));
        out.write(strChunk.data(), static_cast<std::streamsize>(strChunk.size()));
    }
}

} // namespace nsBench
