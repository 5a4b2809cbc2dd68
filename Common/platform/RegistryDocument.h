#pragma once
// The registry's content in memory and its text form; no files, no locks.
//
// - Key paths are components joined by "\" (L"SOFTWARE\\Ravelin FTPClient\\Sites"); key paths and value names
//   compare without regard to letter case. A key keeps the spelling it was created with; a value keeps the
//   spelling of its latest write. The empty name is the key's default value.
// - Keys and the values of a key keep their order of creation. Replacing a value keeps its place; a value
//   deleted and written again goes to the end.
// - Lookups are hashed, so reading and writing a document of n values costs O(n).
//
// The text looks like a .reg export:
//   [SOFTWARE\Ravelin FTPClient\Sites]
//   @=hex:01,02
//   "Home"=hex:4a,00,...
//   "Count"=dword:0000002a
//   "Title"="text with \"quotes\", \\ and \n"
//   "Other"=hex(7):00,00
// Names and texts are UTF-8; quotes, backslashes and control characters are escaped (\" \\ \n \r \t \uXXXX).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;

struct CRegValue
{
    std::uint32_t nType = 0;
    std::vector<std::uint8_t> vData;

    bool operator==(const CRegValue&) const = default;
};

// Whether two key paths or value names name the same thing: letter case aside, as the registry compares them.
bool SameRegistryName(std::wstring_view strA, std::wstring_view strB);

struct CRegEntry
{
    std::wstring strName;
    CRegValue value;
};

class CRegistryKey
{
public:
    explicit CRegistryKey(std::wstring strPath) : m_strPath(std::move(strPath)) {}

    const std::wstring& Path() const { return m_strPath; }
    // In order of creation.
    const std::vector<CRegEntry>& Entries() const { return m_vEntries; }

    const CRegValue* Find(std::wstring_view strName) const;
    // Creates the value or replaces the one of the same name, letter case aside; true when anything changed.
    bool Set(std::wstring strName, CRegValue value);
    // True when there was such a value.
    bool Erase(std::wstring_view strName);

private:
    std::wstring m_strPath;
    std::vector<CRegEntry> m_vEntries;
    std::unordered_map<std::wstring, std::size_t> m_mapPositions; // folded name -> index into m_vEntries
};

class CRegistryDocument
{
public:
    // Reads every line it can into the document and returns how many it could not. Comments (";", "#"), blank
    // lines and the header line of a .reg export are skipped; a hex list ending in ",\" goes on in the next line,
    // as .reg exports wrap them. Values before the first valid section belong nowhere and count as unreadable. A
    // repeated name replaces the earlier value, as an import would.
    std::size_t Parse(std::string_view strText);
    // The whole text, starting with a comment line that says who writes it.
    std::string Format() const;

    // In order of creation.
    const std::vector<CRegistryKey>& Keys() const { return m_vKeys; }
    CRegistryKey* FindKey(std::wstring_view strPath);
    const CRegistryKey* FindKey(std::wstring_view strPath) const;
    // The caller has checked the path with IsValidKeyPath.
    CRegistryKey& OpenOrCreateKey(const std::wstring& strPath);

    // Key paths go into the text unescaped between brackets: plain printable text, no empty component.
    static bool IsValidKeyPath(std::wstring_view strPath);
    // Names and texts: any character below U+110000.
    static bool IsValidName(std::wstring_view strName);

    // A REG_SZ value: the text as UTF-16LE units with one terminating zero unit (callers check IsValidName).
    static CRegValue SzValue(std::wstring_view strText);
    // REG_DWORD: four little-endian bytes.
    static CRegValue DwordValue(std::uint32_t nValue);

private:
    std::vector<CRegistryKey> m_vKeys;
    std::unordered_map<std::wstring, std::size_t> m_mapKeys; // folded path -> index into m_vKeys
};
