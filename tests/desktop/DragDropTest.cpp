// Files between Bollard and the desktop's file managers, against pyftpdlib: what the outgoing data describes and
// delivers (and when it downloads), what the drop target takes and where it uploads it, Paste, the keyboard's
// Download To and Upload commands, and the staging folder's clean-up.

#include "BollardFixture.h"

#include "desktop/MyDataSource.h"
#include "desktop/MyDropTarget.h"
#include "desktop/MyIStream.h"
#include "desktop/StagingFolder.h"
#include "fixtures/LocalFiles.h"
#include "fixtures/PyFtpServer.h"
#include "platform/DroppedFiles.h"
#include "platform/LittleEndian.h"
#include "platform/ProcessTempFolder.h"
#include "platform/Utf16.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <span>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

using nsBollardTest::BollardTest;
namespace fs = std::filesystem;
namespace ids = nsIds::Desktop;

// Every byte value, twice.
std::string AllBytes()
{
    std::string str;
    for (int n = 0; n < 512; ++n)
        str += static_cast<char>(n & 0xFF);
    return str;
}

class DragDropTest : public BollardTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        m_server.WriteFile("docs/a.txt", "docs a");
        m_server.WriteFile("docs/img/b.png", AllBytes());
        m_server.WriteFile("a.txt", "a");
        m_server.WriteFile("b.txt", "bb");
        m_server.WriteFile("empty.txt", "");
        m_server.MakeFolder("large");
        StoreSite(m_server.Port());
    }

    void TearDown() override
    {
        QGuiApplication::clipboard()->clear();
        BollardTest::TearDown();
    }

    CMyDataSource& Source() const { return View().DataSource(); }
    QAbstractItemView& ListView() const { return *List().CurrentView(); }

    QPoint RowPoint(const QString& strName) const
    {
        const int nRow = List().FindItem(strName);
        EXPECT_GE(nRow, 0) << strName.toStdString();
        return ListView().visualRect(ListView().model()->index(nRow, 0)).center();
    }
    QPoint EmptySpace() const { return QPoint(10, ListView().viewport()->height() - 5); }

    // A drag from a file manager onto the list: enter, move and drop at pt; the drop's action and whether it
    // was accepted.
    std::pair<bool, Qt::DropAction> DropAt(const QMimeData& data, const QPoint& pt)
    {
        QWidget* pViewport = ListView().viewport();
        QDragEnterEvent enter(pt, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pViewport, &enter);
        if (!enter.isAccepted()) return {false, Qt::IgnoreAction};
        QDragMoveEvent move(pt, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pViewport, &move);
        QDropEvent drop(QPointF(pt), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pViewport, &drop);
        return {drop.isAccepted(), drop.dropAction()};
    }

    // Runs the posted upload and waits until its dialog has gone.
    void WaitForUpload(const std::function<bool()>& fnDone)
    {
        EXPECT_TRUE(nsTest::SpinUntil([&] { return fnDone() && QApplication::activeModalWidget() == nullptr; },
                                      std::chrono::milliseconds(10000)));
    }

    static QMimeData* FileList(const std::vector<std::string>& vPaths)
    {
        auto* pData = new QMimeData;
        QList<QUrl> urls;
        for (const std::string& strPath : vPaths)
            urls.append(QUrl::fromLocalFile(QString::fromStdString(strPath)));
        pData->setUrls(urls);
        return pData;
    }

    nsTest::CPyFtpServer m_server;
    nsTest::CTempFolder m_local;
};

TEST_F(DragDropTest, DescriptorNamesEveryFileOfTheChosenRowsAndNoFolder)
{
    // 5 GiB, sparse: the size's high part is not zero.
    const std::uint64_t nBig = 5ull << 30;
    {
        std::ofstream(fs::path(m_server.Root()) / "large" / "big.bin");
    }
    fs::resize_file(fs::path(m_server.Root()) / "large" / "big.bin", nBig);
    StartConnected();
    const struct
    {
        const char* pszName;
        QStringList vRows;
        std::vector<std::pair<std::wstring, std::uint64_t>> vFiles; // by file index
    } kCases[] = {
        {"two files", {"b.txt", "a.txt"}, {{L"a.txt", 1}, {L"b.txt", 2}}},
        {"a folder", {"docs"}, {{L"docs/a.txt", 6}, {L"docs/img/b.png", 512}}},
        {"a file over 4 GiB", {"large"}, {{L"large/big.bin", nBig}}},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        Select(c.vRows);
        std::unique_ptr<QMimeData> pData(Source().OfferSelection(List()));
        const QByteArray block = pData->data(QString::fromLatin1(nsDropped::kFileGroupDescriptorW));
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(block.constData()),
                                                  static_cast<std::size_t>(block.size()));
        const std::size_t nFiles = c.vFiles.size();
        ASSERT_EQ(bytes.size(), 596 + 592 * nFiles);
        EXPECT_EQ(ReadLe32(bytes, 0), nFiles);
        const CTransferList& items = Source().Items();
        for (std::size_t n = 0; n < nFiles; ++n)
        {
            const std::size_t nAt = 4 + 592 * n;
            EXPECT_EQ(ReadLe32(bytes, nAt), 0x407Cu);
            EXPECT_EQ(ReadLe32(bytes, nAt + 36), 0x80u);
            EXPECT_EQ((std::uint64_t{ReadLe32(bytes, nAt + 64)} << 32) | ReadLe32(bytes, nAt + 68), c.vFiles[n].second);
            const std::u16string name = Utf16FromLeBytes(bytes.subspan(nAt + 72, 520));
            EXPECT_EQ(WideFromUtf16(name.substr(0, name.find(u'\0'))), c.vFiles[n].first);
            // The three times are the item's time.
            const CTransferItem* pItem = nullptr;
            for (std::size_t i = 0; i < items.Size(); ++i)
                if (items.At(i).m_strRelativePath == c.vFiles[n].first) pItem = &items.At(i);
            ASSERT_NE(pItem, nullptr);
            EXPECT_NE(pItem->m_nModified, 0u);
            for (const std::size_t nTime : {40u, 48u, 56u})
                EXPECT_EQ((std::uint64_t{ReadLe32(bytes, nAt + nTime + 4)} << 32) | ReadLe32(bytes, nAt + nTime),
                          pItem->m_nModified);
        }
        // The block beyond the last file is all zero.
        EXPECT_TRUE(std::all_of(bytes.end() - 592, bytes.end(), [](std::uint8_t b) { return b == 0; }));
    }
    EXPECT_EQ(Source().StagingRuns(), 0) << "describing downloads nothing";
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(DragDropTest, FileUrlsAreDownloadedIntoTheStagingFolderOnlyWhenAsked)
{
    StartConnected();
    Select({"docs", "a.txt", "empty.txt"});
    std::unique_ptr<QMimeData> pData(Source().OfferSelection(List()));
    // Offered, not rendered: nothing has been fetched.
    EXPECT_TRUE(pData->hasUrls());
    EXPECT_TRUE(pData->hasFormat(QString::fromLatin1(nsDropped::kGnomeCopiedFiles)));
    EXPECT_EQ(Source().StagingRuns(), 0);

    const QList<QUrl> urls = pData->urls();
    ASSERT_EQ(urls.size(), 3);
    EXPECT_EQ(Source().StagingRuns(), 1);
    const fs::path folder = fs::path(urls[0].toLocalFile().toStdString()).parent_path();
    EXPECT_EQ(folder.parent_path().string(), nsStaging::Folder().toStdString());
    EXPECT_EQ(urls[0].fileName(), QStringLiteral("docs"));
    EXPECT_EQ(urls[1].fileName(), QStringLiteral("a.txt"));
    EXPECT_EQ(urls[2].fileName(), QStringLiteral("empty.txt"));
    EXPECT_EQ(nsTest::Tree(folder),
              (std::vector<std::string>{"a.txt", "docs/", "docs/a.txt", "docs/img/", "docs/img/b.png", "empty.txt"}));
    EXPECT_EQ(nsTest::ReadFile(folder / "docs/img/b.png"), AllBytes());
    EXPECT_EQ(nsTest::ReadFile(folder / "docs/a.txt"), "docs a");
    EXPECT_EQ(nsTest::ReadFile(folder / "a.txt"), "a");
    EXPECT_TRUE(fs::is_regular_file(folder / "empty.txt"));
    EXPECT_EQ(fs::file_size(folder / "empty.txt"), 0u);

    // The GNOME form names the same files; they are there already, and so is a second Copy of the same rows.
    EXPECT_EQ(pData->data(QString::fromLatin1(nsDropped::kGnomeCopiedFiles)),
              QByteArray("copy\n") + urls[0].toEncoded() + '\n' + urls[1].toEncoded() + '\n' + urls[2].toEncoded());
    std::unique_ptr<QMimeData> pAgain(Source().OfferSelection(List()));
    EXPECT_EQ(pAgain->urls(), urls);
    EXPECT_EQ(Source().StagingRuns(), 1);
    // A copy taken away meanwhile is put back from the one kept, not fetched again.
    fs::remove(folder / "docs/a.txt");
    EXPECT_EQ(pAgain->urls(), urls);
    EXPECT_EQ(Source().StagingRuns(), 1);
    EXPECT_EQ(nsTest::ReadFile(folder / "docs/a.txt"), "docs a");
    // A file changed deep in a chosen folder (the folder's own time says nothing) is fetched anew by the next
    // offer of the same rows.
    m_server.WriteFile("docs/img/b.png", "changed");
    std::unique_ptr<QMimeData> pChanged(Source().OfferSelection(List()));
    EXPECT_EQ(pChanged->urls(), urls);
    EXPECT_EQ(Source().StagingRuns(), 2);
    EXPECT_EQ(nsTest::ReadFile(folder / "docs/img/b.png"), "changed");
    EXPECT_TRUE(MessageTexts().empty());

    // After a disconnection nothing more is fetched for an old offer, and the program's exit removes the copies.
    Select({"b.txt"});
    std::unique_ptr<QMimeData> pStale(Source().OfferSelection(List()));
    Frame().Actions().OnCommand(nsIds::kDisconnect);
    EXPECT_TRUE(pStale->urls().isEmpty());
    m_pApp.reset();
    nsStaging::Remove();
    EXPECT_FALSE(fs::exists(folder));
}

// Find's matches of one name in different folders, copied together: each is staged under its own path, so the
// clipboard names two files (not one twice, which a file manager takes for replacing a file with itself).
TEST_F(DragDropTest, MatchesOfOneNameFromDifferentFoldersAreStagedApart)
{
    StartConnected();
    const auto record = [](const wchar_t* pszFolder, std::int64_t nSize)
    {
        CListingRecord found;
        found.m_strFolderPath = std::wstring(pszFolder);
        found.m_strRawName = found.m_strDisplayName = std::wstring(L"a.txt");
        found.m_strAttributes = std::wstring(L"-rw-r--r--");
        found.m_nSize = nSize;
        return found;
    };
    const CListingRecord top = record(L"/", 1);
    const CListingRecord inDocs = record(L"/docs", 6);
    // The offer Copy Selected makes, asked for by a file manager.
    std::unique_ptr<QMimeData> pData(Source().Offer({&top, &inDocs}));
    const QList<QUrl> urls = pData->urls();
    ASSERT_EQ(urls.size(), 2);
    EXPECT_NE(urls[0], urls[1]);
    EXPECT_EQ(nsTest::ReadFile(urls[0].toLocalFile().toStdString()), "a");
    EXPECT_EQ(nsTest::ReadFile(urls[1].toLocalFile().toStdString()), "docs a");
    EXPECT_TRUE(urls[1].toLocalFile().endsWith(QStringLiteral("/docs/a.txt"))) << urls[1].toLocalFile().toStdString();
    EXPECT_TRUE(MessageTexts().empty()) << ::testing::PrintToString(MessageTexts());
}

TEST_F(DragDropTest, FileContentsStreamsOneFileAtATime)
{
    StartConnected();
    Select({"docs", "empty.txt"});
    std::unique_ptr<QMimeData> pData(Source().OfferSelection(List()));
    // As a whole (index -1) there is nothing.
    EXPECT_TRUE(pData->data(QString::fromLatin1(nsDropped::kFileContents)).isEmpty());
    EXPECT_EQ(Source().OpenFileContents(-1), nullptr);
    EXPECT_EQ(Source().OpenFileContents(3), nullptr) << "beyond the files";

    const auto readAll = [](CMyIStream& stream)
    {
        std::string str;
        char buffer[100];
        for (;;)
        {
            std::uint32_t nRead = 7;
            EXPECT_EQ(stream.Read(buffer, sizeof buffer, &nRead), CMyIStream::kOk);
            if (nRead == 0) return str;
            str.append(buffer, nRead);
        }
    };
    // Files by index: empty.txt, docs/a.txt, docs/img/b.png (the chosen file first, then the walk's).
    const std::string kExpected[] = {"", "docs a", AllBytes()};
    for (int n = 0; n < 3; ++n)
    {
        std::unique_ptr<CMyIStream> pStream = Source().OpenFileContents(n);
        ASSERT_NE(pStream, nullptr);
        EXPECT_TRUE(pStream->HasTransfer());
        // One transfer at a time on the control connection.
        EXPECT_EQ(Source().OpenFileContents(n), nullptr);
        EXPECT_EQ(pStream->Read(nullptr, 5, nullptr), CMyIStream::kInvalidArg);
        EXPECT_EQ(readAll(*pStream), kExpected[n]) << n;
    }
    // A file gone from the server: its stream ends at once (the engine has shown the refusal).
    fs::remove(fs::path(m_server.Root()) / "docs" / "a.txt");
    {
        std::unique_ptr<CMyIStream> pStream = Source().OpenFileContents(1);
        ASSERT_NE(pStream, nullptr);
        std::uint32_t nRead = 9;
        EXPECT_EQ(pStream->Read(&nRead, 4, &nRead), CMyIStream::kFalse);
        EXPECT_EQ(nRead, 0u);
    }
    EXPECT_EQ(MessageTexts().size(), 1u);
    // The connection serves the next command as usual.
    EXPECT_EQ(Connection().GetCurrentFolder(), L"/");
}

TEST_F(DragDropTest, OurOwnRowsAreRefusedByOurDropTarget)
{
    StartConnected();
    Select({"a.txt"});
    std::unique_ptr<QMimeData> pOurs(Source().OfferSelection(List()));
    EXPECT_EQ(DropAt(*pOurs, RowPoint("docs")), std::make_pair(false, Qt::IgnoreAction));
    // The marker alone decides, even beside a list of local files.
    const std::string strFile = m_local.Path() + "/x.txt";
    nsTest::WriteFile(strFile, "x");
    std::unique_ptr<QMimeData> pMarked(FileList({strFile}));
    pMarked->setData(QString::fromLatin1(nsDropped::kPrivateMarker), QByteArray());
    EXPECT_EQ(DropAt(*pMarked, RowPoint("docs")), std::make_pair(false, Qt::IgnoreAction));
    EXPECT_EQ(Source().StagingRuns(), 0);
    // A web address is no local file either.
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/x.txt"))});
    EXPECT_EQ(DropAt(web, RowPoint("docs")), std::make_pair(false, Qt::IgnoreAction));
    nsTest::SpinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(m_server.Exists("docs/x.txt"));
}

TEST_F(DragDropTest, DroppedFilesGoIntoTheFolderRowUnderThePointerOrTheCurrentFolder)
{
    StartConnected();
    // A path longer than the 260 characters of old buffers is taken whole.
    std::string strDeep = m_local.Path();
    while (strDeep.size() < 300)
        strDeep += "/a-rather-long-folder-name";
    const struct
    {
        const char* pszName;
        std::function<QPoint()> fnWhere;
        const char* pszTarget;
        bool fVanished; // one of the dropped paths is gone by the time of the drop
    } kCases[] = {
        {"a folder row", [&] { return RowPoint("docs"); }, "docs/", false},
        {"a file row", [&] { return RowPoint("b.txt"); }, "", false},
        {"empty space", [&] { return EmptySpace(); }, "", true},
    };
    int nCase = 0;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        const std::string strTag = std::to_string(nCase++);
        const std::string strOne = m_local.Path() + "/one-" + strTag + ".txt";
        const std::string strTwo = strDeep + "/two-" + strTag + ".bin";
        const std::string strFolder = m_local.Path() + "/folder-" + strTag;
        nsTest::WriteFile(strOne, "one");
        nsTest::WriteFile(strTwo, AllBytes());
        nsTest::WriteFile(strFolder + "/inner/deep.txt", "deep");
        std::vector<std::string> vPaths{strOne, strTwo, strFolder};
        if (c.fVanished) vPaths.insert(vPaths.begin() + 1, m_local.Path() + "/gone.txt");
        std::unique_ptr<QMimeData> pData(FileList(vPaths));
        EXPECT_EQ(DropAt(*pData, c.fnWhere()), std::make_pair(true, Qt::CopyAction));
        const std::string strTarget = c.pszTarget;
        WaitForUpload([&] { return m_server.Exists(strTarget + "folder-" + strTag + "/inner/deep.txt"); });
        EXPECT_EQ(m_server.ReadFile(strTarget + "one-" + strTag + ".txt"), "one");
        EXPECT_EQ(m_server.ReadFile(strTarget + "two-" + strTag + ".bin"), AllBytes());
        EXPECT_EQ(m_server.ReadFile(strTarget + "folder-" + strTag + "/inner/deep.txt"), "deep");
        // The view shows the folder again afterwards.
        EXPECT_EQ(Connection().GetCurrentFolder(), L"/");
    }
    EXPECT_TRUE(List().FindItem(QStringLiteral("one-1.txt")) >= 0);
    // Only paths that are gone: a copy all the same, and no job.
    std::unique_ptr<QMimeData> pGone(FileList({m_local.Path() + "/gone.txt"}));
    EXPECT_EQ(DropAt(*pGone, EmptySpace()), std::make_pair(true, Qt::CopyAction));
    EXPECT_FALSE(
        nsTest::SpinUntil([] { return QApplication::activeModalWidget() != nullptr; }, std::chrono::milliseconds(200)));
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(DragDropTest, PasteIsOfferedForLocalFilesOnTheClipboardOnly)
{
    StartConnected();
    const std::string strFile = m_local.Path() + "/pasted.txt";
    nsTest::WriteFile(strFile, "pasted");
    const QByteArray url = QUrl::fromLocalFile(QString::fromStdString(strFile)).toEncoded();
    const struct
    {
        const char* pszName;
        std::function<QMimeData*()> fnData; // null: an empty clipboard
        bool fPaste;
    } kCases[] = {
        {"empty", nullptr, false},
        {"our own rows", [&] { return Source().OfferSelection(List()); }, false},
        {"a web address",
         []
         {
             auto* p = new QMimeData;
             p->setUrls({QUrl(QStringLiteral("https://example.org/a"))});
             return p;
         },
         false},
        {"text",
         []
         {
             auto* p = new QMimeData;
             p->setText(QStringLiteral("/tmp/a.txt"));
             return p;
         },
         false},
        {"GNOME's copied files",
         [&]
         {
             auto* p = new QMimeData;
             p->setData(QString::fromLatin1(nsDropped::kGnomeCopiedFiles), "copy\n" + url);
             return p;
         },
         true},
        {"file URLs", [&] { return FileList({strFile}); }, true},
    };
    Select({"a.txt"});
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        QGuiApplication::clipboard()->clear();
        if (c.fnData) QGuiApplication::clipboard()->setMimeData(c.fnData());
        Frame().Actions().UpdateAll();
        EXPECT_EQ(Action(nsIds::kEditPaste).isEnabled(), c.fPaste);
    }
    EXPECT_EQ(Source().StagingRuns(), 0) << "looking at our own data never fetches it";

    // Paste goes where a drop on the selection would: here the current folder.
    Select({"a.txt"});
    Frame().Actions().OnCommand(nsIds::kEditPaste);
    WaitForUpload([&] { return m_server.Exists("pasted.txt"); });
    EXPECT_EQ(m_server.ReadFile("pasted.txt"), "pasted");

    // Copy puts our rows there; at exit the clipboard lets go of them.
    Select({"a.txt"});
    Frame().Actions().OnCommand(nsIds::kEditCopy);
    EXPECT_TRUE(CMyDataSource::IsOurs(QGuiApplication::clipboard()->mimeData()));
    m_pApp.reset();
    const QMimeData* pLeft = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(pLeft == nullptr || !pLeft->hasFormat(QString::fromLatin1(nsDropped::kPrivateMarker)));
}

TEST_F(DragDropTest, DownloadToAndUploadCommandsUseTheChosenPlaces)
{
    StartConnected();
    const std::string strUp = m_local.Path() + "/up";
    nsTest::WriteFile(strUp + "/f1.txt", "f1");
    nsTest::WriteFile(strUp + "/f2.txt", "f2");
    nsTest::WriteFile(strUp + "/tree/sub/f3.txt", "f3");
    const std::string strDown = m_local.Path() + "/down";
    fs::create_directories(strDown);
    QStringList vAnswer;
    View().SetChooseHook([&](CBollardView::EChoose) { return vAnswer; });

    Select({"docs", "b.txt"});
    vAnswer = {QString::fromStdString(strDown)};
    Frame().Actions().OnCommand(ids::kDownloadTo);
    EXPECT_EQ(nsTest::Tree(strDown),
              (std::vector<std::string>{"b.txt", "docs/", "docs/a.txt", "docs/img/", "docs/img/b.png"}));
    EXPECT_EQ(nsTest::ReadFile(strDown + "/docs/img/b.png"), AllBytes());

    ASSERT_TRUE(Connection().ChangeFolder(L"/docs"));
    vAnswer = {QString::fromStdString(strUp + "/f1.txt"), QString::fromStdString(strUp + "/f2.txt")};
    Frame().Actions().OnCommand(ids::kUploadFiles);
    EXPECT_EQ(m_server.ReadFile("docs/f1.txt"), "f1");
    EXPECT_EQ(m_server.ReadFile("docs/f2.txt"), "f2");
    vAnswer = {QString::fromStdString(strUp + "/tree")};
    Frame().Actions().OnCommand(ids::kUploadFolder);
    EXPECT_EQ(m_server.ReadFile("docs/tree/sub/f3.txt"), "f3");
    EXPECT_GE(List().FindItem(QStringLiteral("tree")), 0) << "the folder is shown again";

    // Cancelled dialogs do nothing.
    vAnswer.clear();
    for (const int nId : {ids::kDownloadTo, ids::kUploadFiles, ids::kUploadFolder})
        Frame().Actions().OnCommand(nId);
    EXPECT_TRUE(MessageTexts().empty());
}

TEST(StagingFolder, LivesInTheProcesssTemporaryFolderAndGoesWithIt)
{
    // Inside the process's own folder, the start-up sweep takes what a crashed run left behind.
    const QString strProcess = nsShell::ProcessTempFolder();
    ASSERT_FALSE(strProcess.isEmpty());
    const QString strOwn = nsStaging::Folder();
    ASSERT_FALSE(strOwn.isEmpty());
    EXPECT_EQ(QFileInfo(strOwn).absolutePath(), strProcess);
    EXPECT_EQ(nsStaging::Folder(), strOwn) << "one folder per program";
    struct stat st
    {
    };
    ASSERT_EQ(::lstat(strOwn.toStdString().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    nsTest::WriteFile(fs::path(strOwn.toStdString()) / "offer/a.txt", "a");

    nsStaging::Remove();
    EXPECT_FALSE(fs::exists(strOwn.toStdString()));
    EXPECT_TRUE(QFileInfo(strProcess).isDir()) << "Open's copies stay";

    // Used again, or after the whole process folder was taken away behind the program's back: made anew.
    const QString strAgain = nsStaging::Folder();
    EXPECT_TRUE(QFileInfo(strAgain).isDir());
    ASSERT_TRUE(QDir(strProcess).removeRecursively());
    const QString strNew = nsStaging::Folder();
    ASSERT_FALSE(strNew.isEmpty());
    EXPECT_TRUE(QFileInfo(strNew).isDir());
    EXPECT_EQ(QFileInfo(strNew).absolutePath(), nsShell::ProcessTempFolder());
    nsStaging::Remove();
}

} // namespace
