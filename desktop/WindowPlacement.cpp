#include "WindowPlacement.h"

#include "platform/LittleEndian.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace
{

// Byte offsets of the record's fields.
constexpr std::size_t kLength = 0;
constexpr std::size_t kFlags = 4;
constexpr std::size_t kShowCmd = 8;
constexpr std::size_t kMinPosition = 12;
constexpr std::size_t kMaxPosition = 20;
constexpr std::size_t kNormalPosition = 28;

std::int32_t ReadInt(std::span<const std::uint8_t> data, std::size_t nOffset)
{
    return static_cast<std::int32_t>(ReadLe32Partial(data, nOffset));
}

void WriteInt(std::span<std::uint8_t> data, std::size_t nOffset, std::int32_t nValue)
{
    WriteLe32(data, nOffset, static_cast<std::uint32_t>(nValue));
}

bool OnSomeScreen(const QRect& rc)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(),
                       [&rc](const QScreen* pScreen) { return pScreen->availableGeometry().intersects(rc); });
}

// The screen that holds the largest part of the rectangle, or null when it lies on none.
const QScreen* ScreenMostOf(const QRect& rc)
{
    const QScreen* pBest = nullptr;
    std::int64_t nBest = 0;
    for (const QScreen* pScreen : QGuiApplication::screens())
    {
        const QRect rcPart = pScreen->availableGeometry().intersected(rc);
        const std::int64_t nArea = std::int64_t{rcPart.width()} * rcPart.height();
        if (nArea > nBest)
        {
            nBest = nArea;
            pBest = pScreen;
        }
    }
    return pBest;
}

} // namespace

std::array<std::uint8_t, CWindowPlacement::kSize> CWindowPlacement::ToBytes() const
{
    std::array<std::uint8_t, kSize> bytes{};
    WriteInt(bytes, kLength, static_cast<std::int32_t>(kSize));
    WriteInt(bytes, kFlags, nFlags);
    WriteInt(bytes, kShowCmd, nShowCmd);
    WriteInt(bytes, kMinPosition, ptMinPosition.x());
    WriteInt(bytes, kMinPosition + 4, ptMinPosition.y());
    WriteInt(bytes, kMaxPosition, ptMaxPosition.x());
    WriteInt(bytes, kMaxPosition + 4, ptMaxPosition.y());
    // QRect's right and bottom are the last pixel inside; the record's are the first outside.
    WriteInt(bytes, kNormalPosition, rcNormalPosition.left());
    WriteInt(bytes, kNormalPosition + 4, rcNormalPosition.top());
    WriteInt(bytes, kNormalPosition + 8, rcNormalPosition.left() + rcNormalPosition.width());
    WriteInt(bytes, kNormalPosition + 12, rcNormalPosition.top() + rcNormalPosition.height());
    return bytes;
}

std::optional<CWindowPlacement> CWindowPlacement::FromBytes(std::span<const std::uint8_t> data)
{
    if (data.size() != kSize || ReadInt(data, kLength) != static_cast<std::int32_t>(kSize)) return std::nullopt;
    CWindowPlacement placement;
    placement.nFlags = ReadInt(data, kFlags);
    placement.nShowCmd = ReadInt(data, kShowCmd);
    placement.ptMinPosition = QPoint(ReadInt(data, kMinPosition), ReadInt(data, kMinPosition + 4));
    placement.ptMaxPosition = QPoint(ReadInt(data, kMaxPosition), ReadInt(data, kMaxPosition + 4));
    // In 64 bits: a garbled record must not overflow on its way to a width.
    const std::int64_t nLeft = ReadInt(data, kNormalPosition);
    const std::int64_t nTop = ReadInt(data, kNormalPosition + 4);
    const std::int64_t nWidth = ReadInt(data, kNormalPosition + 8) - nLeft;
    const std::int64_t nHeight = ReadInt(data, kNormalPosition + 12) - nTop;
    // QWIDGETSIZE_MAX bounds what a window can be.
    constexpr std::int64_t kMaxExtent = (1 << 24) - 1;
    if (nWidth <= 0 || nHeight <= 0 || nWidth > kMaxExtent || nHeight > kMaxExtent) return std::nullopt;
    placement.rcNormalPosition =
        QRect(static_cast<int>(nLeft), static_cast<int>(nTop), static_cast<int>(nWidth), static_cast<int>(nHeight));
    return placement;
}

CWindowPlacement CWindowPlacement::Of(const QWidget& window)
{
    CWindowPlacement placement;
    const Qt::WindowStates state = window.windowState();
    if (state & Qt::WindowMinimized)
    {
        placement.nShowCmd = kShowMinimized;
        if (state & Qt::WindowMaximized) placement.nFlags = kRestoreToMaximized;
    }
    else if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
    {
        placement.nShowCmd = kShowMaximized;
    }
    placement.rcNormalPosition = window.normalGeometry();
    // Empty while Qt keeps no top-level data for the window.
    if (placement.rcNormalPosition.isEmpty()) placement.rcNormalPosition = window.geometry();
    return placement;
}

void CWindowPlacement::ApplyNormal(QWidget& window) const
{
    QRect rc = rcNormalPosition;
    // A window saved on a larger screen, or at a smaller scale, would not fit: it shrinks onto the screen it is on.
    if (const QScreen* pScreen = ScreenMostOf(rc))
    {
        const QRect rcScreen = pScreen->availableGeometry();
        if (rc.width() > rcScreen.width() || rc.height() > rcScreen.height())
        {
            rc.setSize(rc.size().boundedTo(rcScreen.size()));
            rc.moveLeft(std::clamp(rc.left(), rcScreen.left(), rcScreen.right() + 1 - rc.width()));
            rc.moveTop(std::clamp(rc.top(), rcScreen.top(), rcScreen.bottom() + 1 - rc.height()));
        }
    }
    if (!OnSomeScreen(rc))
    {
        if (const QScreen* pScreen = QGuiApplication::primaryScreen())
        {
            const QRect rcScreen = pScreen->availableGeometry();
            rc.moveTopLeft(rcScreen.topLeft());
            // Centred where it fits; at the top left where it does not.
            rc.translate(std::max(0, (rcScreen.width() - rc.width()) / 2),
                         std::max(0, (rcScreen.height() - rc.height()) / 2));
        }
    }
    window.setWindowState(Qt::WindowNoState);
    window.setGeometry(rc);
}
