// Find on server with a hundred thousand matches in one listing (the connection's current listing, so that the
// figures are about the dialog, not the server): how long the search takes to show every row, next to the floor
// of the same rows added by the UI thread in one plain loop in the same run, and how responsive the UI thread
// stays meanwhile: the longest gap between ticks of a 5 ms timer, and the longest slice the dialog spent adding
// rows.

#include "connection/ListCtrlEx.h"
#include "connection/ServerConnection.h"
#include "find/FindDlg.h"
#include "platform/ControlIds.h"
#include "platform/ImageList.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
constexpr int kMatches = 100000;

class CNoHost : public IFindHost
{
public:
    void GoToItem(const std::wstring&, const std::wstring&) override {}
};

std::vector<CListingRecord> Listing()
{
    std::vector<CListingRecord> vListing;
    vListing.reserve(kMatches);
    for (int n = 0; n < kMatches; ++n)
    {
        CListingRecord record;
        record.m_strFolderPath = L"/";
        record.m_strRawName = record.m_strDisplayName = L"match-" + std::to_wstring(n) + L".txt";
        record.m_strAttributes = L"-rw-r--r--";
        record.m_strOwner = L"ann";
        record.m_nSize = n;
        vListing.push_back(record);
    }
    return vListing;
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The floor: every row added by the UI thread in one loop, as the dialog's slices add them.
double FloorSeconds(CServerConnection& connection)
{
    CListCtrlEx list(EProgramKind::Desktop);
    for (int n = 0; n < 5; ++n)
        list.InsertColumn(n, QStringLiteral("c"));
    CImageList small(CImageList::kSmall);
    list.SetImageList(&small, CListCtrlEx::EImageList::Small);
    std::vector<CListingRecord> vResults;
    const Clock::time_point start = Clock::now();
    for (const CListingRecord& record : connection.GetListing())
    {
        vResults.push_back(record);
        connection.FillFoundRow(L"/", vResults.back(), list, small, static_cast<std::uint32_t>(vResults.size() - 1));
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_FindHundredThousandMatches(benchmark::State& state)
{
    CServerConnection connection;
    connection.SetListing(Listing());
    CNoHost host;
    double fFloor = 0, fSearch = 0, fLongestGapMs = 0, fLongestSliceMs = 0;
    std::uint64_t nWakes = 0;
    for (auto _ : state)
    {
        fFloor += FloorSeconds(connection);

        CFindDlg dlg(connection, nullptr, host, nullptr, EProgramKind::Desktop);
        dlg.show();
        dlg.findChild<QLineEdit*>(QString::number(nsIds::FindDlg::kFindWhat))->setText(QStringLiteral("match"));
        QTimer heartbeat;
        Clock::time_point last = Clock::now();
        Clock::duration longestGap{};
        QObject::connect(&heartbeat, &QTimer::timeout,
                         [&]
                         {
                             const Clock::time_point now = Clock::now();
                             longestGap = std::max(longestGap, now - last);
                             last = now;
                         });
        heartbeat.start(5);
        const Clock::time_point start = Clock::now();
        last = start;
        dlg.findChild<QPushButton*>(QString::number(nsIds::FindDlg::kFind))->click();
        while (dlg.GetState() != CFindDlg::kFinished)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        fSearch += std::chrono::duration<double>(Clock::now() - start).count();
        heartbeat.stop();
        if (dlg.ResultList().GetItemCount() != kMatches) state.SkipWithError("rows missing");
        const CFindDlg::CDeliveryStats stats = dlg.GetDeliveryStats();
        fLongestGapMs = std::max(fLongestGapMs, Ms(longestGap));
        fLongestSliceMs = std::max(fLongestSliceMs, Ms(stats.longestSlice));
        nWakes += stats.nWakes;
    }
    const auto nRuns = static_cast<double>(state.iterations());
    state.counters["search_s"] = fSearch / nRuns;
    state.counters["floor_s"] = fFloor / nRuns;
    state.counters["search_to_floor"] = fSearch / fFloor;
    state.counters["longest_ui_gap_ms"] = fLongestGapMs;
    state.counters["longest_slice_ms"] = fLongestSliceMs;
    state.counters["wakes_per_search"] = static_cast<double>(nWakes) / nRuns;
}
BENCHMARK(BM_FindHundredThousandMatches)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
