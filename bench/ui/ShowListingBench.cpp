// How fast ShowListing puts long listings on real widgets, and how much memory the shown rows hold, against a floor
// measured in the same run: a bare QTreeView over a minimal lazy table model of the same records, which makes a
// row's five texts only when the view shows the row (the least work that shows the listing).
//
// Printed: display time against the floor (min, median and max of the repetitions, who goes first alternating) and
// the display's heap per row; 100 000 files with distinct extensions against 100 000 files with 12; one filter
// keystroke against the floor; a million entries read from a scripted server and shown (the run fails unless every
// one of them became a row).
// Display times, and the times of what the user does after the million entries are shown, are the UI thread's CPU
// time (the machines are shared: wall time measures the neighbours too); reading the million entries, and the
// longest time the event loop stays away, are wall time.

#include "connection/ListCtrlEx.h"
#include "connection/ServerConnection.h"
#include "fixtures/ScriptedServer.h"
#include "ftp/TextHelpers.h"
#include "helpers/LoopbackSite.h"
#include "platform/ImageList.h"

#include "Spread.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cwchar>
#include <string>
#include <vector>

#include <malloc.h>

namespace
{

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point tStart)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - tStart).count();
}

// This thread's CPU time in milliseconds.
double CpuMs()
{
    struct timespec ts
    {
    };
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Bytes the heap has handed out and not taken back: unlike the resident size, it does not depend on what
// earlier runs freed.
double HeapMiB()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

constexpr const wchar_t* kExtensions[] = {L".txt", L".html", L".tar.gz", L".c", L".h",   L".png",
                                          L".pdf", L".mp3",  L".zip",    L"",   L".JPG", L".cpp"};

// Every 20th record a folder; the first nDistinct files get an extension of their own, like rotated logs
// (x.1, x.2, ...), the others one of 12.
std::vector<CListingRecord> MakeListing(int nCount, int nDistinct = 0)
{
    std::vector<CListingRecord> vListing;
    vListing.reserve(static_cast<size_t>(nCount));
    for (int i = 0; i < nCount; ++i)
    {
        CListingRecord r;
        r.m_nDirectory = i % 20 == 0 ? 1 : 0;
        r.m_nSize = static_cast<std::int64_t>(i) * 37;
        r.m_ftModified = FileTimeFromUnixSeconds(1700000000 + i);
        r.m_strFolderPath = L"/pub";
        r.m_strDisplayName =
            i < nDistinct ? L"x." + std::to_wstring(i) : L"file" + std::to_wstring(i) + kExtensions[i % 12];
        r.m_strRawName = r.m_strDisplayName;
        r.m_strAttributes = r.m_nDirectory ? L"drwxr-xr-x" : L"-rw-r--r--";
        r.m_strOwner = L"ann";
        vListing.push_back(std::move(r));
    }
    return vListing;
}

// Lays the view out and paints it now, as the first frame after a display does.
void Settle(QAbstractItemView& view)
{
    QCoreApplication::processEvents();
    view.viewport()->repaint();
}

// The floor: the least a Qt program can do to show the records in five columns. A lazy model over the records as
// they are: a row's texts are made only when the view asks for them, which it does for the rows on screen.
class CBareModel : public QAbstractTableModel
{
public:
    void Fill(const std::vector<CListingRecord>& vListing)
    {
        beginResetModel();
        m_pListing = &vListing;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() || !m_pListing ? 0 : static_cast<int>(m_pListing->size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 5; }
    QVariant data(const QModelIndex& index, int nRole) const override
    {
        if (nRole != Qt::DisplayRole || !index.isValid()) return {};
        const CListingRecord& r = (*m_pListing)[static_cast<size_t>(index.row())];
        switch (index.column())
        {
        case 0:
            return QString::fromStdWString(r.m_strRawName);
        case 1:
        {
            const std::time_t t = static_cast<std::time_t>(UnixSecondsFromFileTime(r.m_ftModified));
            std::tm tmLocal{};
            wchar_t szTime[128] = L"";
            if (localtime_r(&t, &tmLocal) != nullptr) std::wcsftime(szTime, 128, L"%x %X", &tmLocal);
            return QString::fromWCharArray(szTime);
        }
        case 2:
            return QString::fromStdWString(FormatSizeText(r.m_nSize));
        case 3:
            return QString::fromStdWString(r.m_strAttributes);
        default:
            return QString::fromStdWString(r.m_strOwner);
        }
    }

private:
    const std::vector<CListingRecord>* m_pListing = nullptr;
};

class CBareFloor
{
public:
    CBareFloor()
    {
        m_view.setModel(&m_model);
        m_view.setRootIsDecorated(false);
        m_view.setUniformRowHeights(true);
        m_view.resize(800, 600);
        m_view.show();
    }
    // CPU milliseconds from the records to the painted view.
    double Show(const std::vector<CListingRecord>& vListing)
    {
        const double msStart = CpuMs();
        m_model.Fill(vListing);
        Settle(m_view);
        return CpuMs() - msStart;
    }

private:
    CBareModel m_model;
    QTreeView m_view;
};

// The desktop's widgets around ShowListing: folder combo, the filter bar's three controls, the list with its five
// columns, the image lists.
class CDisplayRig
{
public:
    CDisplayRig() : m_list(EProgramKind::Desktop)
    {
        m_kind.addItems({"Show Files and Directories", "Show Only Files", "Show Only Directories"});
        m_type.addItem("Show All Types");
        m_connection.SetFilterControls(&m_text, &m_kind, &m_type);
        for (const char* szColumn : {"Name", "Time", "Size", "Attributes", "Owner"})
            m_list.InsertColumn(m_list.GetColumnCount(), QString::fromLatin1(szColumn));
        m_list.resize(800, 600);
        m_list.show();
    }
    // CPU milliseconds from the records to the painted view.
    double Show()
    {
        const double msStart = CpuMs();
        m_connection.ShowListing(m_folders, m_list, m_large, m_small);
        Settle(*m_list.CurrentView());
        return CpuMs() - msStart;
    }

    CServerConnection m_connection;
    QComboBox m_folders, m_kind, m_type;
    QLineEdit m_text;
    CListCtrlEx m_list;
    CImageList m_large{CImageList::kLarge}, m_small{CImageList::kSmall};
};

// ---- one display of 100 000 records against the floor, time and heap

void BM_ShowListingAgainstBareTreeView(benchmark::State& state)
{
    const int nCount = static_cast<int>(state.range(0));
    const std::vector<CListingRecord> vListing = MakeListing(nCount);
    std::vector<double> vRatios, vFloorMs, vShowMs;
    double mibShow = 0;
    for (auto _ : state)
    {
        // Who goes first alternates: the second one meets warmer caches.
        double msFloor = 0, msShow = 0;
        for (const int nWho : nsBench::RotatedOrder(2, static_cast<int>(vRatios.size())))
        {
            if (nWho == 0)
            {
                CBareFloor floor;
                msFloor = floor.Show(vListing);
                continue;
            }
            CDisplayRig rig;
            rig.m_connection.SetListing(vListing);
            const double mibBefore = HeapMiB();
            msShow = rig.Show();
            mibShow = std::max(mibShow, HeapMiB() - mibBefore);
            if (rig.m_list.GetItemCount() != nCount)
            {
                state.SkipWithError("not every record was shown");
                return;
            }
        }
        state.SetIterationTime(msShow / 1000.0);
        vRatios.push_back(msShow / msFloor);
        vFloorMs.push_back(msFloor);
        vShowMs.push_back(msShow);
    }
    nsBench::ReportSpread(state, "floor_ms", vFloorMs);
    nsBench::ReportSpread(state, "show_ms", vShowMs);
    nsBench::ReportSpread(state, "time_ratio", vRatios);
    // The lazy floor holds next to nothing: the display's heap is given per row instead of as a ratio.
    state.counters["show_MiB"] = mibShow;
    state.counters["show_bytes_per_row"] = mibShow * 1024 * 1024 / nCount;
}
BENCHMARK(BM_ShowListingAgainstBareTreeView)
    ->Arg(100000)
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- the type filter: 100 000 files, of which Arg have extensions of their own, against 12 extensions only

void BM_DistinctExtensions(benchmark::State& state)
{
    const int nCount = 100000;
    const std::vector<CListingRecord> vCommon = MakeListing(nCount);
    const std::vector<CListingRecord> vDistinct = MakeListing(nCount, static_cast<int>(state.range(0)));
    CDisplayRig common, distinct;
    double msCommon = 0, msDistinct = 0;
    for (auto _ : state)
    {
        // The first display of a listing just read: nothing derived from it yet, only "Show All Types" in the
        // type combo.
        common.m_connection.SetListing(vCommon);
        distinct.m_connection.SetListing(vDistinct);
        for (CDisplayRig* pRig : {&common, &distinct})
            pRig->m_type.model()->removeRows(1, pRig->m_type.count() - 1);
        msCommon += common.Show();
        const double ms = distinct.Show();
        msDistinct += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["types"] = distinct.m_type.count() - 1;
    state.counters["common_ms"] = msCommon / static_cast<double>(state.iterations());
    state.counters["distinct_ms"] = msDistinct / static_cast<double>(state.iterations());
    state.counters["ratio"] = msDistinct / msCommon;
}
BENCHMARK(BM_DistinctExtensions)->Arg(2000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DistinctExtensions)->Arg(20000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DistinctExtensions)->Arg(100000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- one keystroke in the filter text at 100 000 rows: the whole display again, against the floor's display

void BM_FilterKeystroke(benchmark::State& state)
{
    const std::vector<CListingRecord> vListing = MakeListing(static_cast<int>(state.range(0)));
    CBareFloor floor;
    floor.Show(vListing);
    CDisplayRig rig;
    rig.m_connection.SetListing(vListing);
    rig.Show();
    // Typing "file12" one letter after the other, then taking it back; each keystroke beside the floor's display of
    // the whole listing, in alternating order.
    const QString strTyped = QStringLiteral("file12");
    std::vector<double> vRatios, vKeystrokeMs;
    int nStep = 0;
    for (auto _ : state)
    {
        const int nLength = nStep % 12 < 6 ? nStep % 12 + 1 : 12 - nStep % 12 - 1;
        double msFloor = 0, msKeystroke = 0;
        for (const int nWho : nsBench::RotatedOrder(2, nStep))
        {
            if (nWho == 0)
                msFloor = floor.Show(vListing);
            else
            {
                rig.m_text.setText(strTyped.left(nLength));
                msKeystroke = rig.Show();
            }
        }
        state.SetIterationTime(msKeystroke / 1000.0);
        vRatios.push_back(msKeystroke / msFloor);
        vKeystrokeMs.push_back(msKeystroke);
        ++nStep;
    }
    nsBench::ReportSpread(state, "keystroke_ms", vKeystrokeMs);
    nsBench::ReportSpread(state, "ratio", vRatios);
}
BENCHMARK(BM_FilterKeystroke)->Arg(100000)->Iterations(12)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- sorted by a column at 100 000 rows: the click on a heading, a display while a column is chosen, and a
// filter keystroke then, each against the floor's display

void BM_SortByColumn(benchmark::State& state)
{
    const int nColumn = static_cast<int>(state.range(0));
    const std::vector<CListingRecord> vListing = MakeListing(100000);
    CBareFloor floor;
    const double msFloor = floor.Show(vListing);
    CDisplayRig rig;
    rig.m_connection.SetListing(vListing);
    rig.Show();
    double msClick = 0, msShow = 0, msKey = 0;
    int nRuns = 0;
    for (auto _ : state)
    {
        // The click: the rows already shown are put in order, both ways round.
        rig.m_list.SortBy(-1, false);
        double ms = CpuMs();
        rig.m_list.SortBy(nColumn, nRuns % 2 != 0);
        Settle(*rig.m_list.CurrentView());
        const double msThis = CpuMs() - ms;
        msClick += msThis;
        state.SetIterationTime(msThis / 1000.0);
        // A new listing shown while the column is chosen.
        rig.m_connection.SetListing(vListing);
        msShow += rig.Show();
        // A keystroke in the filter.
        rig.m_text.setText(QStringLiteral("file1"));
        msKey += rig.Show();
        rig.m_text.clear();
        rig.Show();
        ++nRuns;
    }
    state.counters["floor_ms"] = msFloor;
    state.counters["click_ms"] = msClick / nRuns;
    state.counters["show_sorted_ms"] = msShow / nRuns;
    state.counters["keystroke_sorted_ms"] = msKey / nRuns;
    state.counters["click_ratio"] = msClick / nRuns / msFloor;
    state.counters["show_sorted_ratio"] = msShow / nRuns / msFloor;
}
BENCHMARK(BM_SortByColumn)
    ->ArgName("column")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- a million entries: read from a scripted server, sorted, shown; then how long the window freezes

std::string MillionLines(int nCount)
{
    std::string strText;
    strText.reserve(static_cast<size_t>(nCount) * 72);
    char szLine[160];
    for (int i = 0; i < nCount; ++i)
    {
        const bool fFolder = i % 20 == 0;
        const int nLength =
            std::snprintf(szLine, sizeof szLine, "%s   1 ann      ann      %10d Mar 05 14:07 %s%07d%s\r\n",
                          fFolder ? "drwxr-xr-x" : "-rw-r--r--", i * 37, fFolder ? "dir" : "file", (i * 7919) % nCount,
                          fFolder ? "" : ".dat");
        strText.append(szLine, static_cast<size_t>(nLength));
    }
    return strText;
}

// The longest time the event loop stays away from a 5 ms timer over nMs: the window's worst freeze while the
// display finishes whatever it left for later.
double LongestStall(int nMs)
{
    QTimer tick;
    Clock::time_point tLast = Clock::now();
    double msLongest = 0;
    QObject::connect(&tick, &QTimer::timeout,
                     [&]
                     {
                         msLongest = std::max(msLongest, MsSince(tLast));
                         tLast = Clock::now();
                     });
    tick.start(5);
    QEventLoop loop;
    QTimer::singleShot(nMs, &loop, &QEventLoop::quit);
    tLast = Clock::now();
    loop.exec();
    return msLongest;
}

void BM_MillionEntries(benchmark::State& state)
{
    const int nCount = static_cast<int>(state.range(0));
    const std::string strList = MillionLines(nCount);
    for (auto _ : state)
    {
        nsTest::CScriptedServer server;
        server.Reply("220 hi").On("USER ann", "331 pw").On("PASS secret", "230 in").On("FEAT", "500 not understood");
        server.On("PWD", "257 \"/pub\"");
        server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /pub", "150 ok").SendData(strList);
        server.CloseData().Reply("226 done");
        server.Start();

        CDisplayRig rig;
        if (!rig.m_connection.Connect(LoopbackSite(server.Port())))
        {
            state.SkipWithError("logon to the scripted server failed");
            return;
        }
        const double mibBefore = HeapMiB();
        const Clock::time_point tStart = Clock::now();
        const bool fRead = rig.m_connection.ReadListing();
        const double msRead = MsSince(tStart);
        const double msShowCpu = rig.Show();
        const double msShown = MsSince(tStart);
        // Figures of a listing that never arrived would time the server's step time-out.
        if (!fRead || rig.m_list.GetItemCount() != nCount || !server.Errors().empty())
        {
            const std::string strWhy =
                "the listing did not arrive whole: " + std::to_string(rig.m_list.GetItemCount()) + " of " +
                std::to_string(nCount) + " rows" + (server.Errors().empty() ? "" : "; server: " + server.Errors()[0]);
            state.SkipWithError(strWhy.c_str());
            return;
        }
        state.SetIterationTime(msShown / 1000.0);
        state.counters["read_ms"] = msRead;
        state.counters["shown_ms"] = msShown;
        state.counters["show_cpu_ms"] = msShowCpu;
        state.counters["heap_MiB"] = HeapMiB() - mibBefore;
        state.counters["rows"] = rig.m_list.GetItemCount();
        // The longest the event loop stays away after the display (wall time).
        state.counters["idle_stall_ms"] = LongestStall(1000);

        // What the user does next, each in the UI thread's CPU time (the shared machine's wall time is mostly
        // the neighbours'): the window is frozen for at least that long.
        QAbstractItemView& view = *rig.m_list.CurrentView();
        double msScroll = 0;
        for (const int nRow : {nCount / 2, nCount - 1, 0, nCount / 3})
        {
            const double ms = CpuMs();
            rig.m_list.EnsureVisible(nRow);
            Settle(view);
            msScroll = std::max(msScroll, CpuMs() - ms);
        }
        state.counters["scroll_ms"] = msScroll;

        double ms = CpuMs();
        rig.m_list.SetItemState(-1, CListCtrlEx::kStateSelected, CListCtrlEx::kStateSelected);
        Settle(view);
        double msSelect = CpuMs() - ms;
        ms = CpuMs();
        view.selectionModel()->select(view.model()->index(nCount / 2, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        Settle(view);
        state.counters["select_ms"] = std::max(msSelect, CpuMs() - ms);

        // Typing a name into the list looks through every row when nothing begins with it.
        ms = CpuMs();
        view.keyboardSearch(QStringLiteral("zzz"));
        state.counters["type_to_find_ms"] = CpuMs() - ms;

        double msKey = 0;
        for (const char* szText : {"7", "77", "7"})
        {
            rig.m_text.setText(QString::fromLatin1(szText));
            msKey = std::max(msKey, rig.Show());
        }
        state.counters["keystroke_ms"] = msKey;
        // The longest the event loop stays away afterwards (wall time).
        state.counters["after_stall_ms"] = LongestStall(500);
    }
}
BENCHMARK(BM_MillionEntries)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
