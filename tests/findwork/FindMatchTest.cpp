// Find on server, without Qt: how a name is matched against the search text, and the hand-off that carries the
// matches from the search thread to the UI thread (run under ThreadSanitizer in the engine's build).

#include "find/work/FindMatch.h"
#include "find/work/BatchHandoff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

TEST(FindMatch, NamesAgainstTheSearchText)
{
    const struct
    {
        const wchar_t* pszText;
        const wchar_t* pszName;
        bool fMatchCase;
        bool fWholeWord;
        bool fMatches;
    } kCases[] = {
        // Letter case.
        {L"Log", L"changelog.txt", false, false, true},
        {L"Log", L"LOGS", false, false, true},
        {L"Log", L"changelog.txt", true, false, false},
        {L"Log", L"LOGS", true, false, false},
        {L"Log", L"Logbook", true, false, true},
        // Whole words: the name's ends, punctuation and spaces bound a word.
        {L"log", L"my log.txt", false, true, true},
        {L"log", L"log", false, true, true},
        {L"log", L"catalog", false, true, false},
        {L"log", L"logger", false, true, false},
        {L"log", L"logger log", false, true, true},
        {L"log", L"catalog-log", false, true, true},
        {L"log", L"log_2024", false, true, true},
        {L"LOG", L"my log.txt", false, true, true},
        {L"LOG", L"my log.txt", true, true, false},
        // An occurrence that overlaps one that did not count is tried as well.
        {L"a-a", L"ba-a-a", false, true, true},
        {L"aa", L"aaa", false, true, false},
        // Nothing to look for finds nothing.
        {L"", L"anything", false, false, false},
        {L"report", L"", false, false, false},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << "text \"" << std::string(c.pszText, c.pszText + wcslen(c.pszText))
                                        << "\" name \"" << std::string(c.pszName, c.pszName + wcslen(c.pszName))
                                        << "\" case " << c.fMatchCase << " word " << c.fWholeWord);
        EXPECT_EQ(FindNameMatches(c.pszName, c.pszText, c.fMatchCase, c.fWholeWord), c.fMatches);
    }
}

TEST(FindMatch, SearchTextLosesWhiteSpaceAtBothEndsOnly)
{
    EXPECT_EQ(TrimSearchText(L"  report\t"), L"report");
    EXPECT_EQ(TrimSearchText(L" my report "), L"my report");
    EXPECT_EQ(TrimSearchText(L" \t \n"), L"");
    EXPECT_EQ(TrimSearchText(L""), L"");
}

// The worker pushes items and notes as fast as it can while a consumer, woken only when the hand-off says so,
// takes small batches: every item arrives once and in order, the last note is seen, the end comes after the last
// item, and never is more than one wake-up outstanding.
TEST(BatchHandoff, DeliversEverythingInOrderWithOneWakeUpAtATime)
{
    constexpr int kItems = 20000;
    CBatchHandoff<int, int> handoff;
    std::mutex mutex;
    std::condition_variable cv;
    int nPendingWakes = 0;
    int nMostPending = 0;
    int nWakes = 0;
    const auto wake = [&]
    {
        std::lock_guard lock(mutex);
        ++nWakes;
        nMostPending = std::max(nMostPending, ++nPendingWakes);
        cv.notify_one();
    };

    std::thread worker(
        [&]
        {
            for (int n = 0; n < kItems; ++n)
            {
                if (handoff.Push(n)) wake();
                if (handoff.Note(n)) wake();
            }
            if (handoff.Finish()) wake();
        });

    std::vector<int> vTaken;
    int nLastNote = -1;
    bool fFinished = false;
    while (!fFinished)
    {
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return nPendingWakes > 0; }));
            --nPendingWakes;
        }
        // Awake until Rest() says nothing is left.
        for (;;)
        {
            auto batch = handoff.Take(7);
            vTaken.insert(vTaken.end(), batch.vItems.begin(), batch.vItems.end());
            if (batch.note) nLastNote = *batch.note;
            if (batch.fFinished)
            {
                EXPECT_FALSE(batch.fMore);
                EXPECT_EQ(vTaken.size(), size_t(kItems)) << "the end came before the last item";
                fFinished = true;
            }
            if (!batch.fMore && handoff.Rest()) break;
        }
    }
    worker.join();

    ASSERT_EQ(vTaken.size(), size_t(kItems));
    for (int n = 0; n < kItems; ++n)
        ASSERT_EQ(vTaken[size_t(n)], n);
    EXPECT_EQ(nLastNote, kItems - 1);
    EXPECT_EQ(nMostPending, 1);
    EXPECT_TRUE(handoff.IsAsleep());
    // Taking without resting between batches would have asked for no wake-up at all; resting after each batch
    // may ask for many, but never for more than there were pushes.
    EXPECT_LE(nWakes, 2 * kItems + 1);
}

TEST(BatchHandoff, ResetMakesItReadyForTheNextWorker)
{
    CBatchHandoff<int, int> handoff;
    EXPECT_TRUE(handoff.Push(1));
    EXPECT_FALSE(handoff.Push(2)) << "one wake-up is on its way already";
    EXPECT_FALSE(handoff.Finish());
    EXPECT_FALSE(handoff.Rest()) << "items wait";
    handoff.Reset();
    EXPECT_TRUE(handoff.IsAsleep());
    const auto batch = handoff.Take(10);
    EXPECT_TRUE(batch.vItems.empty());
    EXPECT_FALSE(batch.fFinished);
    EXPECT_TRUE(handoff.Push(3));
}

} // namespace
