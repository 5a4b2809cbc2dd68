#pragma once
// 32-bit little-endian integers in stored byte blocks (the window placement and the list settings of the layout).

#include <cstddef>
#include <cstdint>
#include <span>

namespace nsLittleEndian
{

// Reads the bytes that are there: a block that ends early gives zero for the missing high bytes.
inline std::uint32_t Read32(std::span<const std::uint8_t> data, std::size_t nOffset = 0)
{
    std::uint32_t nValue = 0;
    for (std::size_t i = 0; i < 4 && nOffset + i < data.size(); ++i)
        nValue |= static_cast<std::uint32_t>(data[nOffset + i]) << (8 * i);
    return nValue;
}

// Writes four bytes; the block must hold them.
inline void Write32(std::span<std::uint8_t> data, std::size_t nOffset, std::uint32_t nValue)
{
    for (std::size_t i = 0; i < 4; ++i)
        data[nOffset + i] = static_cast<std::uint8_t>(nValue >> (8 * i));
}

} // namespace nsLittleEndian
