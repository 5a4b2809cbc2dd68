// A file manager's requests for offered files arrive from whatever event loop runs: a server call's wait, a
// job's progress dialog, the find dialog's. Against pyftpdlib, requests fire every millisecond while a listing,
// a download job and a search run; every one of them must be refused while the other holds the connection, and
// the other's results must come out whole. At rest, the same request is served.

#include "BollardFixture.h"

#include "desktop/MyDataSource.h"
#include "find/FindDlg.h"
#include "fixtures/LocalFiles.h"
#include "fixtures/PyFtpServer.h"
#include "jobs/UploadDlg.h"
#include "jobs/work/LocalPath.h"
#include "platform/DroppedFiles.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

namespace
{

using nsBollardTest::BollardTest;
namespace fs = std::filesystem;

constexpr int kManyFiles = 1500;
constexpr int kTreeFolders = 8;
constexpr int kTreeFiles = 40;

std::string ManyName(int n)
{
    return "f" + std::to_string(10000 + n) + ".txt";
}

class ConnectionOwnerTest : public BollardTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        m_server.WriteFile("a.txt", "a");
        m_server.WriteFile("docs/b.txt", "docs b");
        for (int n = 0; n < kManyFiles; ++n)
            m_server.WriteFile("many/" + ManyName(n), "");
        for (int d = 0; d < kTreeFolders; ++d)
            for (int n = 0; n < kTreeFiles; ++n)
                m_server.WriteFile("tree/d" + std::to_string(d) + "/hit" + std::to_string(n) + ".txt", "x");
        m_strBig = std::string(6 << 20, '\0');
        for (std::size_t i = 0; i < m_strBig.size(); ++i)
            m_strBig[i] = static_cast<char>((i * 7919) >> 5);
        m_server.WriteFile("big.bin", m_strBig);
        StoreSite(m_server.Port());
    }

    // While fnRun runs, a request for the offered rows every millisecond. Counts the requests and the replies
    // that named files which are not there as offered.
    struct CHammered
    {
        int nRequests = 0;
        int nServed = 0;
        int nWrong = 0;
    };
    CHammered Hammer(QMimeData& data, const std::function<void()>& fnRun)
    {
        CHammered result;
        QTimer timer;
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, &timer,
                         [&]
                         {
                             ++result.nRequests;
                             const QList<QUrl> urls = data.urls();
                             if (urls.isEmpty()) return;
                             ++result.nServed;
                             if (!Complete(urls)) ++result.nWrong;
                         });
        timer.start();
        fnRun();
        timer.stop();
        return result;
    }

    // The offer is a.txt and docs: the reply names both, each as the server has it.
    static bool Complete(const QList<QUrl>& urls)
    {
        if (urls.size() != 2) return false;
        bool fFile = false, fFolder = false;
        for (const QUrl& url : urls)
        {
            const fs::path local = url.toLocalFile().toStdString();
            if (local.filename() == "a.txt")
                fFile = fs::is_regular_file(local) && nsTest::ReadFile(local) == "a";
            else if (local.filename() == "docs")
                fFolder = nsTest::ReadFile(local / "b.txt") == "docs b";
        }
        return fFile && fFolder;
    }

    nsTest::CPyFtpServer m_server;
    nsTest::CTempFolder m_local;
    std::string m_strBig;
};

TEST_F(ConnectionOwnerTest, RequestsDuringAListingAJobAndAFindAreRefusedAndNoReplyGoesWrong)
{
    StartConnected();
    Select({"a.txt", "docs"});
    std::unique_ptr<QMimeData> pData(View().DataSource().OfferSelection(List()));

    // A listing of many entries.
    ASSERT_TRUE(Connection().ChangeFolder(L"/many"));
    bool fListed = false;
    const CHammered listing = Hammer(*pData, [&] { fListed = Connection().ReadListing(); });
    EXPECT_TRUE(fListed);
    std::set<std::wstring> setNames;
    for (const CListingRecord& record : Connection().GetListing())
        setNames.insert(record.m_strDisplayName.Wide());
    EXPECT_EQ(setNames.size(), static_cast<std::size_t>(kManyFiles));
    EXPECT_TRUE(setNames.count(L"f10000.txt") == 1 && setNames.count(L"f11499.txt") == 1);
    ASSERT_TRUE(Connection().ChangeFolder(L"/"));
    ASSERT_TRUE(Connection().ReadListing());

    // A download job.
    const CHammered job =
        Hammer(*pData,
               [&]
               {
                   auto pList = NewTransferList(&Connection());
                   pList->Add(false, L"big.bin", L"/big.bin", m_strBig.size(), 0);
                   pList->Add(true, L"tree", L"/tree", 0, 0);
                   CUploadDlg dlg(&Connection(), std::move(pList), WideFromLocalBytes(m_local.Path()), JOB_DOWNLOAD);
                   dlg.exec();
               });
    EXPECT_TRUE(nsTest::ReadFile(fs::path(m_local.Path()) / "big.bin") == m_strBig) << "the download is whole";
    EXPECT_EQ(nsTest::ReadFile(fs::path(m_local.Path()) / "tree/d7/hit39.txt"), "x");

    // A search over the tree, from the find dialog (the search thread holds the connection).
    CFindDlg find(Connection(), &List(), View(), nullptr, EProgramKind::Desktop);
    find.show();
    const CHammered search =
        Hammer(*pData,
               [&]
               {
                   nsDialogDriver::Control<QLineEdit>(find, nsIds::FindDlg::kFindWhat)->setText(QStringLiteral("hit"));
                   nsDialogDriver::Control<QCheckBox>(find, nsIds::FindDlg::kSubfolders)->setChecked(true);
                   nsDialogDriver::Click(find, nsIds::FindDlg::kFind);
                   EXPECT_TRUE(nsTest::SpinUntil([&] { return find.GetState() == CFindDlg::kFinished; },
                                                 std::chrono::seconds(30)));
               });
    EXPECT_EQ(find.Results().size(), static_cast<std::size_t>(kTreeFolders * kTreeFiles));
    find.close();

    for (const auto& [pszWhat, hammered] : {std::pair{"listing", listing}, {"job", job}, {"find", search}})
    {
        SCOPED_TRACE(pszWhat);
        // Those that come after the other has let go, as it ends, are served, and whole.
        EXPECT_GT(hammered.nRequests - hammered.nServed, 0) << "refused while another holds the connection";
        EXPECT_EQ(hammered.nWrong, 0);
    }
    EXPECT_EQ(Connection().GetCurrentFolder(), L"/");
    EXPECT_TRUE(MessageTexts().empty());

    // At rest the same request is served, whole.
    EXPECT_TRUE(Complete(pData->urls()));
    EXPECT_FALSE(Connection().IsHeldByWorker());
}

} // namespace
