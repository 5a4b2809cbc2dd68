#include "ftp/UniqueFd.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace
{

bool IsOpen(int nFd)
{
    return ::fcntl(nFd, F_GETFD) != -1;
}

// A second close of a number that has been handed out again would close someone else's file.
TEST(UniqueFdTest, EachDescriptorIsClosedOnceByItsOneOwner)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    CUniqueFd keep;
    {
        CUniqueFd first(fds[0]);
        keep = std::move(first);
        EXPECT_FALSE(first.IsOpen());
    }
    EXPECT_TRUE(IsOpen(fds[0])) << "the moved-from owner closed it";

    keep = CUniqueFd(::dup(fds[1])); // the old descriptor goes, the new one stays
    EXPECT_FALSE(IsOpen(fds[0]));
    EXPECT_TRUE(keep.IsOpen());

    const int nReleased = keep.Release();
    EXPECT_FALSE(keep.IsOpen());
    EXPECT_TRUE(IsOpen(nReleased));

    keep.Reset(nReleased);
    errno = ENOSPC; // what the caller still has to report
    keep.Reset();
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_FALSE(IsOpen(nReleased));
    EXPECT_TRUE(keep.Close()); // nothing left to close

    keep.Reset(fds[1]);
    EXPECT_TRUE(keep.Close());
    EXPECT_FALSE(keep.IsOpen());
    EXPECT_FALSE(IsOpen(fds[1]));
}

} // namespace
