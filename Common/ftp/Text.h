#pragma once
// Text of names and paths as bytes: on the wire, and on the local disk. One codec serves both, so that a name goes
// from the server to a local file and back byte for byte.
//
// A connection speaks one of two charsets: 8-bit Latin-1, where each character U+0000..U+00FF is one byte of the
// same value whatever the process locale says, or UTF-8, which local names always are. UTF-8 decoding is
// lossless and takes a path one component (the text between "/") at a time: a component that is valid UTF-8 is
// read as UTF-8; any other is read byte for byte, each byte from 0x80 up becoming the private-use character
// U+F700 + byte (U+F780..U+F7FF). Such names are nearly always Latin-1, and ReadableName shows them so; encoding
// turns each escape back into its byte, in either charset. A component whose valid UTF-8 holds one of those 128
// characters counts as not valid, so that every byte string survives the round trip.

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
// Each character up to U+00FF becomes one byte, and so does each escape (its byte); none when another character
// lies above U+00FF (it has no byte on the wire, and a substitute could name another file on the server).
std::optional<std::string> WireFromWide(std::wstring_view str);

std::wstring WideFromWire(std::string_view str, EWireCharset eCharset);
std::optional<std::string> WireFromWide(std::wstring_view str, EWireCharset eCharset);

// True when every byte is below 0x80: then the bytes are the same characters in either charset.
bool IsAscii(std::string_view str);

// Lossless UTF-8 decoding, as above.
std::wstring WideFromUtf8(std::string_view str);
// None for a character that UTF-8 cannot carry (a surrogate, or above U+10FFFF).
std::optional<std::string> Utf8FromWide(std::wstring_view str);

// The first and last characters that stand for a byte that was not valid UTF-8.
constexpr wchar_t kFirstByteEscape = 0xF780;
constexpr wchar_t kLastByteEscape = 0xF7FF;

// A name for people to read: every escaped byte is shown as the Latin-1 character of that byte ("Caf\xE9.txt"
// reads "Café.txt"). One character for one, so positions stay. For display only: the name that goes back to the
// server or to the disk is the escaped one.
std::wstring ReadableName(std::wstring_view str);
// The name a person made by editing the readable form of strName: what they left as it was at either end keeps
// strName's own characters (escaped bytes stay those bytes); what they typed is taken as typed.
std::wstring NameFromReadable(std::wstring_view strName, std::wstring_view strEdited);

} // namespace nsFTP
