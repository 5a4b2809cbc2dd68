// The local copies that Copy and drag hand to file managers, against pyftpdlib: a replaced offer's copies go
// (not while a receiver reads them), what a reader gets is there and whole, and files offered again are not
// fetched again.

#include "BollardFixture.h"

#include "desktop/MyDataSource.h"
#include "desktop/StagingFolder.h"
#include "fixtures/LocalFiles.h"
#include "fixtures/PyFtpServer.h"
#include "platform/DroppedFiles.h"

#include <QClipboard>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{

using nsBollardTest::BollardTest;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class StagedCopiesTest : public BollardTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        m_server.WriteFile("a.txt", "a");
        m_server.WriteFile("b.txt", "bb");
        m_server.WriteFile("docs/c.txt", "docs c");
        m_server.WriteFile("docs/img/d.png", std::string(3000, 'd'));
        StoreSite(m_server.Port());
        CMyDataSource::SetRetireQuiet(100ms);
    }
    void TearDown() override
    {
        CMyDataSource::SetRetireQuiet(3000ms);
        QGuiApplication::clipboard()->clear();
        BollardTest::TearDown();
    }

    CMyDataSource& Source() const { return View().DataSource(); }
    std::unique_ptr<QMimeData> Offer(const QStringList& vRows, CMyDataSource::EUse use = CMyDataSource::EUse::Plain)
    {
        Select(vRows);
        return std::unique_ptr<QMimeData>(Source().OfferSelection(List(), use));
    }

    // Every URL names a copy that is there with the server's content (a folder: every file in it).
    ::testing::AssertionResult Whole(const QList<QUrl>& urls) const
    {
        for (const QUrl& url : urls)
        {
            const fs::path local = url.toLocalFile().toStdString();
            const std::string strName = local.filename().string();
            const std::string strServer = "/" + strName;
            if (!fs::exists(local)) return ::testing::AssertionFailure() << local << " is not there";
            if (fs::is_directory(local))
            {
                for (const auto& entry : fs::recursive_directory_iterator(local))
                {
                    if (!entry.is_regular_file()) continue;
                    const std::string strRel = strName + "/" + fs::relative(entry.path(), local).string();
                    if (nsTest::ReadFile(entry.path()) != m_server.ReadFile(strRel))
                        return ::testing::AssertionFailure() << strRel << " differs";
                }
            }
            else if (nsTest::ReadFile(local) != m_server.ReadFile(strName))
            {
                return ::testing::AssertionFailure() << strName << " differs";
            }
        }
        return ::testing::AssertionSuccess();
    }

    static fs::path FolderOf(const QList<QUrl>& urls)
    {
        return fs::path(urls.front().toLocalFile().toStdString()).parent_path();
    }

    nsTest::CPyFtpServer m_server;
};

TEST_F(StagedCopiesTest, AReplacedOffersCopiesGoOnceNobodyReadsThem)
{
    const struct
    {
        const char* pszName;
        bool fReading; // a receiver has one of the copies open when the offer is replaced
    } kCases[] = {
        {"nobody reads", false},
        {"a receiver still reads", true},
    };
    StartConnected();
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        std::unique_ptr<QMimeData> pFirst = Offer({"a.txt", "docs"});
        const QList<QUrl> urls = pFirst->urls();
        ASSERT_EQ(urls.size(), 2);
        ASSERT_TRUE(Whole(urls));
        const fs::path folder = FolderOf(urls);
        std::ifstream reader;
        if (c.fReading) reader.open(folder / "docs" / "img" / "d.png");
        // A new Copy of other rows: the clipboard lets go of the first data object.
        std::unique_ptr<QMimeData> pSecond = Offer({"b.txt"});
        pFirst.reset();
        if (c.fReading)
        {
            nsTest::SpinUntil([] { return false; }, 600ms);
            EXPECT_TRUE(fs::exists(folder / "docs" / "img" / "d.png")) << "kept while read";
            reader.close();
        }
        EXPECT_TRUE(nsTest::SpinUntil([&] { return !fs::exists(folder); }, 5s));
        // The newer offer is untouched.
        EXPECT_TRUE(Whole(pSecond->urls()));
    }
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(StagedCopiesTest, FilesOfferedAgainAreNotFetchedAgainAndOldFoldersDoNotPileUp)
{
    StartConnected();
    {
        std::unique_ptr<QMimeData> pData = Offer({"a.txt", "docs"});
        EXPECT_TRUE(Whole(pData->urls()));
    }
    EXPECT_EQ(Source().StagingRuns(), 1);
    // Other selections of the same files, many times over, each one read as a file manager reads it.
    const QStringList kSelections[] = {{"docs"}, {"a.txt"}, {"docs", "a.txt"}, {"a.txt", "docs"}};
    for (int nRound = 0; nRound < 12; ++nRound)
    {
        // Now and then past the time a replaced offer's folder waits: its copies are gone by the next round.
        if (nRound % 4 == 3) nsTest::SpinUntil([] { return false; }, 300ms);
        std::unique_ptr<QMimeData> pData = Offer(kSelections[nRound % 4]);
        const QList<QUrl> urls = pData->urls();
        EXPECT_EQ(urls.size(), kSelections[nRound % 4].size());
        EXPECT_TRUE(Whole(urls)) << nRound;
    }
    EXPECT_EQ(Source().StagingRuns(), 1) << "nothing fetched twice";
    // A file changed on the server is fetched, the others are not.
    m_server.WriteFile("docs/c.txt", "changed");
    {
        std::unique_ptr<QMimeData> pData = Offer({"docs"});
        EXPECT_TRUE(Whole(pData->urls()));
    }
    EXPECT_EQ(Source().StagingRuns(), 2);
    // The replaced offers' folders go: the latest offer's is all that stays (beside the one kept copy of each file).
    const fs::path staging = nsStaging::Folder().toStdString();
    const auto fnFolders = [&]
    {
        int nFolders = 0;
        for (const auto& entry : fs::directory_iterator(staging))
            nFolders += entry.is_directory() && entry.path().filename().string().starts_with("offer-") ? 1 : 0;
        return nFolders;
    };
    EXPECT_TRUE(nsTest::SpinUntil([&] { return fnFolders() <= 1; }, 5s)) << fnFolders();
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(StagedCopiesTest, AClipboardReaderGetsOnlyCopiesThatAreThere)
{
    StartConnected();
    Frame().activateWindow();
    if (!nsTest::SpinUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }, 2s))
        GTEST_SKIP() << "the platform does not make the program active";
    // While the program is active a clipboard reader is no paste: it is not handed names of files that are not
    // there yet.
    std::unique_ptr<QMimeData> pData = Offer({"a.txt", "docs"}, CMyDataSource::EUse::Clipboard);
    EXPECT_TRUE(pData->urls().isEmpty());
    EXPECT_TRUE(pData->data(QString::fromLatin1(nsDropped::kGnomeCopiedFiles)).isEmpty());
    EXPECT_EQ(Source().StagingRuns(), 0);
    // Once staged (a paste elsewhere asked), the same reader gets them, whole.
    std::unique_ptr<QMimeData> pPlain = Offer({"a.txt", "docs"});
    ASSERT_TRUE(Whole(pPlain->urls()));
    std::unique_ptr<QMimeData> pAgain = Offer({"a.txt", "docs"}, CMyDataSource::EUse::Clipboard);
    pPlain.reset();
    const QList<QUrl> urls = pAgain->urls();
    EXPECT_EQ(urls.size(), 2);
    EXPECT_TRUE(Whole(urls));
}

} // namespace
