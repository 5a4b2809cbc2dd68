#pragma once
// The catalogue of sites in the registry: one REG_BINARY value per site under the Sites key, named by the
// site's label and holding its record combined byte by byte with one key byte. None of the operations shows a
// message: when one fails, pstrError (if given) receives the text for the user, and the caller shows it. A save
// or delete that fails leaves the stored sites as they were.

#include "SiteRecord.h"
#include "SiteSettings.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CSiteStore
{
public:
    static constexpr const wchar_t* kSitesKey = L"SOFTWARE\\Ravelin FTPClient\\Sites";
    // The settings the record has no room for: one REG_SZ value per site, named by its label (CSiteSettings).
    static constexpr const wchar_t* kSettingsKey = L"SOFTWARE\\Ravelin FTPClient\\Site Settings";
    // Both programs use this byte; changing it makes every stored site unreadable.
    static constexpr std::uint8_t kScrambleKey = 0xA7;

    CSiteStore() = default;

    // Every value name under the key, in the registry's order; empty when there is none or on failure.
    std::vector<std::wstring> EnumSiteLabels(std::wstring* pstrError = nullptr) const;
    // The caller has filled the record with the defaults. Only a value that this program could have written
    // (REG_BINARY of exactly 1192 bytes) replaces them: anything else under the key, written by hand or by
    // another program, is no site and leaves the defaults, so it can be seen in the list and deleted or saved
    // over. True when the record was read; false with an empty pstrError when there is no such site.
    bool LoadSite(const std::wstring& strLabel, CSiteRecord& record, std::wstring* pstrError = nullptr) const;
    // Creates the value or replaces one whose name matches letter case aside (the new spelling is kept).
    bool SaveSite(const std::wstring& strLabel, const CSiteRecord& record, std::wstring* pstrError = nullptr) const;
    // Deletes the site and its settings. A missing value is no error.
    bool DeleteSite(const std::wstring& strLabel, std::wstring* pstrError = nullptr) const;

    // The site's settings; a site without any (stored before they existed) gets CSiteSettings::StoredBefore(),
    // and so does a value that holds none. pstrError receives why the store could not be read.
    CSiteSettings LoadSettings(const std::wstring& strLabel, std::wstring* pstrError = nullptr) const;
    // Creates the value or replaces one whose name matches letter case aside (the new spelling is kept). A new
    // site must be given its settings: without them it would count as one stored before, in plain FTP.
    bool SaveSettings(const std::wstring& strLabel, const CSiteSettings& settings,
                      std::wstring* pstrError = nullptr) const;
    // The settings go with a site whose label changes (letter case included); the old value is removed unless
    // only the case changed, which the save has done already. Nothing to move is no error.
    bool RenameSettings(const std::wstring& strOldLabel, const std::wstring& strNewLabel,
                        std::wstring* pstrError = nullptr) const;
    // Remembers the certificate the user chose to always trust for the site, keeping its other settings.
    bool SaveTrustedFingerprint(const std::wstring& strLabel, const std::wstring& strFingerprint,
                                std::wstring* pstrError = nullptr) const;
    // Remembers that the site has logged on with FTP over TLS (CSiteSettings::m_fSpokeTls), keeping its other
    // settings.
    bool SaveSpokeTls(const std::wstring& strLabel, std::wstring* pstrError = nullptr) const;

    // The site the user last connected to, for the site manager to offer first; empty when none is known.
    static constexpr const wchar_t* kSiteManagerKey = L"SOFTWARE\\Ravelin FTPClient\\Site Manager";
    std::wstring LastSiteLabel() const;
    bool SaveLastSiteLabel(const std::wstring& strLabel, std::wstring* pstrError = nullptr) const;

    // Whether two labels name the same stored site: letter case aside, as value names compare.
    static bool SameLabel(std::wstring_view strA, std::wstring_view strB);

    // Scrambling and unscrambling are the same step.
    static void Scramble(std::span<std::uint8_t> bytes, std::uint8_t nKey);

private:
    std::uint8_t m_nKey = kScrambleKey;
};
