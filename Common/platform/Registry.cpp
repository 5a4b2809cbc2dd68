/*
 * Implements the CRegistry calls on top of one settings file shared by several processes. Each
 * public call checks its key path and then hands a small function to Transact. Transact takes the
 * process mutex and opens and reads the file through CRegistryFile. It reuses the cached
 * CRegistryDocument while the file's identity is unchanged, and with write access it formats and
 * replaces the file only when the function reports a change. CreateKey and DeleteValue first look
 * with read access, so a call with nothing to do succeeds without write permission. Reports about
 * broken files reach nsFTP::ReportError only after the mutex is released.
 */
#include "Registry.h"

#include "LittleEndian.h"
#include "RegistryFile.h"
#include "Utf16.h"
#include "ftp/Report.h"

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>
#include <utility>

#include <pwd.h>
#include <unistd.h>

namespace
{

constexpr const char* kFolderName = "Ravelin FTPClient";
constexpr const char* kFileName = "registry";

using EAccess = CRegistryFile::EAccess;
using ERead = CRegistryFile::ERead;

// Takes HOME when it is set and not empty, otherwise the password database entry of the real user
// id. It is empty when neither gives a folder, and GetFilePath turns that into an empty path.
std::string HomeFolder()
{
    if (const char* pszHome = std::getenv("HOME"); pszHome && *pszHome) return pszHome;
    struct passwd pw
    {
    };
    struct passwd* pResult = nullptr;
    // The entry's strings must fit this fixed 16 KiB buffer; a lookup that needs more returns
    // nonzero and counts as no home folder.
    std::vector<char> vBuffer(16384);
    if (getpwuid_r(getuid(), &pw, vBuffer.data(), vBuffer.size(), &pResult) == 0 && pResult && pResult->pw_dir)
        return pResult->pw_dir;
    return {};
}

std::wstring InvalidKeyText(const std::wstring& strKey)
{
    return L"\"" + strKey + L"\" is not a valid settings key.";
}

// One call at a time in this process; the lock file orders the processes. Guards everything below.
std::mutex g_mutexCalls;

// The document of the file as this process last read or wrote it, valid while the file keeps that identity.
// Only a file read without faults is kept: a broken one is read again, so that its bytes are at hand for the copy.
struct CCache
{
    std::string strPath;
    std::optional<CFileIdentity> id;
    CRegistryDocument doc;
};
// Touched only under g_mutexCalls. strPath ties the document to one file: when the environment
// names another file, no identity is offered to Read, so the document is built again.
CCache g_cache;

// Broken files this process has met, by path and identity, and whether a copy of each was kept. The user hears
// of each broken file once; a file we rewrite is a new file.
using CBrokenFile = std::pair<std::string, CFileIdentity>;
// Orders by path and then by every identity field, so the same path with another size, inode or
// time counts as another broken file and is reported again.
struct CBrokenFileLess
{
    static auto Tie(const CBrokenFile& file)
    {
        const CFileIdentity& id = file.second;
        return std::tie(file.first, id.nDevice, id.nInode, id.nSize, id.nModifiedSec, id.nModifiedNsec, id.nChangedSec,
                        id.nChangedNsec);
    }
    bool operator()(const CBrokenFile& a, const CBrokenFile& b) const { return Tie(a) < Tie(b); }
};
std::map<CBrokenFile, bool, CBrokenFileLess> g_mapBroken;

// Whether the file may be replaced; strReport receives the text for the user, if any.
bool HandleBrokenFile(CRegistryFile& file, const std::string& strBytes, const CFileIdentity& id,
                      std::wstring& strReport)
{
    // A file already copied under this path and identity may be replaced without a second copy.
    // Otherwise a copy is tried on every call, but the user text is built only the first time the
    // file is seen. A later failed retry stays silent, and a later success allows writing.
    const auto key = std::make_pair(file.Path(), id);
    const auto it = g_mapBroken.find(key);
    if (it != g_mapBroken.end() && it->second) return true;
    std::string strCopy;
    int nError = 0;
    const bool fCopied = file.KeepCopy(strBytes, strCopy, nError);
    if (it == g_mapBroken.end())
    {
        const std::wstring strFile = L"The settings file \"" + CRegistryFile::DisplayPath(file.Path()) +
                                     L"\" contains lines that cannot be read";
        if (fCopied)
            strReport = strFile + L". A copy of it was kept as \"" + CRegistryFile::DisplayPath(strCopy) +
                        L"\". The program goes on with the settings it could read; the unreadable lines are left "
                        L"out when the settings are next saved.";
        else
            strReport = strFile + L", and no copy of it could be kept as \"" + CRegistryFile::DisplayPath(strCopy) +
                        L"\" (" + QString::fromStdString(std::generic_category().message(nError)).toStdWString() +
                        L"). The program goes on with the settings it could read and leaves the file unchanged.";
    }
    g_mapBroken[key] = fCopied;
    return fCopied;
}

// Under the locks: runs fn on the document of the file and, for writing, writes the file when fn reports a
// change. Reading never creates anything: a missing folder or file is an empty registry.
bool TransactLocked(EAccess eAccess, const std::function<bool(CRegistryDocument&)>& fn, std::wstring& strError,
                    std::wstring& strReport)
{
    std::lock_guard lock(g_mutexCalls);
    // The path is worked out again on every call, so a change in the environment takes effect at
    // once.
    const std::string strPath = CRegistry::GetFilePath();
    if (strPath.empty())
    {
        strError = L"The settings cannot be used: the home folder is not known.";
        return false;
    }
    // When Open fails, strError already holds the reason and nothing is read.
    auto file = CRegistryFile::Open(strPath, eAccess, strError);
    if (!file) return false;

    // Only an identity recorded for this same path lets Read answer Unchanged, which keeps the
    // parsed document instead of parsing the bytes again.
    const std::optional<CFileIdentity> known = g_cache.strPath == strPath ? g_cache.id : std::nullopt;
    std::string strBytes;
    CFileIdentity id;
    bool fMayWrite = true;
    switch (file->Read(known, strBytes, id, strError))
    {
    case ERead::Failed:
        return false; // never replace what we could not read
    case ERead::Unchanged:
        break;
    case ERead::Missing:
        // No file yet: an empty document with no identity, so a write creates the file and the
        // next call looks at the disk again.
        g_cache = CCache{strPath, std::nullopt, {}};
        break;
    case ERead::Read:
    {
        // The old document goes before parsing, so entries from an earlier state of the file
        // cannot survive into this one.
        g_cache = CCache{strPath, std::nullopt, {}};
        // Parse returns the count of unreadable lines. With none, the identity is cached; with
        // some, it is not, and whether writing is allowed depends on the copy.
        if (g_cache.doc.Parse(strBytes) > 0)
            fMayWrite = HandleBrokenFile(*file, strBytes, id, strReport);
        else
            g_cache.id = id;
        break;
    }
    }

    // When fn reports no change, the call succeeds without writing; every read and every write
    // that finds nothing to do ends here.
    if (!fn(g_cache.doc)) return true;
    // The document has changed: it matches no file until it is written.
    g_cache.id.reset();
    if (eAccess != EAccess::Write) return false; // a reader must not change the document
    if (!fMayWrite)
    {
        strError = L"The settings file \"" + CRegistryFile::DisplayPath(strPath) +
                   L"\" contains lines that cannot be read, and no copy of it could be kept, so it is not "
                   L"replaced.";
        return false;
    }
    std::optional<CFileIdentity> idNew;
    // If Replace fails, the identity stays reset, so the next call reads the file again and the
    // unsaved change in the cache is dropped.
    if (!file->Replace(g_cache.doc.Format(), idNew, strError)) return false;
    g_cache.id = idNew;
    return true;
}

bool Transact(EAccess eAccess, const std::function<bool(CRegistryDocument&)>& fn, std::wstring* pstrError)
{
    std::wstring strError;
    std::wstring strReport;
    const bool fResult = TransactLocked(eAccess, fn, strError, strReport);
    if (pstrError) *pstrError = std::move(strError);
    // After the locks are gone: a message box may stay open for long.
    nsFTP::ReportError(strReport);
    return fResult;
}

// Reading: fn looks at the document and must not change it.
bool Read(const std::function<void(const CRegistryDocument&)>& fn, std::wstring* pstrError)
{
    // fn is wrapped so it always reports no change: Transact then never writes, and its result is
    // true exactly when the file was read, found unchanged or found missing.
    return Transact(
        EAccess::Read,
        [&](CRegistryDocument& doc)
        {
            fn(doc);
            return false;
        },
        pstrError);
}

} // namespace

std::string CRegistry::GetFilePath()
{
    // The variable named by kFileVariable wins whenever it is not empty, and its value is used as
    // given.
    if (const char* pszFile = std::getenv(kFileVariable); pszFile && *pszFile) return pszFile;
    std::string strConfig;
    // XDG_CONFIG_HOME counts only when it starts with '/'; anything else falls back to
    // HOME/.config. Example: XDG_CONFIG_HOME=/cfg gives /cfg/<kFolderName>/<kFileName>.
    if (const char* pszConfig = std::getenv("XDG_CONFIG_HOME"); pszConfig && pszConfig[0] == '/')
        strConfig = pszConfig;
    else
    {
        const std::string strHome = HomeFolder();
        if (strHome.empty()) return {};
        strConfig = strHome + "/.config";
    }
    return strConfig + "/" + kFolderName + "/" + kFileName;
}

bool CRegistry::CreateKey(const std::wstring& strKey, std::wstring* pstrError)
{
    if (!CRegistryDocument::IsValidKeyPath(strKey))
    {
        if (pstrError) *pstrError = InvalidKeyText(strKey);
        return false;
    }
    // An existing key needs no write access.
    if (KeyExists(strKey, pstrError)) return true;
    return Transact(
        EAccess::Write,
        [&](CRegistryDocument& doc)
        {
            // Another process may have created the key after the read above. Finding it here
            // reports no change, so nothing is written and the call still succeeds.
            if (doc.FindKey(strKey)) return false;
            doc.OpenOrCreateKey(strKey);
            return true;
        },
        pstrError);
}

bool CRegistry::KeyExists(const std::wstring& strKey, std::wstring* pstrError)
{
    if (!CRegistryDocument::IsValidKeyPath(strKey))
    {
        if (pstrError) *pstrError = InvalidKeyText(strKey);
        return false;
    }
    bool fFound = false;
    const bool fRead = Read([&](const CRegistryDocument& doc) { fFound = doc.FindKey(strKey) != nullptr; }, pstrError);
    // False both for a missing key and for a failed read; only pstrError tells them apart.
    return fRead && fFound;
}

bool CRegistry::SetValue(const std::wstring& strKey, const std::wstring& strName, std::uint32_t nType,
                         std::span<const std::uint8_t> data, std::wstring* pstrError)
{
    if (!CRegistryDocument::IsValidKeyPath(strKey))
    {
        if (pstrError) *pstrError = InvalidKeyText(strKey);
        return false;
    }
    if (!CRegistryDocument::IsValidName(strName))
    {
        if (pstrError) *pstrError = L"The name of a setting contains a character that cannot be stored.";
        return false;
    }
    return Transact(
        EAccess::Write,
        [&](CRegistryDocument& doc) {
            // Set answers false when an entry of exactly this name already holds equal data, so
            // storing the same value again writes nothing. A newly created key always gets a new
            // entry and is written.
            return doc.OpenOrCreateKey(strKey).Set(strName, CRegValue{nType, {data.begin(), data.end()}});
        },
        pstrError);
}

std::optional<CRegValue> CRegistry::QueryValue(const std::wstring& strKey, const std::wstring& strName,
                                               std::wstring* pstrError)
{
    std::optional<CRegValue> value;
    if (!CRegistryDocument::IsValidKeyPath(strKey))
    {
        if (pstrError) *pstrError = InvalidKeyText(strKey);
        return value;
    }
    // Read's own result is not checked: on failure value stays empty and pstrError carries the
    // reason.
    Read(
        [&](const CRegistryDocument& doc)
        {
            if (const CRegistryKey* pKey = doc.FindKey(strKey))
                if (const CRegValue* pValue = pKey->Find(strName)) value = *pValue;
        },
        pstrError);
    return value;
}

std::optional<CRegQueryInfo> CRegistry::QueryValue(const std::wstring& strKey, const std::wstring& strName,
                                                   std::span<std::uint8_t> buffer, std::wstring* pstrError)
{
    const auto value = QueryValue(strKey, strName, pstrError);
    if (!value) return std::nullopt;
    // Example: a 10-byte value and a 4-byte buffer copy 4 bytes and report nFullSize 10 and
    // nCopied 4.
    const std::size_t nCopied = std::min(buffer.size(), value->vData.size());
    std::copy_n(value->vData.begin(), nCopied, buffer.begin());
    return CRegQueryInfo{value->nType, value->vData.size(), nCopied};
}

bool CRegistry::DeleteValue(const std::wstring& strKey, const std::wstring& strName, std::wstring* pstrError)
{
    if (!CRegistryDocument::IsValidKeyPath(strKey))
    {
        if (pstrError) *pstrError = InvalidKeyText(strKey);
        return false;
    }
    const auto fnFind = [&](const CRegistryDocument& doc)
    {
        const CRegistryKey* pKey = doc.FindKey(strKey);
        return pKey && pKey->Find(strName);
    };
    // A missing value needs no write access.
    bool fFound = false;
    if (!Read([&](const CRegistryDocument& doc) { fFound = fnFind(doc); }, pstrError)) return false;
    if (!fFound) return true;
    return Transact(
        EAccess::Write,
        [&](CRegistryDocument& doc)
        {
            // The value may have gone since the read. Erase then answers false, nothing is
            // written, and the call still succeeds.
            CRegistryKey* pKey = doc.FindKey(strKey);
            return pKey && pKey->Erase(strName);
        },
        pstrError);
}

std::vector<std::wstring> CRegistry::EnumValueNames(const std::wstring& strKey, std::wstring* pstrError)
{
    std::vector<std::wstring> vNames;
    if (!CRegistryDocument::IsValidKeyPath(strKey))
    {
        if (pstrError) *pstrError = InvalidKeyText(strKey);
        return vNames;
    }
    Read(
        [&](const CRegistryDocument& doc)
        {
            if (const CRegistryKey* pKey = doc.FindKey(strKey))
            {
                vNames.reserve(pKey->Entries().size());
                // Names come back spelled as they were stored, letter case included, in the key's
                // entry order.
                for (const CRegEntry& entry : pKey->Entries())
                    vNames.push_back(entry.strName);
            }
        },
        pstrError);
    return vNames;
}

bool CRegistry::SetDword(const std::wstring& strKey, const std::wstring& strName, std::uint32_t nValue,
                         std::wstring* pstrError)
{
    return SetValue(strKey, strName, REG_DWORD, CRegistryDocument::DwordValue(nValue).vData, pstrError);
}

std::optional<std::uint32_t> CRegistry::QueryDword(const std::wstring& strKey, const std::wstring& strName,
                                                   std::wstring* pstrError)
{
    const auto value = QueryValue(strKey, strName, pstrError);
    // Another type, or a DWORD of another size, counts as not found rather than as an error.
    if (!value || value->nType != REG_DWORD || value->vData.size() != 4) return std::nullopt;
    return ReadLe32(value->vData, 0);
}

bool CRegistry::SetString(const std::wstring& strKey, const std::wstring& strName, const std::wstring& strValue,
                          std::wstring* pstrError)
{
    // The text gets the same check as a name: every character must be a code point no higher than
    // 0x10FFFF.
    if (!CRegistryDocument::IsValidName(strValue))
    {
        if (pstrError) *pstrError = L"The text of a setting contains a character that cannot be stored.";
        return false;
    }
    return SetValue(strKey, strName, REG_SZ, CRegistryDocument::SzValue(strValue).vData, pstrError);
}

std::optional<std::wstring> CRegistry::QueryString(const std::wstring& strKey, const std::wstring& strName,
                                                   std::wstring* pstrError)
{
    const auto value = QueryValue(strKey, strName, pstrError);
    if (!value || value->nType != REG_SZ) return std::nullopt;
    std::u16string units = Utf16FromLeBytes(value->vData);
    // The text stops at the first zero unit. Without one, find gives npos and min keeps every
    // unit. Example: the units a, b, 0, c give "ab".
    units.resize(std::min(units.size(), units.find(u'\0')));
    return WideFromUtf16(units);
}
