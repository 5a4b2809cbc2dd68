#pragma once
// Text on the wire. A connection speaks one of two charsets: 8-bit Latin-1, where each character U+0000..U+00FF
// is one byte of the same value whatever the process locale says, or UTF-8 (RFC 2640) once the server has
// agreed to it.
//
// UTF-8 decoding is lossless: a byte that is not part of a valid sequence becomes the private-use character
// U+F700 + byte (U+F780..U+F7FF), and encoding turns such a character back into that byte. A name that is not
// valid UTF-8 therefore still names the same file when it goes back to the server. So that every byte string
// survives the round trip, a valid sequence for one of those 128 characters is itself taken as three escaped
// bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nsFTP
{

enum class EWireCharset
{
    Latin1,
    Utf8,
};

// Each byte becomes the character with the same code.
std::wstring WideFromWire(std::string_view str);
// Each character becomes one byte; none when a character lies above U+00FF (it has no byte on the wire, and
// a substitute could name another file on the server).
std::optional<std::string> WireFromWide(std::wstring_view str);

std::wstring WideFromWire(std::string_view str, EWireCharset eCharset);
std::optional<std::string> WireFromWide(std::wstring_view str, EWireCharset eCharset);

// Lossless UTF-8 decoding, as above.
std::wstring WideFromUtf8(std::string_view str);
// None for a character that UTF-8 cannot carry (a surrogate, or above U+10FFFF).
std::optional<std::string> Utf8FromWide(std::wstring_view str);

// The first and last characters that stand for a byte that was not valid UTF-8.
constexpr wchar_t kFirstByteEscape = 0xF780;
constexpr wchar_t kLastByteEscape = 0xF7FF;

// A name for people to read: every escaped byte is shown as the Latin-1 character of that byte, which is what
// such names nearly always are ("Caf\xE9.txt" reads "Café.txt"). For display only: the name that goes back to
// the server is the escaped one.
std::wstring ReadableName(std::wstring_view str);

} // namespace nsFTP
