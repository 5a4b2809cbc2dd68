// The engine's reports redirected for one thread: what that thread reports goes to its own object, and every
// other thread still reports to the process-wide one.

#include "ftp/Report.h"

#include "fixtures/ReportRecorder.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

TEST(ThreadReport, RedirectsOnlyItsOwnThreadAndNests)
{
    nsTest::CReportRecorder process;
    nsTest::CReportRecorder::Detached outer;
    nsTest::CReportRecorder::Detached inner;
    std::thread worker(
        [&]
        {
            const nsFTP::CThreadReport redirectOuter(outer);
            nsFTP::ReportError(L"outer error");
            {
                const nsFTP::CThreadReport redirectInner(inner);
                nsFTP::ReportError(L"inner error");
                nsFTP::ReportReplyText(L"226 inner reply");
                nsFTP::ReportStatusText(L"inner status");
                // Another thread meanwhile reports as before.
                std::thread([] { nsFTP::ReportError(L"other thread"); }).join();
            }
            nsFTP::ReportReplyText(L"226 outer reply");
        });
    worker.join();
    nsFTP::ReportError(L"after");

    EXPECT_EQ(process.Errors(), (std::vector<std::wstring>{L"other thread", L"after"}));
    EXPECT_TRUE(process.Replies().empty());
    EXPECT_EQ(outer.Errors(), std::vector<std::wstring>{L"outer error"});
    EXPECT_EQ(outer.Replies(), std::vector<std::wstring>{L"226 outer reply"});
    EXPECT_EQ(inner.Errors(), std::vector<std::wstring>{L"inner error"});
    EXPECT_EQ(inner.Replies(), (std::vector<std::wstring>{L"226 inner reply", L"inner status"}));
}

} // namespace
