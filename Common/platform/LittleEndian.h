#pragma once
// Little-endian integers in byte blocks (the site record, REG_DWORD data, UTF-16LE text), whatever the byte order
// of the machine. The caller keeps nOffset plus the integer's size within the block.

#include <cstddef>
#include <cstdint>
#include <span>

inline std::uint16_t ReadLe16(std::span<const std::uint8_t> bytes, std::size_t nOffset)
{
    return static_cast<std::uint16_t>(bytes[nOffset] | (bytes[nOffset + 1] << 8));
}

inline std::uint32_t ReadLe32(std::span<const std::uint8_t> bytes, std::size_t nOffset)
{
    return static_cast<std::uint32_t>(bytes[nOffset]) | (static_cast<std::uint32_t>(bytes[nOffset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[nOffset + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[nOffset + 3]) << 24);
}

// For stored values that may be shorter than they should be: reads the bytes that are there, a block that ends
// early giving zero for the missing high bytes.
inline std::uint32_t ReadLe32Partial(std::span<const std::uint8_t> bytes, std::size_t nOffset = 0)
{
    std::uint32_t nValue = 0;
    for (std::size_t i = 0; i < 4 && nOffset + i < bytes.size(); ++i)
        nValue |= static_cast<std::uint32_t>(bytes[nOffset + i]) << (8 * i);
    return nValue;
}

inline void WriteLe16(std::span<std::uint8_t> bytes, std::size_t nOffset, std::uint16_t nValue)
{
    bytes[nOffset] = static_cast<std::uint8_t>(nValue & 0xFF);
    bytes[nOffset + 1] = static_cast<std::uint8_t>(nValue >> 8);
}

inline void WriteLe32(std::span<std::uint8_t> bytes, std::size_t nOffset, std::uint32_t nValue)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes[nOffset + i] = static_cast<std::uint8_t>(nValue >> (8 * i));
}
