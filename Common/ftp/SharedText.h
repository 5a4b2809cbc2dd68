#pragma once
// An immutable text whose copies share one allocation. Listings hold hundreds of thousands of texts, mostly
// 8-bit names, and the same permissions, owner and folder again and again: a record that copies a text costs
// one pointer, and a text costs one small block (a count, a length, the characters).
//
// Characters U+0000 to U+00FF, all the wire can carry, take one byte each; a text with any wider character keeps
// wide characters. Nothing is lost either way. The characters never change once made, and the count of copies
// is atomic, so copies may be made and dropped on any thread.
//
// It converts to and from std::wstring, the engine's wide string, wherever one is asked for.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace nsFTP
{

class CSharedText
{
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    CSharedText() noexcept = default;
    CSharedText(std::wstring_view str);
    CSharedText(const std::wstring& str) : CSharedText(std::wstring_view(str)) {}
    CSharedText(const wchar_t* psz) : CSharedText(std::wstring_view(psz)) {}
    // Bytes from the wire: each byte is the character with the same code.
    static CSharedText FromWire(std::string_view strBytes);

    CSharedText(const CSharedText& other) noexcept;
    CSharedText(CSharedText&& other) noexcept : m_pBlock(other.m_pBlock) { other.m_pBlock = nullptr; }
    CSharedText& operator=(const CSharedText& other) noexcept;
    CSharedText& operator=(CSharedText&& other) noexcept;
    ~CSharedText() { Release(m_pBlock); }

    std::size_t size() const noexcept;
    bool empty() const noexcept { return m_pBlock == nullptr; }
    wchar_t operator[](std::size_t nIndex) const noexcept;
    void clear() noexcept;

    std::wstring Wide() const;
    operator std::wstring() const { return Wide(); }

    // True when every character is one byte; Narrow() then holds them (for an empty text too).
    bool IsNarrow() const noexcept;
    std::string_view Narrow() const noexcept;

    // The position of the first occurrence of str from nFrom on, or npos.
    std::size_t find(std::wstring_view str, std::size_t nFrom = 0) const noexcept;
    // The first nCount characters as a text of their own.
    CSharedText Left(std::size_t nCount) const;
    // True when both are copies of one text (or both empty).
    bool SharesWith(const CSharedText& other) const noexcept { return m_pBlock == other.m_pBlock; }

    friend bool operator==(const CSharedText& a, const CSharedText& b) noexcept;
    friend bool operator==(const CSharedText& a, std::wstring_view b) noexcept;
    friend bool operator==(const CSharedText& a, const std::wstring& b) noexcept { return a == std::wstring_view(b); }
    friend bool operator==(const CSharedText& a, const wchar_t* b) noexcept { return a == std::wstring_view(b); }

private:
    struct CBlock;
    static CBlock* Allocate(std::size_t nLength, bool fWide);
    static void Release(CBlock* pBlock) noexcept;

    CBlock* m_pBlock = nullptr;
};

// UTF-8, for test output and diagnostics.
std::ostream& operator<<(std::ostream& out, const CSharedText& text);

} // namespace nsFTP
