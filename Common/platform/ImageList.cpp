/*
 * Each image entry either points into the icon store or holds a key that the resolver turns into
 * an icon each time Icon asks for it.
 */
#include "ImageList.h"

CImageList::CImageList(int nImageSize, QObject* pParent) : QObject(pParent), m_nImageSize(nImageSize) {}

int CImageList::Add(const QIcon& icon)
{
    if (icon.isNull()) return -1;
    m_vIcons.push_back(icon);
    // The entry holds the icon's place in m_vIcons, not its image index: after one deferred image,
    // the first icon added has index 1 but value 0.
    m_vImages.push_back(CImage{static_cast<std::uint32_t>(m_vIcons.size() - 1), false});
    return GetImageCount() - 1;
}

int CImageList::AddDeferred(std::uint32_t nKey)
{
    m_vImages.push_back(CImage{nKey, true});
    return GetImageCount() - 1;
}

QIcon CImageList::Icon(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetImageCount()) return {};
    const CImage& image = m_vImages[static_cast<size_t>(nIndex)];
    if (!image.fDeferred) return m_vIcons[image.nValue];
    return m_resolver ? m_resolver(image.nValue, m_nImageSize) : QIcon();
}

void CImageList::RemoveAll()
{
    m_vImages.clear();
    m_vIcons.clear();
    m_resolver = nullptr;
}
