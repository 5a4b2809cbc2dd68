#pragma once
// Our stand-in for the current user's registry hive: keys by path, typed values, kept in one text file per user.
// Names, order and the text form are CRegistryDocument's; the file, its safety checks and its lock are
// CRegistryFile's.
//
// - The file is $XDG_CONFIG_HOME/Ravelin FTPClient/registry (~/.config when XDG_CONFIG_HOME is unset, empty or
//   relative); RAVELIN_REGISTRY_FILE names another file. Several programs may share it: every call locks it,
//   reads it (or finds it unchanged since this process last read or wrote it) and, to change it, writes a new
//   copy and renames it over the file, so a crash leaves either the old or the new file. The file is mode 0600
//   and folders we create 0700: site records hold passwords.
// - Reading works without write access to the folder. A folder or file that another user owns or may change is
//   neither read nor written.
// - A file with lines that cannot be read is copied to "<file>.broken-<date>-<time>" and the user is told once
//   per broken file and process (nsFTP::ReportError, after the lock is released); the calls go on with the lines
//   that could be read, and the next change writes the file without the others. Reading never rewrites it. When
//   no copy can be made, the file is never rewritten. A file that cannot be read at all fails every call.
// - A call waits at most 10 s for the lock, then fails.
// - Every call returns failure instead of throwing, and pstrError, when given, receives why it failed, as a text
//   for the user (empty when the call succeeded, or when a query simply found nothing).

#include "RegistryDocument.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What a bounded query found: the value's type, its full size and how many bytes went into the caller's buffer.
struct CRegQueryInfo
{
    std::uint32_t nType = 0;
    std::uint64_t nFullSize = 0;
    std::uint64_t nCopied = 0;
};

class CRegistry
{
public:
    static constexpr const char* kFileVariable = "RAVELIN_REGISTRY_FILE";

    // The file the calls use now (the environment is read on every call); empty when no home folder is known.
    static std::string GetFilePath();

    // Creates the key when it is missing. False for an invalid path (empty component, control character).
    static bool CreateKey(const std::wstring& strKey, std::wstring* pstrError = nullptr);
    static bool KeyExists(const std::wstring& strKey, std::wstring* pstrError = nullptr);

    // Creates the key as needed, then creates the value or replaces one of the same name, letter case aside.
    static bool SetValue(const std::wstring& strKey, const std::wstring& strName, std::uint32_t nType,
                         std::span<const std::uint8_t> data, std::wstring* pstrError = nullptr);
    // The whole value; none when the key or the value is missing or the file cannot be read.
    static std::optional<CRegValue> QueryValue(const std::wstring& strKey, const std::wstring& strName,
                                               std::wstring* pstrError = nullptr);
    // Copies at most buffer.size() bytes and tells the full size, as a caller with a fixed buffer needs it.
    static std::optional<CRegQueryInfo> QueryValue(const std::wstring& strKey, const std::wstring& strName,
                                                   std::span<std::uint8_t> buffer, std::wstring* pstrError = nullptr);
    // True when the value is gone afterwards: a missing value or key is no error, even where nothing can be
    // written.
    static bool DeleteValue(const std::wstring& strKey, const std::wstring& strName, std::wstring* pstrError = nullptr);
    // Names in enumeration order; empty for a missing key.
    static std::vector<std::wstring> EnumValueNames(const std::wstring& strKey, std::wstring* pstrError = nullptr);

    // REG_DWORD as four little-endian bytes.
    static bool SetDword(const std::wstring& strKey, const std::wstring& strName, std::uint32_t nValue,
                         std::wstring* pstrError = nullptr);
    // Only a REG_DWORD of four bytes.
    static std::optional<std::uint32_t> QueryDword(const std::wstring& strKey, const std::wstring& strName,
                                                   std::wstring* pstrError = nullptr);
    // REG_SZ as UTF-16LE code units with a terminating zero unit.
    static bool SetString(const std::wstring& strKey, const std::wstring& strName, const std::wstring& strValue,
                          std::wstring* pstrError = nullptr);
    // Only a REG_SZ; the text ends at the first zero unit.
    static std::optional<std::wstring> QueryString(const std::wstring& strKey, const std::wstring& strName,
                                                   std::wstring* pstrError = nullptr);
};
