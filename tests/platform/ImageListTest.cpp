#include "platform/ImageList.h"

#include <QPixmap>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{

QIcon Filled(Qt::GlobalColor color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

TEST(ImageListTest, DeferredImagesAskTheResolverWithTheirKeyAndSize)
{
    const QIcon red = Filled(Qt::red), blue = Filled(Qt::blue);
    CImageList list(CImageList::kSmall);
    std::vector<std::pair<std::uint32_t, int>> vAsked;
    list.SetResolver(
        [&](std::uint32_t nKey, int nSize)
        {
            vAsked.emplace_back(nKey, nSize);
            return nKey == 40 ? blue : QIcon();
        });

    EXPECT_EQ(list.Add(red), 0);
    EXPECT_EQ(list.Add(QIcon()), -1); // a null icon adds nothing
    EXPECT_EQ(list.AddDeferred(40), 1);
    EXPECT_EQ(list.AddDeferred(41), 2); // added even when no icon will come
    EXPECT_EQ(list.GetImageCount(), 3);
    EXPECT_TRUE(vAsked.empty());

    EXPECT_EQ(list.Icon(0).cacheKey(), red.cacheKey());
    EXPECT_EQ(list.Icon(1).cacheKey(), blue.cacheKey());
    EXPECT_TRUE(list.Icon(2).isNull());
    EXPECT_TRUE(list.Icon(3).isNull());
    EXPECT_TRUE(list.Icon(-1).isNull());
    EXPECT_EQ(vAsked, (std::vector<std::pair<std::uint32_t, int>>{{40, 16}, {41, 16}}));

    // Emptied, the list forgets its resolver as well.
    list.RemoveAll();
    EXPECT_EQ(list.GetImageCount(), 0);
    EXPECT_EQ(list.AddDeferred(40), 0);
    EXPECT_TRUE(list.Icon(0).isNull());
    EXPECT_EQ(vAsked.size(), 2u);
}

} // namespace
