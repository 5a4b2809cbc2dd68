#pragma once
// The icons of a list control's rows, addressed by index: one list of 32 x 32 icons for the icon view and one
// of 16 x 16 icons for the others. Rows keep an index; both lists of a view grow together, so an index means
// the same file in both.
//
// An image may be deferred: it holds only a key, and the list's resolver gives its icon when something asks for
// it. A listing shows a screenful of its rows at a time, so a hundred thousand rows then cost no look-up each.
// UI thread only.

#include <QIcon>
#include <QObject>

#include <cstdint>
#include <functional>
#include <vector>

class CImageList : public QObject
{
    Q_OBJECT

public:
    static constexpr int kLarge = 32;
    static constexpr int kSmall = 16;

    // The icon of a deferred image, from its key and the list's image size; asked each time the image is shown,
    // so it should answer from a cache.
    using Resolver = std::function<QIcon(std::uint32_t nKey, int nImageSize)>;

    explicit CImageList(int nImageSize = kLarge, QObject* pParent = nullptr);

    // The new icon's index; a null icon adds nothing and gives -1 (a row without an icon).
    int Add(const QIcon& icon);
    // A deferred image's index. Always adds; a key the resolver has no icon for shows as none.
    int AddDeferred(std::uint32_t nKey);
    // The resolver of the deferred images; RemoveAll drops it.
    void SetResolver(Resolver resolver) { m_resolver = std::move(resolver); }
    // Null for -1 and any other index outside the list.
    QIcon Icon(int nIndex) const;
    int GetImageCount() const { return static_cast<int>(m_vImages.size()); }
    int GetImageSize() const { return m_nImageSize; }
    void RemoveAll();

private:
    struct CImage
    {
        std::uint32_t nValue = 0; // an index into m_vIcons, or a deferred image's key
        bool fDeferred = false;
    };

    int m_nImageSize;
    std::vector<CImage> m_vImages;
    std::vector<QIcon> m_vIcons;
    Resolver m_resolver;
};
