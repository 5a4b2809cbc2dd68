/*
 * Implements CSharedText as a pointer to one heap block. The block holds an atomic copy count, a
 * length whose top bit flags wchar_t storage, and the characters right behind that header.
 * Constructors store bytes unless some character lies outside 0..0xFF. Copies only raise the
 * count, and Release frees the block when the last copy lets go. Readers widen bytes through
 * unsigned char, so byte 0xE9 reads as U+00E9. The shown code keeps an empty text as a null block
 * rather than a zero-length allocation.
 */
#include "SharedText.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <ostream>
#include <stdexcept>

namespace nsFTP
{

// The characters follow the header in the same allocation: bytes, or wchar_t when the top bit of the length is
// set. The header is 8 bytes, so wide characters behind it are aligned.
struct CSharedText::CBlock
{
    // Top bit of nLengthAndWide; lengths must therefore stay below 2^31, which Allocate enforces.
    static constexpr std::uint32_t kWide = 0x8000'0000u;

    // Starts at 1 for the text that made the block.
    std::atomic<std::uint32_t> nRefs{1};
    std::uint32_t nLengthAndWide = 0;

    std::size_t Length() const noexcept { return nLengthAndWide & ~kWide; }
    bool IsWide() const noexcept { return (nLengthAndWide & kWide) != 0; }
    // this + 1 is the first byte past the 8-byte header, where the characters begin.
    char* Bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
    const char* Bytes() const noexcept { return reinterpret_cast<const char*>(this + 1); }
    wchar_t* Chars() noexcept { return reinterpret_cast<wchar_t*>(this + 1); }
    const wchar_t* Chars() const noexcept { return reinterpret_cast<const wchar_t*>(this + 1); }
};

// Two 4-byte fields make the header 8 bytes, so characters at this + 1 are aligned for wchar_t.
static_assert(sizeof(std::atomic<std::uint32_t>) == 4 && alignof(wchar_t) <= 8);

CSharedText::CBlock* CSharedText::Allocate(std::size_t nLength, bool fWide)
{
    if (nLength >= CBlock::kWide) throw std::length_error("text too long");
    // For example, 5 characters take 8 + 5 = 13 bytes narrow, or 8 + 20 = 28 wide where wchar_t is
    // 4 bytes.
    const std::size_t nBytes = sizeof(CBlock) + nLength * (fWide ? sizeof(wchar_t) : 1);
    // Raw storage for the header and its characters; Release gives it back.
    void* pStorage = ::operator new(nBytes);
    CBlock* pBlock = ::new (pStorage) CBlock;
    pBlock->nLengthAndWide = static_cast<std::uint32_t>(nLength) | (fWide ? CBlock::kWide : 0);
    return pBlock;
}

void CSharedText::Release(CBlock* pBlock) noexcept
{
    // Only the release that takes the count from 1 to 0 frees the block. Acquire-release ordering
    // makes other threads' earlier uses finish before the free.
    if (pBlock == nullptr || pBlock->nRefs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    pBlock->~CBlock();
    ::operator delete(static_cast<void*>(pBlock));
}

CSharedText::CSharedText(std::wstring_view str)
{
    if (str.empty()) return;
    // The negative test matters where wchar_t is signed. A single character outside 0..0xFF makes
    // the whole text wide.
    const bool fWide = std::any_of(str.begin(), str.end(), [](wchar_t ch) { return ch < 0 || ch > 0xFF; });
    m_pBlock = Allocate(str.size(), fWide);
    if (fWide)
        std::copy(str.begin(), str.end(), m_pBlock->Chars());
    else
        std::transform(str.begin(), str.end(), m_pBlock->Bytes(),
                       [](wchar_t ch) { return static_cast<char>(static_cast<unsigned char>(ch)); });
}

CSharedText CSharedText::FromWire(std::string_view strBytes)
{
    CSharedText text;
    if (strBytes.empty()) return text;
    text.m_pBlock = Allocate(strBytes.size(), false);
    std::memcpy(text.m_pBlock->Bytes(), strBytes.data(), strBytes.size());
    return text;
}

CSharedText::CSharedText(const CSharedText& other) noexcept : m_pBlock(other.m_pBlock)
{
    // A relaxed increment is enough, since the source already holds a count that keeps the block
    // alive.
    if (m_pBlock) m_pBlock->nRefs.fetch_add(1, std::memory_order_relaxed);
}

CSharedText& CSharedText::operator=(const CSharedText& other) noexcept
{
    // The count is raised before the old block is released, so assigning a text to itself never
    // frees its own block.
    if (other.m_pBlock) other.m_pBlock->nRefs.fetch_add(1, std::memory_order_relaxed);
    Release(m_pBlock);
    m_pBlock = other.m_pBlock;
    return *this;
}

CSharedText& CSharedText::operator=(CSharedText&& other) noexcept
{
    // Without this guard a self-move would release the block and then lose it.
    if (this != &other)
    {
        Release(m_pBlock);
        m_pBlock = other.m_pBlock;
        other.m_pBlock = nullptr;
    }
    return *this;
}

std::size_t CSharedText::size() const noexcept
{
    return m_pBlock ? m_pBlock->Length() : 0;
}

wchar_t CSharedText::operator[](std::size_t nIndex) const noexcept
{
    // No bounds check: the text must be non-empty and nIndex below size().
    return m_pBlock->IsWide() ? m_pBlock->Chars()[nIndex]
                              : static_cast<wchar_t>(static_cast<unsigned char>(m_pBlock->Bytes()[nIndex]));
}

void CSharedText::clear() noexcept
{
    Release(m_pBlock);
    m_pBlock = nullptr;
}

std::wstring CSharedText::Wide() const
{
    if (!m_pBlock) return {};
    if (m_pBlock->IsWide()) return std::wstring(m_pBlock->Chars(), m_pBlock->Length());
    std::wstring str(m_pBlock->Length(), L'\0');
    // Widening goes through unsigned char, so byte 0xE9 becomes U+00E9 rather than a negative
    // value.
    std::transform(m_pBlock->Bytes(), m_pBlock->Bytes() + m_pBlock->Length(), str.begin(),
                   [](char ch) { return static_cast<wchar_t>(static_cast<unsigned char>(ch)); });
    return str;
}

bool CSharedText::IsNarrow() const noexcept
{
    return !m_pBlock || !m_pBlock->IsWide();
}

std::string_view CSharedText::Narrow() const noexcept
{
    // A wide text gives an empty view, the same as an empty text; IsNarrow tells the two apart.
    if (!m_pBlock || m_pBlock->IsWide()) return {};
    return std::string_view(m_pBlock->Bytes(), m_pBlock->Length());
}

std::size_t CSharedText::find(std::wstring_view str, std::size_t nFrom) const noexcept
{
    const std::size_t nLength = size();
    // Written as a subtraction so that nFrom + str.size() cannot overflow. An empty str is found
    // at nFrom.
    if (nFrom > nLength || str.size() > nLength - nFrom) return npos;
    for (std::size_t i = nFrom; i + str.size() <= nLength; ++i)
    {
        std::size_t j = 0;
        while (j < str.size() && (*this)[i + j] == str[j])
            ++j;
        if (j == str.size()) return i;
    }
    return npos;
}

CSharedText CSharedText::Left(std::size_t nCount) const
{
    nCount = std::min(nCount, size());
    // Asking for the whole text, or more, shares the block instead of copying it.
    if (nCount == size()) return *this;
    CSharedText text;
    if (nCount == 0) return text;
    text.m_pBlock = Allocate(nCount, m_pBlock->IsWide());
    if (m_pBlock->IsWide())
        std::copy_n(m_pBlock->Chars(), nCount, text.m_pBlock->Chars());
    else
        std::memcpy(text.m_pBlock->Bytes(), m_pBlock->Bytes(), nCount);
    return text;
}

bool operator==(const CSharedText& a, const CSharedText& b) noexcept
{
    // The same block, or both null, so both empty.
    if (a.m_pBlock == b.m_pBlock) return true;
    const std::size_t nLength = a.size();
    if (nLength != b.size()) return false;
    // Two narrow texts compare their bytes directly. Otherwise characters are compared one by one,
    // widened.
    if (a.IsNarrow() && b.IsNarrow()) return a.Narrow() == b.Narrow();
    for (std::size_t i = 0; i < nLength; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool operator==(const CSharedText& a, std::wstring_view b) noexcept
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

std::ostream& operator<<(std::ostream& out, const CSharedText& text)
{
    std::string strUtf8;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // For example, U+00E9 becomes 0xC3 0xA9, and U+20AC becomes 0xE2 0x82 0xAC.
        const auto ch = static_cast<std::uint32_t>(text[i]);
        if (ch < 0x80)
            strUtf8 += static_cast<char>(ch);
        else if (ch < 0x800)
        {
            strUtf8 += static_cast<char>(0xC0 | (ch >> 6));
            strUtf8 += static_cast<char>(0x80 | (ch & 0x3F));
        }
        else if (ch < 0x10000)
        {
            strUtf8 += static_cast<char>(0xE0 | (ch >> 12));
            strUtf8 += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
            strUtf8 += static_cast<char>(0x80 | (ch & 0x3F));
        }
        else
        {
            // Characters from 0x10000 on take four bytes; only the low 21 bits are used.
            strUtf8 += static_cast<char>(0xF0 | ((ch >> 18) & 0x07));
            strUtf8 += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
            strUtf8 += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
            strUtf8 += static_cast<char>(0x80 | (ch & 0x3F));
        }
    }
    return out << '"' << strUtf8 << '"';
}

} // namespace nsFTP
