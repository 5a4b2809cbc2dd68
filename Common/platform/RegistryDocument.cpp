/*
 * Parses and formats the settings text and holds it in memory as keys of named, typed values. The
 * text follows the registry export layout. A [path] line opens a key, and each following line is
 * "name"=value or @=value. A value is a quoted text, dword:<hex>, hex:<bytes> or
 * hex(<type>):<bytes>. Keys and entries stay in vectors in the order they first appeared, while
 * maps from upper-cased names to vector indices make lookups ignore letter case. Parse counts the
 * lines it cannot use instead of failing, and Format writes keys and values in the forms Parse
 * reads.
 */
#include "RegistryDocument.h"

#include "LittleEndian.h"
#include "Utf16.h"

#include <QChar>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

namespace
{

// Starts every formatted file; Parse skips it as a comment because it begins with ';'.
constexpr const char* kHeader = "; Ravelin FTPClient settings. The programs rewrite this file on every change.\n";

// ---- Characters, names and paths

bool IsControl(std::uint32_t nCode)
{
    // C0 controls and DEL: escaped inside quoted text and refused in key paths.
    return nCode < 0x20 || nCode == 0x7F;
}
bool IsSurrogate(std::uint32_t nCode)
{
    return nCode >= 0xD800 && nCode <= 0xDFFF;
}

// Upper case, as the registry compares names; ASCII stays independent of Qt and of the locale.
std::wstring FoldCase(std::wstring_view str)
{
    std::wstring strFolded(str);
    for (wchar_t& ch : strFolded)
    {
        const auto nCode = static_cast<std::uint32_t>(ch);
        // ASCII letters are mapped by hand, so key names of plain ASCII compare the same whatever
        // the locale.
        if (nCode < 0x80)
        {
            if (ch >= L'a' && ch <= L'z') ch = static_cast<wchar_t>(ch - L'a' + L'A');
        }
        else if (nCode <= 0x10FFFF)
            ch = static_cast<wchar_t>(QChar::toUpper(static_cast<char32_t>(nCode)));
    }
    return strFolded;
}

void AppendUtf8(std::string& str, std::uint32_t nCode)
{
    // Picks 1 to 4 bytes by the code point's range. Example: U+00E9 gives 0xC3 0xA9.
    if (nCode < 0x80)
        str += static_cast<char>(nCode);
    else if (nCode < 0x800)
    {
        str += static_cast<char>(0xC0 | (nCode >> 6));
        str += static_cast<char>(0x80 | (nCode & 0x3F));
    }
    else if (nCode < 0x10000)
    {
        str += static_cast<char>(0xE0 | (nCode >> 12));
        str += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
        str += static_cast<char>(0x80 | (nCode & 0x3F));
    }
    else
    {
        str += static_cast<char>(0xF0 | (nCode >> 18));
        str += static_cast<char>(0x80 | ((nCode >> 12) & 0x3F));
        str += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
        str += static_cast<char>(0x80 | (nCode & 0x3F));
    }
}

std::string Utf8FromWide(std::wstring_view str)
{
    std::string strOut;
    // Each wchar_t is taken as one whole code point, not as a UTF-16 unit.
    for (wchar_t ch : str)
        AppendUtf8(strOut, static_cast<std::uint32_t>(ch));
    return strOut;
}

// One well-formed UTF-8 sequence at str[nPos]; nPos moves past it.
std::optional<std::uint32_t> DecodeUtf8(std::string_view str, std::size_t& nPos)
{
    // The caller must keep nPos below str.size(); both callers loop only while it is.
    const auto nLead = static_cast<unsigned char>(str[nPos]);
    if (nLead < 0x80)
    {
        ++nPos;
        return nLead;
    }
    std::size_t nMore = 0;
    std::uint32_t nCode = 0;
    std::uint32_t nMin = 0;
    // The lead byte gives the number of continuation bytes, its payload bits and the least code
    // point that length may carry. That minimum refuses overlong forms: 0xC0 0x80 decodes to 0 but
    // is below 0x80.
    if ((nLead & 0xE0) == 0xC0)
        nMore = 1, nCode = nLead & 0x1F, nMin = 0x80;
    else if ((nLead & 0xF0) == 0xE0)
        nMore = 2, nCode = nLead & 0x0F, nMin = 0x800;
    else if ((nLead & 0xF8) == 0xF0)
        nMore = 3, nCode = nLead & 0x07, nMin = 0x10000;
    else
        return std::nullopt;
    // The last continuation byte sits at nPos + nMore, so that index must lie inside str.
    if (nPos + nMore >= str.size()) return std::nullopt;
    for (std::size_t i = 1; i <= nMore; ++i)
    {
        const auto nByte = static_cast<unsigned char>(str[nPos + i]);
        if ((nByte & 0xC0) != 0x80) return std::nullopt;
        nCode = (nCode << 6) | (nByte & 0x3F);
    }
    // Code points above U+10FFFF and surrogate halves are refused too. On any failure nPos has not
    // moved.
    if (nCode < nMin || nCode > 0x10FFFF || IsSurrogate(nCode)) return std::nullopt;
    nPos += nMore + 1;
    return nCode;
}

// The whole input must decode or there is no result. Parse uses this for key paths, so one bad
// byte makes the whole section line unreadable.
std::optional<std::wstring> WideFromUtf8(std::string_view str)
{
    std::wstring strOut;
    for (std::size_t nPos = 0; nPos < str.size();)
    {
        const auto nCode = DecodeUtf8(str, nPos);
        if (!nCode) return std::nullopt;
        strOut.push_back(static_cast<wchar_t>(*nCode));
    }
    return strOut;
}

int HexDigit(char ch)
{
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// 1 to 8 hex digits, nothing else.
std::optional<std::uint32_t> ParseHex32(std::string_view str)
{
    // At most 8 digits keeps the value within 32 bits. Example: "ff" gives 255, while a nine-digit
    // "100000000" is refused.
    if (str.empty() || str.size() > 8) return std::nullopt;
    std::uint32_t nValue = 0;
    for (char ch : str)
    {
        const int nDigit = HexDigit(ch);
        if (nDigit < 0) return std::nullopt;
        nValue = (nValue << 4) | static_cast<std::uint32_t>(nDigit);
    }
    return nValue;
}

std::string_view Trim(std::string_view str)
{
    // Only space, tab and carriage return; removing the carriage return makes CRLF files read like
    // LF files.
    const auto fSpace = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; };
    while (!str.empty() && fSpace(str.front()))
        str.remove_prefix(1);
    while (!str.empty() && fSpace(str.back()))
        str.remove_suffix(1);
    return str;
}

void AppendQuoted(std::string& strOut, std::wstring_view str)
{
    strOut += '"';
    for (wchar_t ch : str)
    {
        const auto nCode = static_cast<std::uint32_t>(ch);
        if (ch == L'"')
            strOut += "\\\"";
        else if (ch == L'\\')
            strOut += "\\\\";
        else if (ch == L'\n')
            strOut += "\\n";
        else if (ch == L'\r')
            strOut += "\\r";
        else if (ch == L'\t')
            strOut += "\\t";
        else if (IsControl(nCode) || IsSurrogate(nCode))
        {
            char szEscape[8];
            // Controls and surrogates lie below 0x10000, so four digits always suffice, and the
            // buffer holds the six characters plus the terminator.
            std::snprintf(szEscape, sizeof szEscape, "\\u%04X", static_cast<unsigned>(nCode));
            strOut += szEscape;
        }
        else
            AppendUtf8(strOut, nCode);
    }
    strOut += '"';
}

// A quoted text starting at str[nPos]; nPos moves past the closing quote.
std::optional<std::wstring> ParseQuoted(std::string_view str, std::size_t& nPos)
{
    // No result on a missing opening or closing quote, an unknown escape, a raw control byte or
    // malformed UTF-8; callers then discard nPos.
    if (nPos >= str.size() || str[nPos] != '"') return std::nullopt;
    ++nPos;
    std::wstring strText;
    while (nPos < str.size())
    {
        const char ch = str[nPos];
        if (ch == '"')
        {
            ++nPos;
            return strText;
        }
        if (ch == '\\')
        {
            if (nPos + 1 >= str.size()) return std::nullopt;
            const char chEscape = str[nPos + 1];
            nPos += 2;
            switch (chEscape)
            {
            case '"':
            case '\\':
                strText.push_back(static_cast<wchar_t>(chEscape));
                break;
            case 'n':
                strText.push_back(L'\n');
                break;
            case 'r':
                strText.push_back(L'\r');
                break;
            case 't':
                strText.push_back(L'\t');
                break;
            case 'u':
            {
                if (nPos + 4 > str.size()) return std::nullopt;
                const auto nCode = ParseHex32(str.substr(nPos, 4));
                if (!nCode) return std::nullopt;
                strText.push_back(static_cast<wchar_t>(*nCode));
                nPos += 4;
                break;
            }
            default:
                return std::nullopt;
            }
            continue;
        }
        // Formatted text never holds a raw control byte inside quotes, so one found here marks the
        // line as unreadable.
        if (IsControl(static_cast<unsigned char>(ch))) return std::nullopt;
        const auto nCode = DecodeUtf8(str, nPos);
        if (!nCode) return std::nullopt;
        strText.push_back(static_cast<wchar_t>(*nCode));
    }
    return std::nullopt;
}

// ---- Values in the file

// REG_SZ data that the quoted form gives back byte for byte: whole units, one zero unit at the end, no other.
std::optional<std::wstring> QuotableText(const std::vector<std::uint8_t>& vData)
{
    if (vData.size() < 2 || vData.size() % 2 != 0) return std::nullopt;
    std::u16string units = Utf16FromLeBytes(vData);
    // Example: bytes 61 00 00 00 give "a", while 61 00 00 00 62 00 00 00 hold a second zero unit
    // and fall back to the hex form.
    if (units.back() != 0) return std::nullopt;
    units.pop_back();
    if (units.find(u'\0') != std::u16string::npos) return std::nullopt;
    return WideFromUtf16(units);
}

// Picks the most readable form the data allows. A 4-byte REG_DWORD becomes dword: with 8 hex
// digits, and REG_SZ data that QuotableText accepts becomes a quoted text. Anything else is a
// comma-separated byte list after hex: for REG_BINARY, or after hex(<type in hex>): for any other
// type. Example: REG_DWORD 255 gives dword:000000ff.
std::string FormatValue(const CRegValue& value)
{
    std::string str;
    char szNumber[16];
    if (value.nType == REG_DWORD && value.vData.size() == 4)
    {
        const std::uint32_t nValue = ReadLe32(value.vData, 0);
        std::snprintf(szNumber, sizeof szNumber, "%08x", static_cast<unsigned>(nValue));
        return str + "dword:" + szNumber;
    }
    if (value.nType == REG_SZ)
    {
        if (const auto strText = QuotableText(value.vData))
        {
            AppendQuoted(str, *strText);
            return str;
        }
    }
    if (value.nType == REG_BINARY)
        str = "hex:";
    else
    {
        std::snprintf(szNumber, sizeof szNumber, "%x", static_cast<unsigned>(value.nType));
        str = std::string("hex(") + szNumber + "):";
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    str.reserve(str.size() + value.vData.size() * 3);
    for (std::size_t i = 0; i < value.vData.size(); ++i)
    {
        if (i > 0) str += ',';
        // Two lower-case digits per byte, high half first. Example: the bytes 0x0A and 0xFF give
        // 0a,ff.
        str += kDigits[value.vData[i] >> 4];
        str += kDigits[value.vData[i] & 0x0F];
    }
    return str;
}

std::optional<std::vector<std::uint8_t>> ParseHexList(std::string_view str)
{
    std::vector<std::uint8_t> vData;
    // An empty or blank list is valid and yields no bytes, which is what FormatValue writes for
    // empty data.
    if (Trim(str).empty()) return vData;
    while (true)
    {
        const std::size_t nComma = str.find(',');
        const std::string_view strByte = Trim(str.substr(0, nComma));
        // Each item must be exactly two hex digits after trimming. So "a" or "0ab" fail, and a
        // trailing comma leaves an empty last item that fails as well.
        if (strByte.size() != 2 || HexDigit(strByte[0]) < 0 || HexDigit(strByte[1]) < 0) return std::nullopt;
        vData.push_back(static_cast<std::uint8_t>(HexDigit(strByte[0]) * 16 + HexDigit(strByte[1])));
        if (nComma == std::string_view::npos) return vData;
        str.remove_prefix(nComma + 1);
    }
}

std::optional<CRegValue> ParseValue(std::string_view str)
{
    // The prefix picks the form. A quoted text must end the line, and text and DWORD values are
    // rebuilt through SzValue and DwordValue, so they hold the bytes those builders make.
    if (str.starts_with('"'))
    {
        std::size_t nPos = 0;
        const auto strText = ParseQuoted(str, nPos);
        if (!strText || nPos != str.size()) return std::nullopt;
        return CRegistryDocument::SzValue(*strText);
    }
    if (str.starts_with("dword:"))
    {
        const auto nValue = ParseHex32(str.substr(6));
        if (!nValue) return std::nullopt;
        return CRegistryDocument::DwordValue(*nValue);
    }
    std::uint32_t nType = REG_BINARY;
    if (str.starts_with("hex:"))
        str.remove_prefix(4);
    else if (str.starts_with("hex("))
    {
        // The type is the hex number between "hex(" and "):". Example: hex(7):00,00 gives type 7
        // with two zero bytes.
        const std::size_t nClose = str.find("):");
        if (nClose == std::string_view::npos) return std::nullopt;
        const auto nParsed = ParseHex32(str.substr(4, nClose - 4));
        if (!nParsed) return std::nullopt;
        nType = *nParsed;
        str.remove_prefix(nClose + 2);
    }
    else
        return std::nullopt;
    auto vData = ParseHexList(str);
    if (!vData) return std::nullopt;
    return CRegValue{nType, std::move(*vData)};
}

// Name and value of a line "name"=value or @=value.
std::optional<std::pair<std::wstring, CRegValue>> ParseValueLine(std::string_view strLine)
{
    std::wstring strName;
    std::size_t nPos = 0;
    // @ stands for the unnamed value and is stored with an empty name. A quoted name may be empty
    // too, and Format writes both as @.
    if (strLine.starts_with('@'))
        nPos = 1;
    else
    {
        auto strParsed = ParseQuoted(strLine, nPos);
        if (!strParsed) return std::nullopt;
        strName = std::move(*strParsed);
    }
    // Spaces are allowed around the equals sign. Example: "Port" = dword:00000015 gives Port with
    // 21.
    const std::string_view strRest = Trim(strLine.substr(nPos));
    if (!strRest.starts_with('=')) return std::nullopt;
    auto value = ParseValue(Trim(strRest.substr(1)));
    if (!value) return std::nullopt;
    return std::make_pair(std::move(strName), std::move(*value));
}

} // namespace

bool SameRegistryName(std::wstring_view strA, std::wstring_view strB)
{
    // Comparing sizes first settles unequal lengths, since folding never changes a length.
    return strA.size() == strB.size() && FoldCase(strA) == FoldCase(strB);
}

// ---- Keys

const CRegValue* CRegistryKey::Find(std::wstring_view strName) const
{
    const auto it = m_mapPositions.find(FoldCase(strName));
    return it == m_mapPositions.end() ? nullptr : &m_vEntries[it->second].value;
}

bool CRegistryKey::Set(std::wstring strName, CRegValue value)
{
    // try_emplace records the next index only when the folded name is new; otherwise it yields the
    // position of the existing entry.
    const auto [it, fInserted] = m_mapPositions.try_emplace(FoldCase(strName), m_vEntries.size());
    if (fInserted)
    {
        m_vEntries.push_back(CRegEntry{std::move(strName), std::move(value)});
        return true;
    }
    CRegEntry& entry = m_vEntries[it->second];
    // Only an identical name and value count as no change. A name that differs only in case
    // replaces the stored spelling and reports a change, so the file is rewritten.
    if (entry.strName == strName && entry.value == value) return false;
    entry.strName = std::move(strName);
    entry.value = std::move(value);
    return true;
}

bool CRegistryKey::Erase(std::wstring_view strName)
{
    const auto it = m_mapPositions.find(FoldCase(strName));
    if (it == m_mapPositions.end()) return false;
    const std::size_t nErased = it->second;
    m_mapPositions.erase(it);
    // Erasing shifts every later entry down by one, so each stored index above the erased one
    // drops by one to keep the map in step.
    m_vEntries.erase(m_vEntries.begin() + static_cast<std::ptrdiff_t>(nErased));
    for (auto& [strFolded, nPosition] : m_mapPositions)
        if (nPosition > nErased) --nPosition;
    return true;
}

// ---- The document

CRegistryKey* CRegistryDocument::FindKey(std::wstring_view strPath)
{
    const auto it = m_mapKeys.find(FoldCase(strPath));
    return it == m_mapKeys.end() ? nullptr : &m_vKeys[it->second];
}

const CRegistryKey* CRegistryDocument::FindKey(std::wstring_view strPath) const
{
    return const_cast<CRegistryDocument*>(this)->FindKey(strPath);
}

CRegistryKey& CRegistryDocument::OpenOrCreateKey(const std::wstring& strPath)
{
    // A new key goes to the end of m_vKeys and keeps its first spelling; the same path in other
    // letter case returns the existing key. The reference holds only until the next key is added,
    // since the vector may move.
    const auto [it, fInserted] = m_mapKeys.try_emplace(FoldCase(strPath), m_vKeys.size());
    if (fInserted) m_vKeys.emplace_back(strPath);
    return m_vKeys[it->second];
}

bool CRegistryDocument::IsValidKeyPath(std::wstring_view strPath)
{
    bool fComponentEmpty = true;
    for (wchar_t ch : strPath)
    {
        const auto nCode = static_cast<std::uint32_t>(ch);
        if (ch == L'\\')
        {
            if (fComponentEmpty) return false;
            fComponentEmpty = true;
            continue;
        }
        if (IsControl(nCode) || IsSurrogate(nCode) || nCode > 0x10FFFF) return false;
        fComponentEmpty = false;
    }
    return !fComponentEmpty;
}

bool CRegistryDocument::IsValidName(std::wstring_view strName)
{
    // Only values above 0x10FFFF are refused; controls pass, and AppendQuoted escapes them.
    return std::ranges::all_of(strName, [](wchar_t ch) { return static_cast<std::uint32_t>(ch) <= 0x10FFFF; });
}

CRegValue CRegistryDocument::SzValue(std::wstring_view strText)
{
    CRegValue value{REG_SZ, {}};
    // Little-endian UTF-16 followed by one zero unit. Example: "ab" gives 61 00 62 00 00 00. When
    // Utf16FromWide gives no result, the data is only the zero unit.
    AppendUtf16Le(value.vData, Utf16FromWide(strText).value_or(std::u16string()));
    value.vData.push_back(0);
    value.vData.push_back(0);
    return value;
}

CRegValue CRegistryDocument::DwordValue(std::uint32_t nValue)
{
    CRegValue value{REG_DWORD, std::vector<std::uint8_t>(4)};
    // Least significant byte first. Example: 21 gives 15 00 00 00.
    WriteLe32(value.vData, 0, nValue);
    return value;
}

std::size_t CRegistryDocument::Parse(std::string_view strText)
{
    // These three leading bytes are dropped, so they never reach the first line.
    if (strText.starts_with("\xEF\xBB\xBF")) strText.remove_prefix(3);
    // Unreadable lines are counted and skipped; everything else still goes into the document.
    std::size_t nBad = 0;
    // The section's key by index: m_vKeys grows when other sections follow.
    constexpr std::size_t kNoKey = static_cast<std::size_t>(-1);
    std::size_t nKey = kNoKey;
    std::size_t nPos = 0;
    // Each call returns the next line trimmed and moves nPos past its newline. The last line may
    // lack one; nPos then passes the end, which ends the loop.
    const auto fnNextLine = [&]()
    {
        std::size_t nEnd = strText.find('\n', nPos);
        if (nEnd == std::string_view::npos) nEnd = strText.size();
        const std::string_view strLine = Trim(strText.substr(nPos, nEnd - nPos));
        nPos = nEnd + 1;
        return strLine;
    };
    std::string strLine;
    while (nPos < strText.size())
    {
        strLine = fnNextLine();
        while (strLine.ends_with(",\\") && nPos < strText.size())
        {
            strLine.pop_back();
            strLine += fnNextLine();
        }
        // Blank lines, comments and the registry editor's export headers are skipped without
        // counting as bad.
        if (strLine.empty() || strLine[0] == ';' || strLine[0] == '#' || strLine == "REGEDIT4" ||
            strLine.starts_with("Windows Registry Editor Version "))
            continue;
        if (strLine[0] == '[')
        {
            // Every section line closes the previous section first. After an unreadable one, the
            // value lines that follow count as bad instead of landing in the earlier key.
            nKey = kNoKey;
            if (strLine.size() >= 2 && strLine.back() == ']')
            {
                const auto strPath = WideFromUtf8(std::string_view(strLine).substr(1, strLine.size() - 2));
                if (strPath && IsValidKeyPath(*strPath))
                {
                    // A repeated section for the same key, in any letter case, reopens the
                    // existing key, and its values merge into it.
                    nKey = static_cast<std::size_t>(&OpenOrCreateKey(*strPath) - m_vKeys.data());
                    continue;
                }
            }
            ++nBad;
            continue;
        }
        auto entry = ParseValueLine(strLine);
        // A value line before any section, or after an unreadable section line, counts as bad.
        if (!entry || nKey == kNoKey)
        {
            ++nBad;
            continue;
        }
        // A later line for the same name in a key replaces the earlier value but keeps the earlier
        // position.
        m_vKeys[nKey].Set(std::move(entry->first), std::move(entry->second));
    }
    return nBad;
}

std::string CRegistryDocument::Format() const
{
    // Keys follow m_vKeys order, each as a blank line and its [path] line followed by its entries
    // in order. A key without values still gets its section line, so it survives being read back.
    std::string strText = kHeader;
    for (const CRegistryKey& key : m_vKeys)
    {
        // Key paths are written unescaped as UTF-8. Parse takes everything between the first [ and
        // the last ], so a ] inside a path still reads back.
        strText += "\n[" + Utf8FromWide(key.Path()) + "]\n";
        for (const CRegEntry& entry : key.Entries())
        {
            if (entry.strName.empty())
                strText += '@';
            else
                AppendQuoted(strText, entry.strName);
            strText += '=';
            strText += FormatValue(entry.value);
            strText += '\n';
        }
    }
    return strText;
}
