#pragma once
// The main window's placement as the layout stores it: a 44-byte record of eleven 32-bit little-endian integers,
// laid out as the Windows window-placement structure (length 44, flags, show state, minimised position,
// maximised position, normal rectangle as left, top, right, bottom with right and bottom exclusive).
//
// The normal rectangle is the window's client area (Qt's normal geometry, without the window manager's frame):
// that is what can be set back exactly, so saving a restored window gives the record it was restored from.

#include <QPoint>
#include <QRect>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

class QWidget;

struct CWindowPlacement
{
    static constexpr std::size_t kSize = 44;

    // Show states.
    static constexpr std::int32_t kShowNormal = 1;
    static constexpr std::int32_t kShowMinimized = 2;
    static constexpr std::int32_t kShowMaximized = 3;
    // Flags: a minimised window that comes back maximised.
    static constexpr std::int32_t kRestoreToMaximized = 2;

    std::int32_t nFlags = 0;
    std::int32_t nShowCmd = kShowNormal;
    QPoint ptMinPosition{-1, -1};
    QPoint ptMaxPosition{-1, -1};
    QRect rcNormalPosition;

    std::array<std::uint8_t, kSize> ToBytes() const;
    // Only a whole record whose length field says 44 and whose normal rectangle has an area: anything else would
    // put the window nowhere or nowhere visible.
    static std::optional<CWindowPlacement> FromBytes(std::span<const std::uint8_t> data);

    // The placement of a top-level window now.
    static CWindowPlacement Of(const QWidget& window);
    // Gives the window the normal rectangle, always in the normal show state; a rectangle larger than the screen
    // it is on shrinks to fit it, and one that lies on no screen is moved onto the primary one, keeping its size.
    void ApplyNormal(QWidget& window) const;

    bool operator==(const CWindowPlacement&) const = default;
};
