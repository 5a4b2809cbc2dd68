/*
 * A site record is a fixed block of bytes. Numbers sit at fixed offsets as little-endian 32-bit
 * values, and each text has a slot of UTF-16LE units that starts at the offset its EText value
 * gives. SetText refuses a text the slot cannot hold rather than cutting it.
 */
#include "SiteRecord.h"

#include "platform/LittleEndian.h"
#include "platform/Utf16.h"

#include <algorithm>
#include <span>
#include <vector>

namespace
{
constexpr std::size_t kTextBytes = CSiteRecord::kTextUnits * 2;
}

void CSiteRecord::SetDefaults()
{
    // Zeroing first empties every text and reserved field, so only the non-zero defaults need
    // writing afterwards.
    m_vBytes.fill(0);
    SetPort(21);
    SetPassive(true);
    SetReserved2(1);
    SetTimeout(10);
    SetKeepAlive(true);
}

std::uint32_t CSiteRecord::GetUInt32(std::size_t nOffset) const
{
    return ReadLe32(m_vBytes, nOffset);
}

void CSiteRecord::SetUInt32(std::size_t nOffset, std::uint32_t nValue)
{
    WriteLe32(m_vBytes, nOffset, nValue);
}

std::wstring CSiteRecord::GetText(EText eText) const
{
    std::u16string units =
        Utf16FromLeBytes(std::span<const std::uint8_t>(m_vBytes).subspan(static_cast<std::size_t>(eText), kTextBytes));
    // The text ends at the first zero unit; a slot with none keeps all its units, since npos is
    // larger than any size.
    units.resize(std::min(units.size(), units.find(u'\0')));
    return WideFromUtf16(units);
}

bool CSiteRecord::SetText(EText eText, std::wstring_view str, std::wstring* pstrError)
{
    const auto fnRefuse = [&](const std::wstring& strReason)
    {
        if (pstrError) *pstrError = strReason;
        return false;
    };
    const auto units = Utf16FromWide(str);
    // A zero unit inside the text would end it early when read back.
    if (!units || units->find(u'\0') != std::u16string::npos)
        return fnRefuse(L"The " + FieldName(eText) + L" contains a character that cannot be stored.");
    if (units->size() > kMaxTextLength)
        return fnRefuse(L"The " + FieldName(eText) + L" is too long: at most " + std::to_wstring(kMaxTextLength) +
                        L" characters fit.");
    // When the text is unchanged, the slot's bytes after the terminator stay as they were.
    if (GetText(eText) == str) return true;
    std::vector<std::uint8_t> vText;
    AppendUtf16Le(vText, *units);
    vText.resize(kTextBytes); // the terminator and zeros after it
    std::copy(vText.begin(), vText.end(), m_vBytes.begin() + static_cast<std::ptrdiff_t>(eText));
    return true;
}

std::wstring CSiteRecord::FieldName(EText eText)
{
    switch (eText)
    {
    case EText::Label:
        return L"site label";
    case EText::Host:
        return L"host";
    case EText::Login:
        return L"login";
    case EText::Password:
        return L"password";
    case EText::ReservedText:
        return L"reserved text";
    case EText::FtpDirectory:
        return L"FTP directory";
    }
    // Reached only for a value outside the listed ones.
    return L"text";
}
