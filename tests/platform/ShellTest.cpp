/*
 * Checks the shell helpers: extension parsing for QString and wide-string paths, the icon cache
 * with its miss counter, icon lookup from a worker thread, the per-user private temporary folder,
 * and the freedesktop default-program lookup. The icon tests call ClearIconCache first because the
 * cache and its miss count are shared by the whole test process, so each count they assert is
 * measured from that reset. The temporary-folder tests build the expected path from a fresh
 * QTemporaryDir base and the effective user id. CEnvironment restores every environment variable a
 * test changes when it goes out of scope. The association test points all XDG folders at a
 * temporary tree, so only its own files decide the answers, and it empties both hooks before it
 * ends.
 */
#include "platform/Shell.h"

#include "helpers/EventLoopWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Each case runs through both overloads, QString and std::wstring_view, which must agree. A dot
// before the last slash or backslash never counts, so "dir.d/file" gives "" while
// "C:\Temp\x.y\z.doc" gives ".doc". A leading dot makes the whole name the extension (".profile"),
// a trailing dot yields ".", and a blank after the dot stays part of it ("with space.tar gz" gives
// ".tar gz").
TEST(ShellTest, ExtensionIsTakenFromTheLastDotOfTheLastComponent)
{
    const struct
    {
        const char* pszPath;
        const char* pszExtension;
    } kCases[] = {
        {"a.tar.gz", ".gz"},
        {".profile", ".profile"},
        {"readme", ""},
        {"", ""},
        {"name.", "."},
        {"dir.d/file", ""},
        {"dir.d\\file", ""},
        {"/pub/dir.d/notes.TXT", ".TXT"},
        {"C:\\Temp\\x.y\\z.doc", ".doc"},
        {"mixed.a/b\\c", ""},
        {"folder.ext/", ""},
        {"with space.tar gz", ".tar gz"},
    };
    for (const auto& c : kCases)
    {
        EXPECT_EQ(nsShell::PathFindExtension(QString::fromUtf8(c.pszPath)), QString::fromUtf8(c.pszExtension))
            << c.pszPath;
        // The wide copy is a named local, so the wstring_view passed below points at storage that
        // lives through the call.
        const std::wstring strPath = QString::fromUtf8(c.pszPath).toStdWString();
        EXPECT_EQ(nsShell::PathFindExtension(std::wstring_view(strPath)),
                  QString::fromUtf8(c.pszExtension).toStdWString())
            << c.pszPath;
    }
}

// 100000 different names with one extension must cost a single theme lookup, so the cache is keyed
// by kind of file rather than by name.
TEST(ShellTest, IconsByNameAskTheThemeOncePerKindOfFile)
{
    nsShell::ClearIconCache();
    QIcon first;
    for (int n = 0; n < 100000; ++n)
    {
        const QIcon icon = nsShell::IconForName(QStringLiteral("report-%1.txt").arg(n), false);
        if (n == 0) first = icon;
    }
    EXPECT_EQ(nsShell::IconCacheMisses(), 1);
    EXPECT_FALSE(first.isNull()); // the style's file icon at least

    // Letter case of the extension does not matter; the folder flag and the size do; a folder's name does not.
    nsShell::IconForName(QStringLiteral("SHOUT.TXT"), false);
    EXPECT_EQ(nsShell::IconCacheMisses(), 1);
    // The same extension at another size is a new key, so this is the second miss.
    nsShell::IconForName(QStringLiteral("notes.txt"), false, nsShell::EIconSize::Small);
    EXPECT_EQ(nsShell::IconCacheMisses(), 2);
    // Folders form one key whatever their name, so "notes.txt" and "other.d" as folders add only
    // one miss between them, giving 3.
    nsShell::IconForName(QStringLiteral("notes.txt"), true);
    nsShell::IconForName(QStringLiteral("other.d"), true);
    EXPECT_EQ(nsShell::IconCacheMisses(), 3);
    // A new extension at the same size is a fourth miss.
    nsShell::IconForName(QStringLiteral("archive.gz"), false);
    EXPECT_EQ(nsShell::IconCacheMisses(), 4);
}

// Kinds of file that come to the same icon share one: a listing of rotated logs (x.1 ... x.20000) once made a
// fresh icon, with its own pixmaps, for every extension and size.
TEST(ShellTest, KindsOfFileWithTheSameIconShareIt)
{
    nsShell::ClearIconCache();
    // Every later x.zzN name, at either size, must return an icon whose cacheKey equals this one,
    // so icons that come out equal are shared.
    const QIcon first = nsShell::IconForName(QStringLiteral("x.zz0"), false);
    for (int n = 1; n < 500; ++n)
    {
        for (const nsShell::EIconSize size : {nsShell::EIconSize::Large, nsShell::EIconSize::Small})
            ASSERT_EQ(nsShell::IconForName(QStringLiteral("x.zz%1").arg(n), false, size).cacheKey(), first.cacheKey())
                << n;
    }
    // 999 misses are 1 for x.zz0 plus 499 extensions times 2 sizes, which is 998. Sharing the icon
    // therefore does not merge the cache entries themselves.
    EXPECT_EQ(nsShell::IconCacheMisses(), 999);
    // A folder's icon is shared across sizes too, whatever the folder is called.
    EXPECT_EQ(nsShell::IconForName(QStringLiteral("a"), true).cacheKey(),
              nsShell::IconForName(QStringLiteral("b.zz1"), true, nsShell::EIconSize::Small).cacheKey());
}

TEST(ShellTest, IconByNameFromAWorkerIsLookedUpOnTheUiThread)
{
    nsShell::ClearIconCache();
    // Atomic because the worker writes it while the main thread polls it.
    std::atomic<bool> fDone{false};
    QIcon icon;
    std::thread worker(
        [&]
        {
            icon = nsShell::IconForName(QStringLiteral("found.pdf"), false, nsShell::EIconSize::Small);
            fDone = true;
        });
    // The result is kept and checked only after join: a failing ASSERT returns from the test, and
    // destroying a std::thread that is still joinable calls std::terminate.
    const bool fFinished = nsTest::SpinUntil([&] { return fDone.load(); });
    worker.join();
    ASSERT_TRUE(fFinished);
    EXPECT_FALSE(icon.isNull());
    // The worker's single lookup is the only miss since the reset.
    EXPECT_EQ(nsShell::IconCacheMisses(), 1);
}

TEST(ShellTest, IconForAnExistingPath)
{
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(nsShell::IconForPath(dir.path()).isNull());
}

TEST(ShellTest, OpenWithoutAPathFails)
{
    // An empty path is refused with false.
    EXPECT_FALSE(nsShell::OpenWithDefaultProgram(QString()));
}

// Uses lstat rather than stat, so a symbolic link is reported as itself. The 07777 mask keeps the
// permission, setuid, setgid and sticky bits and drops the file type, so a private folder reads
// 0700.
unsigned ModeOf(const QString& strPath)
{
    struct stat st
    {
    };
    EXPECT_EQ(::lstat(QFile::encodeName(strPath).constData(), &st), 0);
    return st.st_mode & 07777;
}

// Each test gets a fresh base folder, removed with its contents at the end. Expected() is the one
// path PrivateTempFolderBelow may return: a fixed prefix plus the effective user id.
class PrivateTempFolderTest : public ::testing::Test
{
protected:
    QString Expected() const { return QDir(m_base.path()).filePath(QStringLiteral("ravelin-ftp-%1").arg(::geteuid())); }

    QTemporaryDir m_base;
};

TEST_F(PrivateTempFolderTest, IsCreatedPrivateAndFoundAgain)
{
    ASSERT_TRUE(m_base.isValid());
    // The mask 0277 would turn a mkdir with 0700 into 0500. A result of 0700 therefore shows that
    // the mode is set explicitly rather than left to the umask. The umask is restored before any
    // ASSERT can return.
    const mode_t nOldMask = ::umask(0777 & ~0500); // a umask that would take the owner's write bit
    const QString strFolder = nsShell::PrivateTempFolderBelow(m_base.path());
    ::umask(nOldMask);
    ASSERT_EQ(strFolder, Expected());
    EXPECT_EQ(ModeOf(strFolder), 0700u);
    // A second call finds the folder it made and returns the same path.
    EXPECT_EQ(nsShell::PrivateTempFolderBelow(m_base.path()), strFolder);
    // A base that does not exist yields an empty string rather than a created path.
    EXPECT_TRUE(nsShell::PrivateTempFolderBelow(m_base.path() + QStringLiteral("/missing")).isEmpty());
}

// Something is put at the expected path before each call, and every time the function must answer
// empty. The cases are a folder open to others, one the owner cannot write, a symlink even to a
// private folder, and a plain file.
TEST_F(PrivateTempFolderTest, PlantedFoldersAreRefused)
{
    ASSERT_TRUE(m_base.isValid());
    const QByteArray path = QFile::encodeName(Expected());
    const QByteArray elsewhere = QFile::encodeName(m_base.path() + QStringLiteral("/elsewhere"));
    ASSERT_EQ(::mkdir(elsewhere.constData(), 0700), 0);

    const struct
    {
        const char* pszName;
        std::function<bool()> fnPlant;
    } kCases[] = {
        {"mode 0755", [&] { return ::mkdir(path.constData(), 0755) == 0 && ::chmod(path.constData(), 0755) == 0; }},
        {"mode 0777", [&] { return ::mkdir(path.constData(), 0700) == 0 && ::chmod(path.constData(), 0777) == 0; }},
        {"mode 0500", [&] { return ::mkdir(path.constData(), 0700) == 0 && ::chmod(path.constData(), 0500) == 0; }},
        {"symbolic link to a private folder", [&] { return ::symlink(elsewhere.constData(), path.constData()) == 0; }},
        {"plain file", [&] { return QFile(Expected()).open(QIODevice::WriteOnly); }},
    };
    for (const auto& c : kCases)
    {
        ASSERT_TRUE(c.fnPlant()) << c.pszName;
        EXPECT_TRUE(nsShell::PrivateTempFolderBelow(m_base.path()).isEmpty()) << c.pszName;
        ::chmod(path.constData(), 0700);
        // rmdir removes a planted folder; when it fails, as for the symlink or the plain file,
        // unlink removes the entry, so each case starts from an empty slot.
        if (::rmdir(path.constData()) != 0)
        {
            ASSERT_EQ(::unlink(path.constData()), 0) << c.pszName;
        }
    }
}

TEST_F(PrivateTempFolderTest, FolderOfAnotherUserIsRefused)
{
    ASSERT_TRUE(m_base.isValid());
    // Skipped unless running as root, because only root can chown a folder away.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    const QByteArray path = QFile::encodeName(Expected());
    ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
    // The folder keeps mode 0700 but now has another owner's ids, so only the ownership check can
    // refuse it.
    ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
    EXPECT_TRUE(nsShell::PrivateTempFolderBelow(m_base.path()).isEmpty());
}

// Restores an environment variable when it goes.
class CEnvironment
{
public:
    // m_fHad is recorded apart from the value, so a variable that was set to an empty string is
    // put back rather than unset.
    explicit CEnvironment(const char* pszName)
        : m_pszName(pszName), m_fHad(qEnvironmentVariableIsSet(pszName)), m_old(qgetenv(pszName))
    {
    }
    ~CEnvironment()
    {
        if (m_fHad)
            qputenv(m_pszName, m_old);
        else
            qunsetenv(m_pszName);
    }
    CEnvironment(const CEnvironment&) = delete;
    CEnvironment& operator=(const CEnvironment&) = delete;
    // const because it changes the process environment, not the object.
    void Set(const QString& strValue) const { qputenv(m_pszName, QFile::encodeName(strValue)); }

private:
    // The name pointer is stored as given, so the caller's string must outlive the object; every
    // use here passes a literal.
    const char* m_pszName;
    bool m_fHad;
    QByteArray m_old;
};

// XDG_RUNTIME_DIR wins when it exists; when it names a missing folder, TMPDIR is used instead.
TEST_F(PrivateTempFolderTest, LivesBelowTheRuntimeFolderOrElseTheTemporaryFolder)
{
    ASSERT_TRUE(m_base.isValid());
    const CEnvironment runtime("XDG_RUNTIME_DIR");
    const CEnvironment temp("TMPDIR");
    const QString strTemp = m_base.path() + QStringLiteral("/tmp");
    ASSERT_TRUE(QDir().mkdir(strTemp));
    temp.Set(strTemp);

    runtime.Set(m_base.path());
    EXPECT_EQ(nsShell::PrivateTempFolder(), Expected());
    runtime.Set(m_base.path() + QStringLiteral("/missing"));
    EXPECT_EQ(nsShell::PrivateTempFolder(), QDir(strTemp).filePath(QStringLiteral("ravelin-ftp-%1").arg(::geteuid())));
}

// The desktop's associations in folders of the test's own: what the freedesktop MIME applications files say.
TEST(ShellTest, ADefaultProgramIsKnownFromTheDesktopsAssociations)
{
    const QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // A failing ASSERT inside this void lambda returns only from the lambda, not from the test.
    const auto write = [&](const QString& strRelative, const QByteArray& text)
    {
        const QString strPath = root.filePath(strRelative);
        QDir().mkpath(QFileInfo(strPath).path());
        QFile file(strPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // The types themselves still come from the system's MIME database, which lives below the data folders too.
    const QString strMimeDatabase = QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                                           QStandardPaths::LocateDirectory);
    ASSERT_FALSE(strMimeDatabase.isEmpty()) << "no MIME database (shared-mime-info)";
    ASSERT_TRUE(QDir().mkpath(root.filePath("data")));
    // XDG_DATA_DIRS is about to be replaced, so the system MIME database is linked into the fake
    // data tree to keep types resolvable.
    ASSERT_TRUE(QFile::link(strMimeDatabase, root.filePath("data/mime")));
    const CEnvironment configHome("XDG_CONFIG_HOME"), configDirs("XDG_CONFIG_DIRS"), dataHome("XDG_DATA_HOME"),
        dataDirs("XDG_DATA_DIRS"), desktop("XDG_CURRENT_DESKTOP");
    configHome.Set(root.filePath("config"));
    configDirs.Set(root.filePath("etc"));
    dataHome.Set(root.filePath("home-data"));
    dataDirs.Set(root.filePath("data"));
    // With "Test" listed as a current desktop, the desktop-specific test-mimeapps.list in the
    // config dirs also applies.
    desktop.Set("Test:Other");

    // Installed programs, each in a different kind of place.
    write("data/applications/viewer.desktop", "[Desktop Entry]\n");
    // A program in a subfolder gets the desktop id kde-editor.desktop, which is the name
    // mimeapps.list uses below.
    write("data/applications/kde/editor.desktop", "[Desktop Entry]\n");
    write("home-data/applications/pictures.desktop", "[Desktop Entry]\n");
    // The caches installed programs fill; the user's own choices; what the user took away.
    write("data/applications/mimeinfo.cache", "[MIME Cache]\napplication/pdf=viewer.desktop;\n"
                                              "image/png=pictures.desktop;\n");
    write("config/mimeapps.list", "[Default Applications]\ntext/plain=kde-editor.desktop\n"
                                  "[Removed Associations]\nimage/png=pictures.desktop;\n");
    write("etc/test-mimeapps.list", "[Added Associations]\nimage/gif=pictures.desktop;\n"
                                    "application/zip=uninstalled.desktop;\n");

    const QString strFolder = root.filePath("files");
    const struct
    {
        const char* pszName;
        bool fProgram;
    } kCases[] = {
        {"notes.txt", true},     // the user's default
        {"report.csv", true},    // a kind of plain text
        {"main.c", true},        // a kind of plain text too
        {"manual.pdf", true},    // from the cache
        {"picture.png", false},  // the user removed the only one
        {"picture.gif", true},   // added for this desktop
        {"archive.zip", false},  // named, but not installed
        {"music.flac", false},   // nothing named at all
        {"no-extension", false}, // nothing known about it
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        // report.csv and main.c count because their types are subclasses of text/plain, whose
        // default is the editor.
        EXPECT_EQ(nsShell::HasDefaultProgram(QDir(strFolder).filePath(QString::fromLatin1(c.pszName))), c.fProgram);
    }
    // The text is the type's description followed by its MIME name in parentheses.
    EXPECT_EQ(nsShell::FileTypeText(QDir(strFolder).filePath("report.csv")), "CSV document (text/csv)");

    // Tests that stand in for the desktop have a program for everything, unless they say otherwise.
    nsShell::SetOpenHook([](const QString&) { return true; });
    // With an open hook set and no program hook, every path reports a program.
    EXPECT_TRUE(nsShell::HasDefaultProgram(QDir(strFolder).filePath("music.flac")));
    // A program hook then decides on its own: only names ending in .txt have one.
    nsShell::SetProgramHook([](const QString& strPath) { return strPath.endsWith(".txt"); });
    EXPECT_FALSE(nsShell::HasDefaultProgram(QDir(strFolder).filePath("music.flac")));
    EXPECT_TRUE(nsShell::HasDefaultProgram(QDir(strFolder).filePath("notes.txt")));
    // Both hooks are emptied so later tests use the real lookup.
    nsShell::SetProgramHook({});
    nsShell::SetOpenHook({});
}

} // namespace
