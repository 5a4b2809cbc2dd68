// The watching of opened copies over a long session: the system's file notifications (a limit the user shares
// with every other program) stay bounded however many files are opened, and a copy left without them is still
// seen to change.

#include "helpers/EventLoopWait.h"

#include "connection/ListingRecord.h"
#include "connection/ServerConnection.h"
#include "edit/OpenedCopies.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace
{

// A view that is never at rest: what the watching notices waits, and so can be seen to have been noticed.
class CBusyHost : public IOpenedCopiesHost
{
public:
    bool IsAtRest() const override { return false; }
    void RunCommand(const std::function<void()>& fnCommand) override { fnCommand(); }
    void FolderChanged(const std::wstring&) override {}
};

bool WriteText(const QString& strPath, const QByteArray& text)
{
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

TEST(OpenedCopiesWatch, ManyOpenedFilesTakeABoundedNumberOfWatchesAndEveryCopyIsStillSeenToChange)
{
    constexpr int kCopies = 3 * static_cast<int>(COpenedCopies::kMaxWatched);
    const QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    CServerConnection connection;
    CBusyHost host;
    QWidget view;
    COpenedCopies copies(connection, host, view, EProgramKind::Desktop);
    std::vector<QString> vPaths;
    for (int n = 0; n < kCopies; ++n)
    {
        // Each copy in a folder of its own, as Open puts them.
        const QString strFolder = temp.filePath(QStringLiteral("opened-%1").arg(n + 1));
        ASSERT_TRUE(QDir().mkpath(strFolder));
        const QString strPath = strFolder + QStringLiteral("/notes.txt");
        ASSERT_TRUE(WriteText(strPath, "as downloaded"));
        CListingRecord record;
        record.m_strFolderPath = std::wstring(L"/f") + std::to_wstring(n);
        record.m_strRawName = record.m_strDisplayName = std::wstring(L"notes.txt");
        record.m_nSize = 13;
        copies.Add(strPath.toStdWString(), record, 13);
        vPaths.push_back(strPath);
    }
    EXPECT_LE(copies.WatchedPaths(), 2 * COpenedCopies::kMaxWatched);
    EXPECT_GT(copies.WatchedPaths(), 0u) << "the copies opened last are watched";
    EXPECT_TRUE(copies.IsSettled());

    // The first copy lost its watches long ago: the slow poll sees its save.
    ASSERT_TRUE(WriteText(vPaths.front(), "saved by the editor, longer"));
    EXPECT_TRUE(nsTest::SpinUntil([&] { return !copies.IsSettled(); },
                                  COpenedCopies::kPollInterval + std::chrono::milliseconds(1500)));
}

} // namespace
