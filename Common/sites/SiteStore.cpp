/*
 * Reads and writes sites in the registry through CRegistry: each record under kSitesKey as a
 * scrambled REG_BINARY value, its CSiteSettings under kSettingsKey as text, both named by the
 * label, and the last site's label under kSiteManagerKey. Most operations clear pstrError first
 * and, on failure, fill it through SetError with a sentence naming the site followed by the
 * registry's reason. SaveTrustedFingerprint and SaveSpokeTls read the settings, change one field
 * and write them all back. A site's record and settings are separate values, so DeleteSite removes
 * both and RenameSettings moves the settings value.
 */
#include "SiteStore.h"

#include "platform/Registry.h"

#include <algorithm>

namespace
{

// The registry's reason, after a sentence that names what failed.
void SetError(std::wstring* pstrError, const std::wstring& strWhat, const std::wstring& strReason)
{
    // A null pstrError discards the message; the blank line sets the reason apart from the
    // sentence.
    if (pstrError) *pstrError = strWhat + L"\n\n" + strReason;
}

} // namespace

std::vector<std::wstring> CSiteStore::EnumSiteLabels(std::wstring* pstrError) const
{
    std::wstring strReason;
    auto vLabels = CRegistry::EnumValueNames(kSitesKey, &strReason);
    if (pstrError) pstrError->clear();
    // An empty reason means the enumeration succeeded.
    if (!strReason.empty()) SetError(pstrError, L"The list of sites cannot be read.", strReason);
    return vLabels;
}

bool CSiteStore::LoadSite(const std::wstring& strLabel, CSiteRecord& record, std::wstring* pstrError) const
{
    CSiteRecord::CBytes vBuffer{};
    std::wstring strReason;
    const auto info = CRegistry::QueryValue(kSitesKey, strLabel, vBuffer, &strReason);
    if (pstrError) pstrError->clear();
    if (!strReason.empty()) SetError(pstrError, L"The site \"" + strLabel + L"\" cannot be read.", strReason);
    // The type and the full size are checked after the query, so a value of 1191 bytes, or a
    // REG_SZ value, leaves the caller's record as it was.
    if (!info || info->nType != REG_BINARY || info->nFullSize != CSiteRecord::kSize) return false;
    // Unscrambled in the local buffer, so the record receives plain bytes only once every check
    // has passed.
    Scramble(vBuffer, m_nKey);
    record.Bytes() = vBuffer;
    return true;
}

bool CSiteStore::SaveSite(const std::wstring& strLabel, const CSiteRecord& record, std::wstring* pstrError) const
{
    // A copy is scrambled, so the caller's record stays plain.
    CSiteRecord::CBytes vScrambled = record.Bytes();
    Scramble(vScrambled, m_nKey);
    std::wstring strReason;
    if (pstrError) pstrError->clear();
    if (CRegistry::SetValue(kSitesKey, strLabel, REG_BINARY, vScrambled, &strReason)) return true;
    SetError(pstrError, L"The site \"" + strLabel + L"\" cannot be saved.", strReason);
    return false;
}

bool CSiteStore::DeleteSite(const std::wstring& strLabel, std::wstring* pstrError) const
{
    std::wstring strReason;
    if (pstrError) pstrError->clear();
    // The record first: should the settings then stay behind, the site is gone all the same, and a new site of
    // that label is always saved with settings of its own.
    if (CRegistry::DeleteValue(kSitesKey, strLabel, &strReason) &&
        CRegistry::DeleteValue(kSettingsKey, strLabel, &strReason))
        return true;
    // strReason holds the reason from whichever delete failed; when the record's delete fails, the
    // settings are not tried.
    SetError(pstrError, L"The site \"" + strLabel + L"\" cannot be deleted.", strReason);
    return false;
}

CSiteSettings CSiteStore::LoadSettings(const std::wstring& strLabel, std::wstring* pstrError) const
{
    std::wstring strReason;
    if (pstrError) pstrError->clear();
    const auto strText = CRegistry::QueryString(kSettingsKey, strLabel, &strReason);
    if (!strReason.empty())
        SetError(pstrError, L"The settings of the site \"" + strLabel + L"\" cannot be read.", strReason);
    // No text is taken as a site stored before settings existed.
    if (!strText) return CSiteSettings::StoredBefore();
    // Text that parses to no setting also falls back to StoredBefore, not to the constructor's
    // defaults.
    return CSiteSettings::FromText(*strText).value_or(CSiteSettings::StoredBefore());
}

bool CSiteStore::SaveSettings(const std::wstring& strLabel, const CSiteSettings& settings,
                              std::wstring* pstrError) const
{
    std::wstring strReason;
    if (pstrError) pstrError->clear();
    if (CRegistry::SetString(kSettingsKey, strLabel, settings.ToText(), &strReason)) return true;
    SetError(pstrError, L"The settings of the site \"" + strLabel + L"\" cannot be saved.", strReason);
    return false;
}

bool CSiteStore::RenameSettings(const std::wstring& strOldLabel, const std::wstring& strNewLabel,
                                std::wstring* pstrError) const
{
    std::wstring strReason;
    if (pstrError) pstrError->clear();
    // Only an exactly equal label means nothing to move; a change of letter case alone goes on, so
    // the value is rewritten under the new spelling.
    if (strOldLabel == strNewLabel) return true;
    const auto strText = CRegistry::QueryString(kSettingsKey, strOldLabel, &strReason);
    if (!strText)
    {
        if (strReason.empty()) return true; // a site stored before: nothing to move
        SetError(pstrError, L"The settings of the site \"" + strOldLabel + L"\" cannot be read.", strReason);
        return false;
    }
    // Written under the new label before the old one is removed. When only the case differs, this
    // write has already replaced the old value, and deleting the old name would remove the only
    // copy.
    if (CRegistry::SetString(kSettingsKey, strNewLabel, *strText, &strReason) &&
        (SameLabel(strOldLabel, strNewLabel) || CRegistry::DeleteValue(kSettingsKey, strOldLabel, &strReason)))
        return true;
    // The message names the new label even when it was the delete of the old value that failed.
    SetError(pstrError, L"The settings of the site \"" + strNewLabel + L"\" cannot be saved.", strReason);
    return false;
}

bool CSiteStore::SaveTrustedFingerprint(const std::wstring& strLabel, const std::wstring& strFingerprint,
                                        std::wstring* pstrError) const
{
    CSiteSettings settings = LoadSettings(strLabel, pstrError);
    // A read failure stops the save only when the caller passed pstrError; with a null one, the
    // save goes ahead from whatever LoadSettings returned.
    if (pstrError && !pstrError->empty()) return false;
    settings.m_strTrustedFingerprint = strFingerprint;
    return SaveSettings(strLabel, settings, pstrError);
}

bool CSiteStore::SaveSpokeTls(const std::wstring& strLabel, std::wstring* pstrError) const
{
    CSiteSettings settings = LoadSettings(strLabel, pstrError);
    if (pstrError && !pstrError->empty()) return false;
    // Only this flag changes; the other settings are written back as they were read.
    settings.m_fSpokeTls = true;
    return SaveSettings(strLabel, settings, pstrError);
}

bool CSiteStore::SameLabel(std::wstring_view strA, std::wstring_view strB)
{
    // Uses the registry's own comparison of value names, so labels that differ only in letter case
    // name one value.
    return SameRegistryName(strA, strB);
}

namespace
{
constexpr const wchar_t* kLastSiteValue = L"Last Site";
}

std::wstring CSiteStore::LastSiteLabel() const
{
    // Any read error is dropped: a missing or unreadable value gives an empty label.
    return CRegistry::QueryString(kSiteManagerKey, kLastSiteValue).value_or(std::wstring());
}

bool CSiteStore::SaveLastSiteLabel(const std::wstring& strLabel, std::wstring* pstrError) const
{
    std::wstring strReason;
    if (CRegistry::SetString(kSiteManagerKey, kLastSiteValue, strLabel, &strReason)) return true;
    // Unlike the other saves, pstrError gets the bare reason with no sentence, and it is not
    // cleared on success.
    if (pstrError != nullptr) *pstrError = strReason;
    return false;
}

void CSiteStore::Scramble(std::span<std::uint8_t> bytes, std::uint8_t nKey)
{
    // XOR with the key, so applying it twice restores each byte: with 0xA7, 0x41 becomes 0xE6 and
    // then 0x41 again.
    for (std::uint8_t& nByte : bytes)
        nByte ^= nKey;
}
