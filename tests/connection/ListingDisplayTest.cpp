// Showing the listing on real widgets: folder combo, filters, counts, columns and the target folder.

#include "connection/ListCtrlEx.h"
#include "connection/ServerConnection.h"
#include "fixtures/ReportRecorder.h"
#include "fixtures/ScriptedServer.h"
#include "helpers/LoopbackSite.h"
#include "platform/ImageList.h"
#include "platform/Shell.h"
#include "platform/StatusPanes.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QStatusBar>
#include <QStringListModel>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <limits>
#include <memory>

using nsTest::CReportRecorder;
using nsTest::CScriptedServer;

namespace
{

// Builds one record under "/pub". The display name is the raw name cut before " -> ", so "flink ->
// f" gets the display name "flink" while the raw name keeps the arrow. When there is no arrow,
// find returns npos and substr keeps the whole name. Link is checked before folder, so a folder
// link still gets the "l" attributes.
CListingRecord Record(const std::wstring& strName, bool fFolder, std::int64_t nSize = 0, bool fLink = false)
{
    CListingRecord r;
    r.m_nDirectory = fFolder ? 1 : 0;
    r.m_nLink = fLink ? 1 : 0;
    r.m_nSize = nSize;
    r.m_strFolderPath = L"/pub";
    r.m_strRawName = strName;
    r.m_strDisplayName = strName.substr(0, strName.find(L" -> "));
    r.m_strAttributes = fLink ? L"lrwxrwxrwx" : fFolder ? L"drwxr-xr-x" : L"-rw-r--r--";
    r.m_strOwner = L"ann";
    return r;
}

// fromWCharArray reads the literal as UTF-16 or UCS-4 to match the platform's wchar_t width. This
// lets "\U00010400" pass through either way.
QString W(const wchar_t* sz)
{
    return QString::fromWCharArray(sz);
}

// Copies the item texts in index order so whole lists can be compared with EXPECT_EQ.
QStringList ComboItems(const QComboBox& combo)
{
    QStringList v;
    for (int i = 0; i < combo.count(); ++i)
        v.append(combo.itemText(i));
    return v;
}

// The widgets a view passes in, with the desktop's filter bar controls and status panes.
class Display : public ::testing::Test
{
protected:
    // The column order Name, Time, Size, Attributes, Owner fixes the indexes 1 to 4 that the tests
    // read. The kind combo's indexes 0 to 2 are the ones the kind filter test selects. The type
    // combo starts with only "Show All Types", which every expected list keeps first. m_panes is
    // built from m_bar, which works because m_bar is declared above it.
    Display() : m_list(EProgramKind::Desktop), m_panes(m_bar)
    {
        for (const char* szColumn : {"Name", "Time", "Size", "Attributes", "Owner"})
            m_list.InsertColumn(m_list.GetColumnCount(), QString::fromLatin1(szColumn));
        m_kind.addItems({"Show Files and Directories", "Show Only Files", "Show Only Directories"});
        m_type.addItem("Show All Types");
        m_connection.SetFilterControls(&m_text, &m_kind, &m_type);
    }
    // The connection reads the filter controls while it displays, so each test sets the text, kind
    // or type before calling Show.
    void Show(std::vector<CListingRecord> vListing)
    {
        m_connection.SetListing(std::move(vListing));
        m_connection.ShowListing(m_folders, m_list, m_large, m_small);
    }
    // Returns the name column of the rows now shown, in display order.
    QStringList Rows() const
    {
        QStringList v;
        for (int i = 0; i < m_list.GetItemCount(); ++i)
            v.append(m_list.GetItemText(i, 0));
        return v;
    }

    // Collects the connection's reports; the cut-short test checks at its end that no errors were
    // recorded.
    CReportRecorder m_report;
    CServerConnection m_connection;
    QComboBox m_folders;
    CListCtrlEx m_list;
    CImageList m_large{CImageList::kLarge};
    CImageList m_small{CImageList::kSmall};
    QLineEdit m_text;
    QComboBox m_kind;
    QComboBox m_type;
    QStatusBar m_bar;
    // The tests read pane 1 as the directory count, pane 2 as the file count and pane 3 as the
    // byte total.
    CStatusBarPanes m_panes;
};

// ---- folder combo (needs the engine's working folder: a scripted logon) ----

struct ComboCase
{
    const char* szName;
    const char* szHome;
    const wchar_t* szCurrent; // null: stay at home; L"": disconnect afterwards
    // The combo's expected texts in order; strSelected is the expected current text.
    QStringList vItems;
    QString strSelected;
};

class FolderCombo : public ::testing::TestWithParam<ComboCase>
{
};

TEST_P(FolderCombo, ListsTheFoldersDownToTheCurrentOne)
{
    const ComboCase& c = GetParam();
    CReportRecorder report;
    CScriptedServer server;
    // The logon script: FEAT is refused and PWD names the case's home folder.
    server.Reply("220 hi")
        .On("USER ann", "230 in")
        .On("FEAT", "500 not understood")
        .On("PWD", std::string("257 \"") + c.szHome + "\"");
    const std::wstring strCurrent = c.szCurrent ? c.szCurrent : L"";
    // The path is narrowed one character at a time, which holds only for the ASCII paths these
    // cases use.
    if (!strCurrent.empty()) server.On("CWD " + std::string(strCurrent.begin(), strCurrent.end()), "250 ok");
    // After a relative CWD the connection asks the server where it is.
    if (!strCurrent.empty() && strCurrent[0] != L'/')
        server.On("PWD",
                  std::string("257 \"") + c.szHome + "/" + std::string(strCurrent.begin(), strCurrent.end()) + "\"");
    server.Start();

    CServerConnection connection;
    ASSERT_TRUE(connection.Connect(LoopbackSite(server.Port())));
    if (!strCurrent.empty())
    {
        ASSERT_TRUE(connection.ChangeFolder(strCurrent));
    }
    // Only the "disconnected" case gets here: szCurrent is non-null but empty. The combo then
    // keeps the home folder and selects an empty entry.
    if (c.szCurrent && strCurrent.empty()) connection.Disconnect();

    QComboBox combo;
    connection.FillFolderCombo(combo);
    EXPECT_EQ(ComboItems(combo), c.vItems);
    EXPECT_EQ(combo.currentText(), c.strSelected);
}

// For "home_not_on_the_path" (home /home/ann, current /pub), home comes first, then the path from
// root down: "/", "/pub". For "relative", "pub" resolves through the second PWD to /home/ann/pub.
// Home then lies on that path and appears once, in root-down order.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderCombo,
    ::testing::Values(
        ComboCase{"root", "/", nullptr, {"/"}, "/"},
        ComboCase{
            "deep", "/", L"/pub/linux/kernel", {"/", "/pub", "/pub/linux", "/pub/linux/kernel"}, "/pub/linux/kernel"},
        ComboCase{"home_not_on_the_path", "/home/ann", L"/pub", {"/home/ann", "/", "/pub"}, "/pub"},
        ComboCase{"root_with_home_elsewhere", "/home/ann", L"/", {"/home/ann", "/"}, "/"},
        ComboCase{"relative", "/home/ann", L"pub", {"/", "/home", "/home/ann", "/home/ann/pub"}, "/home/ann/pub"},
        ComboCase{"disconnected", "/home/ann", L"", {"/home/ann", ""}, ""}),
    [](const auto& info) { return std::string(info.param.szName); });

// ---- filters ----

TEST_F(Display, TypeFilterCollectsExtensionsInListingOrder)
{
    // ".h" is not added after ".html": the combo already has an item that begins with it.
    Show({Record(L"a.HTML", false), Record(L"b.h", false), Record(L"c", false)});
    // The extension is lowered: "a.HTML" gives ".html". "c" has no dot and adds nothing.
    EXPECT_EQ(ComboItems(m_type), (QStringList{"Show All Types", ".html"}));
    // In this order ".h" comes first, and ".html" is still added because no item begins with
    // ".html". The second Show keeps nothing from the first listing's types. Rows stay in listing
    // order, unsorted.
    Show({Record(L"b.h", false), Record(L"a.HTML", false), Record(L"c", false)});
    EXPECT_EQ(ComboItems(m_type), (QStringList{"Show All Types", ".h", ".html"}));
    EXPECT_EQ(Rows(), (QStringList{"b.h", "a.HTML", "c"}));
}

// Each type once, in listing order, unless a type already there (or seen earlier) begins with it.
TEST_F(Display, TypesAreCollectedOnceEachWhateverTheirCount)
{
    // Traces: "x.100, x.10, x.1" keeps only ".100", because ".10" and ".1" begin it. "n.tar.gz"
    // takes only its last extension, and ".g" is dropped as a prefix of ".gz". "name." gives ".";
    // listed after "a.b", "." begins ".b" and is dropped. "  padded.TXT  " is trimmed before its
    // type is taken.
    struct
    {
        std::vector<const wchar_t*> vNames;
        QStringList vTypes;
    } const kCases[] = {
        {{L"X.TXT", L"y.txt", L"z.Txt"}, {".txt"}},
        {{L"n.tar.gz", L"m.gz", L"k.g"}, {".gz"}},
        {{L"x.1", L"x.10", L"x.100", L"x.2"}, {".1", ".10", ".100", ".2"}},
        {{L"x.100", L"x.10", L"x.1"}, {".100"}},
        {{L"name.", L"a.b"}, {".", ".b"}},
        {{L"a.b", L"name."}, {".b"}},
        {{L"  padded.TXT  ", L"dir.d", L"plain"}, {".txt", ".d"}},
        {{L"ÉTÉ.ÄPFEL", L"b.äpfel"}, {".äpfel"}},
    };
    for (const auto& c : kCases)
    {
        std::vector<CListingRecord> vListing;
        for (const wchar_t* szName : c.vNames)
            vListing.push_back(Record(szName, false));
        Show(vListing);
        EXPECT_EQ(ComboItems(m_type), QStringList{"Show All Types"} + c.vTypes) << c.vTypes.join(',').toStdString();
    }

    // Rotated logs: every type of its own, kept in listing order, and the next listing's types replace them.
    std::vector<CListingRecord> vLogs;
    QStringList vTypes;
    // Counting upward, a later type is never a prefix of an earlier one: ".10" after ".1" is kept,
    // since ".1" does not begin with ".10". So all 5000 stay, in order.
    for (int n = 1; n <= 5000; ++n)
    {
        vLogs.push_back(Record(L"x." + std::to_wstring(n), false));
        vTypes.append(QStringLiteral(".%1").arg(n));
    }
    Show(vLogs);
    EXPECT_EQ(ComboItems(m_type), QStringList{"Show All Types"} + vTypes);
    EXPECT_EQ(m_list.GetItemCount(), 5000);
    // A new listing replaces the collected types rather than adding to them.
    Show({Record(L"a.pdf", false)});
    EXPECT_EQ(ComboItems(m_type), (QStringList{"Show All Types", ".pdf"}));
}

TEST_F(Display, SelectedTypeKeepsFoldersAndItsOwnFiles)
{
    Show({Record(L"docs", true), Record(L"notes.TXT", false), Record(L"readme", false), Record(L"a.html", false)});
    // findText needs the exact lowered text. The assert rules out both "not found" (-1) and "Show
    // All Types" (0).
    m_type.setCurrentIndex(m_type.findText(".txt"));
    ASSERT_GT(m_type.currentIndex(), 0);
    // With ".txt" selected, the folder "docs" stays. "readme" has no type and "a.html" has
    // another, so both are hidden.
    Show(m_connection.GetListing());
    EXPECT_EQ(Rows(), (QStringList{"docs", "notes.TXT"}));
    // While a type is selected the collected types stay as they are.
    EXPECT_EQ(ComboItems(m_type), (QStringList{"Show All Types", ".txt", ".html"}));
}

TEST_F(Display, KindFilterLooksAtTheFolderFlagOnly)
{
    const std::vector<CListingRecord> vListing = {Record(L"docs", true), Record(L"file.txt", false),
                                                  Record(L"flink -> f", false, 1, true),
                                                  Record(L"dlink -> d", true, 1, true)};
    // Kind 1 shows only records whose folder flag is clear. Kind 2 shows only those with it set,
    // so a link follows its flag, not its attributes.
    struct
    {
        int nKind;
        QStringList vRows;
    } const kCases[] = {
        {0, {"docs", "file.txt", "flink -> f", "dlink -> d"}},
        {1, {"file.txt", "flink -> f"}},
        {2, {"docs", "dlink -> d"}},
    };
    for (const auto& c : kCases)
    {
        m_kind.setCurrentIndex(c.nKind);
        Show(vListing);
        EXPECT_EQ(Rows(), c.vRows) << c.nKind;
    }
}

TEST_F(Display, TextFilterIgnoresCaseButKeepsItsBlanks)
{
    const std::vector<CListingRecord> vListing = {Record(L"changelog.txt", false), Record(L"Logs", true),
                                                  Record(L"my file", false), Record(L" padded ", false),
                                                  Record(L"other", false)};
    struct
    {
        const char* szText;
        QStringList vRows;
    } const kCases[] = {
        {"LOG", {"changelog.txt", "Logs"}},
        {" ", {"my file"}}, // the name is trimmed first, so only inner blanks match
        {"", {"changelog.txt", "Logs", "my file", " padded ", "other"}},
        {"zzz", {}},
    };
    for (const auto& c : kCases)
    {
        m_text.setText(c.szText);
        Show(vListing);
        EXPECT_EQ(Rows(), c.vRows) << c.szText;
    }
}

// Names and texts beyond ASCII are compared in Qt's lower case.
TEST_F(Display, TextFilterLowersNamesBeyondAscii)
{
    const std::vector<CListingRecord> vListing = {Record(L"\u00C4RGER.txt", false), Record(L"Kelvin", false),
                                                  Record(L"stra\u00DFe", false), Record(L"plain", false)};
    struct
    {
        const wchar_t* szText;
        QStringList vRows;
    } const kCases[] = {
        {L"\u00E4rg", {W(L"\u00C4RGER.txt")}},
        {L"RGER", {W(L"\u00C4RGER.txt")}},
        {L"\u212A", {"Kelvin"}}, // the Kelvin sign is a "k" in lower case
        {L"\u00DF", {W(L"stra\u00DFe")}},
        {L"\u00E4", {W(L"\u00C4RGER.txt")}},
        {L"A", {W(L"stra\u00DFe"), "plain"}}, // "ä" is no "a"
    };
    for (const auto& c : kCases)
    {
        m_text.setText(W(c.szText));
        Show(vListing);
        EXPECT_EQ(Rows(), c.vRows) << m_text.text().toStdString();
    }
}

// Outside a display the filter judges one record, and its type follows the types already collected.
TEST_F(Display, PassesFilterJudgesOneRecordAndAddsItsType)
{
    // ".htm" begins ".html", which is already in the combo, so it adds nothing. ".c" is new and is
    // appended. A folder adds no type.
    m_type.addItem(".html");
    EXPECT_TRUE(m_connection.PassesFilter(L"index.HTM", false)); // ".html" begins with ".htm"
    EXPECT_TRUE(m_connection.PassesFilter(L"a.c", false));
    EXPECT_TRUE(m_connection.PassesFilter(L"folder", true));
    EXPECT_EQ(ComboItems(m_type), (QStringList{"Show All Types", ".html", ".c"}));

    // Selects type ".c", kind "files only" and text "B". Traces: " B.C " passes after trimming and
    // lowering. "a.c" lacks a "b", "b.h" has the wrong type, "bdir" is a folder, and "b" has no
    // type.
    m_type.setCurrentIndex(2);
    m_kind.setCurrentIndex(1);
    m_text.setText("B");
    struct
    {
        const wchar_t* szName;
        bool fDirectory;
        bool fPasses;
    } const kCases[] = {
        {L"b.c", false, true},  {L" B.C ", false, true}, {L"a.c", false, false},
        {L"b.h", false, false}, {L"bdir", true, false},  {L"b", false, false},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(m_connection.PassesFilter(c.szName, c.fDirectory), c.fPasses)
            << QString::fromWCharArray(c.szName).toStdString();
    // With a type selected, judging "b.h" adds no ".h", so the combo keeps its three items.
    EXPECT_EQ(m_type.count(), 3);
}

TEST_F(Display, FileWithoutExtensionIsHiddenByATypeAndAddsNone)
{
    Show({Record(L"readme", false)});
    EXPECT_EQ(ComboItems(m_type), QStringList{"Show All Types"});
    // ".txt" is added by hand because a listing without any dot would never offer it.
    m_type.addItem(".txt");
    m_type.setCurrentIndex(1);
    Show({Record(L"readme", false)});
    EXPECT_TRUE(Rows().isEmpty());
}

// ---- rows, counts, columns ----

TEST_F(Display, CountsSkipLinksButTheirBytesCount)
{
    // The link is in neither count, yet its 10 bytes are added: 100 + 200 + 300 + 10 = 610.
    Show({Record(L"d1", true, 0), Record(L"d2", true, 0), Record(L"a", false, 100), Record(L"b", false, 200),
          Record(L"c", false, 300), Record(L"l -> x", false, 10, true)});
    EXPECT_EQ(m_panes.PaneText(1), "Directories: 2");
    EXPECT_EQ(m_panes.PaneText(2), "Files: 3");
    EXPECT_EQ(m_panes.PaneText(3), "610 bytes");
}

TEST_F(Display, ByteCountDoesNotWrapAt2GiB)
{
    // Each size alone is beyond a signed 32-bit counter, and so is the total.
    Show({Record(L"big1", false, 3'000'000'000), Record(L"big2", false, 3'000'000'000)});
    EXPECT_EQ(m_panes.PaneText(3), "6000000000 bytes");
}

// Sizes the server gave as no number (-1) are left out; sums beyond any counter stay at the largest one.
TEST_F(Display, ByteCountAddsKnownSizesAndSaturates)
{
    // Traces: -1 and -5 are both left out, giving 0. kMax/2 twice is kMax - 1, so adding 1 reaches
    // kMax exactly and adding 2 stops there. kMax - 5 + 3 + kMax saturates, and the 7 that follows
    // keeps it at kMax. The file count still counts records of unknown size.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct
    {
        std::vector<std::int64_t> vSizes;
        const char* szText;
    } const kCases[] = {
        {{100, -1, 10}, "110 bytes"},
        {{-1, -5}, "0 bytes"},
        {{kMax / 2, kMax / 2, 1}, "9223372036854775807 bytes"},
        {{kMax / 2, kMax / 2, 2}, "9223372036854775807 bytes"},
        {{kMax - 5, 3, kMax, -1, 7}, "9223372036854775807 bytes"},
    };
    for (const auto& c : kCases)
    {
        std::vector<CListingRecord> vListing;
        for (const std::int64_t nSize : c.vSizes)
            vListing.push_back(Record(L"f" + std::to_wstring(vListing.size()), false, nSize));
        Show(vListing);
        EXPECT_EQ(m_panes.PaneText(3), c.szText);
        EXPECT_EQ(m_panes.PaneText(2), QStringLiteral("Files: %1").arg(c.vSizes.size()));
    }
}

// The item data is the index in the whole listing: keep1 is 1 and keep2 is 3, even though they are
// shown as rows 0 and 1.
TEST_F(Display, ItemDataIsTheListingPositionAfterFiltering)
{
    m_text.setText("keep");
    Show({Record(L"drop1", false), Record(L"keep1", false), Record(L"drop2", false), Record(L"keep2", false)});
    ASSERT_EQ(m_list.GetItemCount(), 2);
    EXPECT_EQ(m_list.GetItemData(0), 1u);
    EXPECT_EQ(m_list.GetItemData(1), 3u);
    // One icon per shown row in each list, the same index in both; a second display starts afresh.
    EXPECT_EQ(m_large.GetImageCount(), 2);
    EXPECT_EQ(m_small.GetImageCount(), 2);
    Show(m_connection.GetListing());
    EXPECT_EQ(m_large.GetImageCount(), 2);
}

TEST_F(Display, ColumnsShowTimeSizeAttributesAndOwner)
{
    // A fixed zone and the "C" time locale make the date text the same on any machine. tzset
    // rereads TZ after the change.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // setlocale's returned string may be overwritten by the next call, so it is copied before
    // LC_TIME is changed.
    const std::string strOldLocale = std::setlocale(LC_TIME, nullptr);
    std::setlocale(LC_TIME, "C");
    CListingRecord r = Record(L"notes.txt", false, 1536);
    r.m_ftModified = FileTimeFromUnixSeconds(1709647620); // 2024-03-05 14:07 UTC, 15:07 in Berlin
    CListingRecord empty = Record(L"empty.txt", false, 0);
    CListingRecord unknown = Record(L"unknown.txt", false, -1);
    CListingRecord folder = Record(L"folder", true, 0);
    Show({r, empty, unknown, folder});
    EXPECT_EQ(m_list.GetItemText(0, 1), "03/05/24 15:07:00");
    // 1536 / 1024 = 1.5, shown with two decimals.
    EXPECT_EQ(m_list.GetItemText(0, 2), "1.50 Kb");
    EXPECT_EQ(m_list.GetItemText(0, 3), "-rw-r--r--");
    EXPECT_EQ(m_list.GetItemText(0, 4), "ann");
    // An empty file says so; a size the server did not give, and a folder of no size, show none.
    EXPECT_EQ(m_list.GetItemText(1, 2), "0 B");
    EXPECT_EQ(m_list.GetItemText(2, 2), "");
    EXPECT_EQ(m_list.GetItemText(3, 2), "");
    std::setlocale(LC_TIME, strOldLocale.c_str());
}

// Each row shows the shell's icon for its display name, a folder's for folders, with a link mark for links, looked
// up only once a view asks.
TEST_F(Display, RowsShowTheShellIconOfTheirDisplayName)
{
    // Filtered by "t", "skip.zip" drops out and 1003 rows remain: tdir.pdf, notes.txt, the link,
    // then t.0 to t.999.
    std::vector<CListingRecord> vListing = {Record(L"tdir.pdf", true), Record(L"skip.zip", false),
                                            Record(L"notes.txt", false), Record(L"a.txt -> b.pdf", false, 1, true)};
    for (int n = 0; n < 1000; ++n)
        vListing.push_back(Record(L"t." + std::to_wstring(n), false));
    m_text.setText("t");
    nsShell::ClearIconCache();
    Show(vListing);
    ASSERT_EQ(m_list.GetItemCount(), 1003);
    // No cache misses right after Show shows that displaying the listing looked up no icon yet.
    EXPECT_EQ(nsShell::IconCacheMisses(), 0);

    const struct
    {
        const char* szName;
        bool fFolder;
        bool fLink;
    } kRows[] = {{"tdir.pdf", true, false}, {"notes.txt", false, false}, {"a.txt", false, true}, {"t.0", false, false}};
    // The details view is expected to carry small icons and the icon view large ones.
    for (const int nMode : {CListCtrlEx::kViewDetails, CListCtrlEx::kViewIcons})
    {
        m_list.SetViewMode(nMode);
        const QAbstractItemModel& model = *m_list.CurrentView()->model();
        const nsShell::EIconSize size =
            nMode == CListCtrlEx::kViewIcons ? nsShell::EIconSize::Large : nsShell::EIconSize::Small;
        for (int nRow = 0; nRow < 4; ++nRow)
        {
            const QIcon icon = model.index(nRow, 0).data(Qt::DecorationRole).value<QIcon>();
            ASSERT_FALSE(icon.isNull()) << nRow;
            const auto& row = kRows[nRow];
            // The same cache key means the very icon the shell helper gives for the display name.
            // So the link row uses "a.txt", not its target "b.pdf", and "tdir.pdf" gets a folder
            // icon because of its flag.
            EXPECT_EQ(icon.cacheKey(), nsShell::IconForName(row.szName, row.fFolder, size, row.fLink).cacheKey())
                << row.szName;
            // The mark is drawn on the file's own icon: a link looks different from the file it leads to.
            if (row.fLink)
            {
                EXPECT_NE(icon.pixmap(32).toImage(),
                          nsShell::IconForName(row.szName, row.fFolder, size).pixmap(32).toImage());
            }
        }
    }
    // Row 3's image index is 3: each row's icon sits at its own row number. After the views asked,
    // the small list holds one icon per shown row.
    EXPECT_EQ(m_list.GetItemImage(3), 3);
    EXPECT_EQ(m_small.GetImageCount(), 1003);
}

// Rows are looked up by their texts (a name typed into the list, the find dialog's go-to) as Qt's own search
// finds the same texts.
TEST_F(Display, RowsAreFoundByTheirTextsAsQtFindsThem)
{
    // The names include two case variants of "Ärger" and a letter outside 16 bits. A plain
    // QStringListModel over the same texts serves as the expected answer for match().
    const std::vector<const wchar_t*> vNames = {L"\u00C4rger.txt", L"apple",          L"Apricot",
                                                L"banana",         L"\u00E4rger.TXT", L"x.\U00010400"};
    std::vector<CListingRecord> vListing;
    QStringList vTexts;
    for (const wchar_t* szName : vNames)
    {
        vListing.push_back(Record(szName, false));
        vTexts.append(W(szName));
    }
    Show(vListing);
    const QStringListModel oracle(vTexts);
    const QAbstractItemModel& model = *m_list.CurrentView()->model();
    // Reduces found indexes to row numbers so both answers compare as plain vectors.
    const auto rows = [](const QModelIndexList& vFound)
    {
        std::vector<int> vRows;
        for (const QModelIndex& index : vFound)
            vRows.push_back(index.row());
        return vRows;
    };
    // Traces: from row 3 without wrap, "ap" finds nothing, since apple and Apricot are rows 1 and
    // 2. With wrap, only one hit is asked for. An empty text matches every row, capped at 2 hits.
    const Qt::MatchFlags kStartsWith = Qt::MatchStartsWith | Qt::MatchWrap;
    const struct
    {
        int nStart;
        const wchar_t* szText;
        int nHits;
        Qt::MatchFlags flags;
    } kCases[] = {
        {0, L"ap", -1, kStartsWith},
        {3, L"AP", 1, kStartsWith},
        {3, L"ap", -1, Qt::MatchStartsWith},
        {0, L"\u00E4RGER", -1, kStartsWith},
        {0, L"\u00C4", -1, kStartsWith | Qt::MatchCaseSensitive},
        {0, L"X.\U00010428", -1, kStartsWith}, // a letter beyond the 16-bit range, in its other case
        {2, L"", 2, kStartsWith},
        {0, L"apple", -1, Qt::MatchExactly | Qt::MatchWrap},
    };
    for (const auto& c : kCases)
    {
        EXPECT_EQ(rows(model.match(model.index(c.nStart, 0), Qt::DisplayRole, W(c.szText), c.nHits, c.flags)),
                  rows(oracle.match(oracle.index(c.nStart, 0), Qt::DisplayRole, W(c.szText), c.nHits, c.flags)))
            << W(c.szText).toStdString() << " from " << c.nStart;
    }

    // Without a start, FindItem finds row 0 case-insensitively. Starting at 0 it searches after
    // that row and finds row 4. "appl" gives -1 because only whole texts match. keyboardSearch
    // "BAN" makes "banana" (row 3) current.
    EXPECT_EQ(m_list.FindItem(W(L"\u00C4RGER.TXT")), 0);
    EXPECT_EQ(m_list.FindItem(W(L"\u00C4RGER.TXT"), 0), 4);
    EXPECT_EQ(m_list.FindItem(QStringLiteral("appl")), -1);
    m_list.CurrentView()->keyboardSearch(QStringLiteral("BAN"));
    EXPECT_EQ(m_list.CurrentView()->currentIndex().row(), 3);
}

// A list keeps its rows while the connection takes another listing or goes away; they then show nothing, never
// the records of another listing.
TEST(ListingRows, OutliveTheirListingAndConnection)
{
    CListCtrlEx list(EProgramKind::Desktop);
    for (const char* szColumn : {"Name", "Time", "Size", "Attributes", "Owner"})
        list.InsertColumn(list.GetColumnCount(), QString::fromLatin1(szColumn));
    // The list is sized and shown so that grab() below actually paints its rows.
    list.resize(400, 300);
    list.show();
    QComboBox combo;
    CImageList large(CImageList::kLarge), small(CImageList::kSmall);
    auto pConnection = std::make_unique<CServerConnection>();
    pConnection->SetListing({Record(L"a.txt", false, 5), Record(L"b.txt", false, 2048)});
    pConnection->ShowListing(combo, list, large, small);
    ASSERT_EQ(list.GetItemText(1, 0), "b.txt");
    // 2048 / 1024 gives "2.00 Kb".
    EXPECT_EQ(list.GetItemText(1, 2), "2.00 Kb");

    // The new listing is set without being shown. The old two rows stay, but their texts read
    // empty and their icons are null.
    pConnection->SetListing({Record(L"c.txt", false), Record(L"d.txt", false)});
    EXPECT_EQ(list.GetItemText(0, 0), "");
    EXPECT_EQ(list.GetItemText(1, 2), "");
    EXPECT_TRUE(small.Icon(1).isNull());
    // Paints the rows once more after their listing was replaced.
    list.grab();
    // Destroying the connection leaves the rows in place, still reading empty.
    pConnection.reset();
    EXPECT_EQ(list.GetItemText(0, 0), "");
    EXPECT_EQ(list.GetItemCount(), 2);
    EXPECT_TRUE(large.Icon(0).isNull());
    list.grab();
}

// Every listing read is judged afresh, though the filter is the same.
TEST_F(Display, EachListingReadIsShownAfresh)
{
    CScriptedServer server;
    // Two LIST exchanges are scripted, each over its own passive data connection, ended by 226.
    server.Reply("220 hi").On("USER ann", "230 in").On("FEAT", "500 not understood").On("PWD", "257 \"/pub\"");
    for (const char* szList : {"-rw-r--r--   1 ann      ann             1 Mar 05 14:07 old.txt\r\n",
                               "-rw-r--r--   1 ann      ann             1 Mar 05 14:07 new.txt\r\n"
                               "-rw-r--r--   1 ann      ann             1 Mar 05 14:07 new.pdf\r\n"})
    {
        server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /pub", "150 ok").SendData(szList);
        server.CloseData().Reply("226 done");
    }
    server.Start();
    ASSERT_TRUE(m_connection.Connect(LoopbackSite(server.Port())));
    m_text.setText("txt");
    // Both Refresh calls use the same "txt" filter, but the second shows only the second listing's
    // rows.
    m_connection.Refresh(m_folders, m_list, m_large, m_small);
    EXPECT_EQ(Rows(), QStringList{"old.txt"});
    m_connection.Refresh(m_folders, m_list, m_large, m_small);
    EXPECT_EQ(Rows(), QStringList{"new.txt"});
    // The combo holds the second listing's types, including new.pdf's, which the text filter hides
    // from the rows.
    EXPECT_EQ(ComboItems(m_type), (QStringList{"Show All Types", ".pdf", ".txt"}));
}

// pure-ftpd ends a listing it cut short (more entries than its limit) with a class 2 reply that says so; the
// status line says so until the next listing, the filter's re-showings included.
TEST_F(Display, AListingTheServerCutShortIsMarkedUntilTheNextListing)
{
    // A one-line listing, so each case shows the single row "f.txt".
    const std::string strLine = "-rw-r--r--   1 ann      ann             1 Mar 05 14:07 f.txt\r\n";
    const struct
    {
        const char* pszName;
        const char* pszEnd; // the reply that ends the listing
        bool fCutShort;
    } kCases[] = {
        {"pure-ftpd's LIST", "226-Options: -l \r\n226 Output truncated to 100 matches", true},
        {"a whole listing", "226 Transfer complete.", false},
        {"pure-ftpd's MLSD", "226 Output truncated to 10000 matches", true},
        {"the connection closed afterwards", nullptr, false},
    };
    CScriptedServer server;
    server.Reply("220 hi").On("USER ann", "230 in").On("FEAT", "500 not understood").On("PWD", "257 \"/pub\"");
    for (const auto& c : kCases)
    {
        // The disconnect case scripts no listing, and no later case follows it.
        if (c.pszEnd == nullptr) break;
        server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /pub", "150 ok").SendData(strLine);
        server.CloseData().Reply(c.pszEnd);
    }
    server.Start();
    ASSERT_TRUE(m_connection.Connect(LoopbackSite(server.Port())));
    // The note pane should show exactly this text for a cut-short listing and nothing otherwise.
    const QString kNote = QString::fromLatin1(CServerConnection::kListingCutShortText);
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        if (c.pszEnd == nullptr)
        {
            // After disconnecting, the note pane is expected to be empty.
            m_connection.Disconnect();
            EXPECT_EQ(m_panes.PaneText(CStatusBarPanes::kListingNotePane), QString());
            continue;
        }
        m_connection.Refresh(m_folders, m_list, m_large, m_small);
        EXPECT_EQ(Rows(), QStringList{"f.txt"});
        EXPECT_EQ(m_connection.IsListingCutShort(), c.fCutShort);
        EXPECT_EQ(m_panes.PaneText(CStatusBarPanes::kListingNotePane), c.fCutShort ? kNote : QString());
        // Another filter, the same listing: the note stays.
        m_text.setText("f");
        m_connection.ShowListing(m_folders, m_list, m_large, m_small);
        // Clears the text so the next Refresh shows the listing unfiltered.
        m_text.clear();
        EXPECT_EQ(m_panes.PaneText(CStatusBarPanes::kListingNotePane), c.fCutShort ? kNote : QString());
    }
    // A cut-short listing still ends with a class 2 reply, so none of the cases records an error.
    EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
}

TEST_F(Display, FillRowAppendsOneRowWithBothIcons)
{
    // The last argument, 9, becomes the row's item data. The row gets image index 0, and one icon
    // is added to each image list.
    m_connection.FillRow(m_large, Record(L"notes.txt", false, 1536), m_list, m_small, 9);
    ASSERT_EQ(m_list.GetItemCount(), 1);
    EXPECT_EQ(m_list.GetItemText(0, 0), "notes.txt");
    EXPECT_EQ(m_list.GetItemText(0, 2), "1.50 Kb");
    EXPECT_EQ(m_list.GetItemData(0), 9u);
    EXPECT_EQ(m_list.GetItemImage(0), 0);
    EXPECT_EQ(m_large.GetImageCount(), 1);
    EXPECT_EQ(m_small.GetImageCount(), 1);
}

TEST_F(Display, FoundRowsNameTheirFolder)
{
    CListCtrlEx found(EProgramKind::Desktop);
    for (const char* szColumn : {"Name", "Time", "Size", "Attributes", "Owner"})
        found.InsertColumn(found.GetColumnCount(), QString::fromLatin1(szColumn));
    CImageList small(CImageList::kSmall);
    // Found rows show folder plus name. A folder with or without a trailing slash gives a single
    // separator, as "/pub/linux/" + "docs" shows.
    m_connection.FillFoundRow(L"/pub/linux", Record(L"kernel.tar", false, 5), found, small, 7);
    m_connection.FillFoundRow(L"/pub/linux/", Record(L"docs", true), found, small, 8);
    EXPECT_EQ(found.GetItemText(0, 0), "/pub/linux/kernel.tar");
    EXPECT_EQ(found.GetItemText(1, 0), "/pub/linux/docs");
    EXPECT_EQ(found.GetItemData(0), 7u);
    EXPECT_EQ(small.GetImageCount(), 2);
}

TEST(TargetFolder, FirstSelectedRowDecides)
{
    CReportRecorder report;
    CScriptedServer server;
    server.Reply("220 hi").On("USER ann", "230 in").On("FEAT", "500 not understood").On("PWD", "257 \"/pub\"").Start();
    CServerConnection connection;
    CListCtrlEx list(EProgramKind::Desktop);
    list.InsertColumn(0, "Name");
    std::wstring strFolder;
    // Before Connect there is no current folder, so the call is expected to return false.
    EXPECT_FALSE(connection.GetTargetFolder(list, strFolder)); // not connected

    ASSERT_TRUE(connection.Connect(LoopbackSite(server.Port())));
    connection.SetListing({Record(L"file.txt", false), Record(L"docs", true)});
    QComboBox combo;
    CImageList large(CImageList::kLarge), small(CImageList::kSmall);
    connection.ShowListing(combo, list, large, small);

    struct
    {
        std::vector<int> vSelected;
        const wchar_t* szFolder;
    } const kCases[] = {
        {{}, L"/pub"}, {{1}, L"/pub/docs"}, {{0, 1}, L"/pub"}, // a file first: the current folder
    };
    for (const auto& c : kCases)
    {
        // Row -1 with mask 0 clears the selection on every row before each case. No selection, or
        // a file selected first, gives the current folder "/pub". A selected folder first gives
        // its own path.
        list.SetItemState(-1, 0, CListCtrlEx::kStateSelected);
        for (int nRow : c.vSelected)
            list.SetItemState(nRow, CListCtrlEx::kStateSelected, CListCtrlEx::kStateSelected);
        ASSERT_TRUE(connection.GetTargetFolder(list, strFolder));
        EXPECT_EQ(strFolder, c.szFolder);
    }
}

} // namespace
