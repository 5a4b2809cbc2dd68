#include "platform/ActivityHook.h"

#include "helpers/EventLoopWait.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace
{

using Clock = CActivityHook::Clock;

TEST(ActivityHookTest, ItsCreationCountsUntilTheFirstActivityAndTheUiThreadRecordsAtOnce)
{
    const Clock::time_point tBefore = Clock::now();
    const CActivityHook hook;
    EXPECT_GE(hook.LastActivity(), tBefore);
    EXPECT_LE(hook.LastActivity(), Clock::now());

    const Clock::time_point tCall = Clock::now();
    nsSocket::NotifyActivity();
    EXPECT_GE(hook.LastActivity(), tCall);
}

TEST(ActivityHookTest, WorkersRecordWithoutWaitingForTheUiThread)
{
    const CActivityHook hook;
    const Clock::time_point tStart = Clock::now();
    // This (the UI) thread serves no events meanwhile: a notification that waited for it would never return.
    auto done = std::async(std::launch::async,
                           []
                           {
                               for (int n = 0; n < 1000; ++n)
                                   nsSocket::NotifyActivity();
                               return Clock::now();
                           });
    const bool fFinished = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // A notification that waits would be served now, so that the worker can end.
    if (!fFinished)
        nsTest::SpinUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                          std::chrono::seconds(60));
    ASSERT_TRUE(fFinished);
    const Clock::time_point tLastCall = done.get();
    EXPECT_GT(hook.LastActivity(), tStart);
    EXPECT_LE(hook.LastActivity(), tLastCall);
}

TEST(ActivityHookTest, WithoutAHookNothingHappens)
{
    Clock::time_point tLast;
    {
        const CActivityHook hook;
        tLast = hook.LastActivity();
    }
    // The hook has gone: notifications from any thread find nothing to call.
    nsSocket::NotifyActivity();
    std::thread worker([] { nsSocket::NotifyActivity(); });
    worker.join();
    const CActivityHook next;
    EXPECT_GE(next.LastActivity(), tLast);
}

} // namespace
