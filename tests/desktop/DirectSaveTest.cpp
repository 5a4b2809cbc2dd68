// Direct Save (XDS) of a dragged file: which URIs a receiver may name, the answer it gets, and the download that
// follows straight into its folder (no staging copy), against pyftpdlib; and the window property the protocol
// runs on, on a real X server (Xvfb) where one can be started.

#include "BollardFixture.h"

#include "desktop/DirectSave.h"
#include "desktop/MyDataSource.h"
#include "desktop/StagingFolder.h"
#include "fixtures/LocalFiles.h"
#include "fixtures/PyFtpServer.h"
#include "jobs/AskReplaceDlg.h"

#include <QDir>
#include <QLabel>
#include <QMimeData>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;
using nsBollardTest::BollardTest;
using nsDirectSave::ETarget;

// TargetPath sorts a URI into Local, NotLocal or Invalid. Each case gives the URI, the expected
// kind and, only for Local, the decoded path that must come out.
TEST(DirectSaveTarget, OnlyAPlainNameInAnExistingLocalFolder)
{
    nsTest::CTempFolder local;
    const QByteArray root = QByteArray::fromStdString(local.Path());
    fs::create_directory(local.Path() + "/sub");
    fs::create_directory(local.Path() + "/sub/taken");
    // The buffer is zeroed and gethostname may fill at most 255 bytes, so the name stays
    // terminated even when it is cut short.
    char szHost[256] = {};
    ::gethostname(szHost, sizeof szHost - 1);
    // Local accepts an empty host, localhost or this machine's name. Escapes are decoded to raw
    // bytes, and a trailing zero byte or CRLF is dropped. Invalid covers any "..", "." or empty
    // step, including those that appear only after decoding, as well as a trailing slash, an
    // encoded zero byte, a query, a missing parent or a name taken by a folder.
    const struct
    {
        const char* pszName;
        QByteArray uri;
        ETarget expected;
        QByteArray path; // for Local
    } kCases[] = {
        {"plain", "file://" + root + "/sub/a.txt", ETarget::Local, root + "/sub/a.txt"},
        {"localhost", "file://localhost" + root + "/sub/a.txt", ETarget::Local, root + "/sub/a.txt"},
        {"this host", "file://" + QByteArray(szHost) + root + "/sub/a.txt", ETarget::Local, root + "/sub/a.txt"},
        {"encoded, with a terminator", "file://" + root + "/sub/a%20b%C3%A4.txt" + QByteArray(1, '\0'), ETarget::Local,
         root + "/sub/a b\xC3\xA4.txt"},
        {"a line break", "file://" + root + "/sub/a.txt\r\n", ETarget::Local, root + "/sub/a.txt"},
        {"another host", "file://elsewhere.example" + root + "/sub/a.txt", ETarget::NotLocal, {}},
        {"another scheme", "sftp://localhost" + root + "/sub/a.txt", ETarget::NotLocal, {}},
        {"no path", "file://", ETarget::NotLocal, {}},
        {"climbs", "file://" + root + "/sub/../sub/a.txt", ETarget::Invalid, {}},
        {"climbs, encoded", "file://" + root + "/sub/%2E%2E/a.txt", ETarget::Invalid, {}},
        {"a dot step", "file://" + root + "/./sub/a.txt", ETarget::Invalid, {}},
        {"an empty step", "file://" + root + "//sub/a.txt", ETarget::Invalid, {}},
        {"a folder, no name", "file://" + root + "/sub/", ETarget::Invalid, {}},
        {"an encoded slash is a step", "file://" + root + "/sub/x%2F..%2Fa.txt", ETarget::Invalid, {}},
        {"a zero byte", "file://" + root + "/sub/a%00.txt", ETarget::Invalid, {}},
        {"a query", "file://" + root + "/sub/a.txt?x=1", ETarget::Invalid, {}},
        {"a missing folder", "file://" + root + "/gone/a.txt", ETarget::Invalid, {}},
        {"a folder of that name", "file://" + root + "/sub/taken", ETarget::Invalid, {}},
        {"empty", "", ETarget::NotLocal, {}},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        // path starts as "unchanged", so the comparison below proves TargetPath writes the out
        // parameter in every case. For NotLocal and Invalid it must leave it empty.
        QByteArray path = "unchanged";
        QString strWhy;
        EXPECT_EQ(nsDirectSave::TargetPath(c.uri, path, strWhy), c.expected);
        EXPECT_EQ(path, c.path);
        // A reason is given only for Invalid; Local and NotLocal must leave strWhy empty.
        EXPECT_EQ(strWhy.isEmpty(), c.expected != ETarget::Invalid);
    }
}

// Each test starts pyftpdlib with a root file and one file in a folder, stores the site for its
// port and connects before the body runs. m_local plays the receiver's folder.
class DirectSaveTest : public BollardTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        m_server.WriteFile("a.txt", "from the server");
        m_server.WriteFile("docs/b.txt", "b");
        StoreSite(m_server.Port());
        StartConnected();
    }

    CMyDataSource& Source() const { return View().DataSource(); }
    QByteArray Uri(const std::string& strName) const
    {
        return QUrl::fromLocalFile(QString::fromStdString(m_local.Path() + '/' + strName)).toEncoded();
    }
    std::unique_ptr<QMimeData> DragOffer(const QStringList& vRows)
    {
        // The offer is made from the rows selected just before it, for use as a drag.
        Select(vRows);
        return std::unique_ptr<QMimeData>(Source().OfferSelection(List(), CMyDataSource::EUse::Drag));
    }
    // The download the answer promised has run (its dialog has come and gone).
    bool Settled(const std::string& strName, const std::string& strContent) const
    {
        // Polls for up to ten seconds until no modal dialog is open and the file holds the
        // expected content. Requiring both keeps the test from moving on while a job dialog is
        // still up.
        return nsTest::SpinUntil(
            [&]
            {
                const fs::path path = fs::path(m_local.Path()) / strName;
                return QApplication::activeModalWidget() == nullptr && fs::exists(path) &&
                       nsTest::ReadFile(path) == strContent;
            },
            std::chrono::milliseconds(10000));
    }
    static bool NothingStaged()
    {
        // True when the staging folder holds no entries besides "." and "..".
        const QDir staging(nsStaging::Folder());
        return staging.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty();
    }

    nsTest::CPyFtpServer m_server;
    nsTest::CTempFolder m_local;
};

TEST_F(DirectSaveTest, TheFileGoesStraightIntoTheReceiversFolderAfterTheAnswer)
{
    std::unique_ptr<QMimeData> pData = DragOffer({"a.txt"});
    // The receiver may name the file as it likes, in a folder of its choice.
    EXPECT_EQ(Source().SaveDirectly(*pData, Uri("renamed.txt")), nsDirectSave::kSaved);
    // Answered before anything is fetched: no receiver waits for the download.
    EXPECT_FALSE(fs::exists(fs::path(m_local.Path()) / "renamed.txt"));
    ASSERT_TRUE(Settled("renamed.txt", "from the server"));
    // A second request of the same drop gets the same answer and starts nothing more.
    EXPECT_EQ(Source().SaveDirectly(*pData, Uri("renamed.txt")), nsDirectSave::kSaved);
    // A count of zero shows the file never went through the staging folder, although the same drop
    // was answered twice.
    EXPECT_EQ(Source().StagingRuns(), 0);
    EXPECT_TRUE(NothingStaged());
    // Exactly one file proves the offered name a.txt was not also written beside the receiver's
    // chosen name.
    EXPECT_EQ(nsTest::Tree(m_local.Path()), std::vector<std::string>{"renamed.txt"});
    EXPECT_TRUE(MessageTexts().empty()) << ::testing::PrintToString(MessageTexts());
}

TEST_F(DirectSaveTest, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo)
{
    nsTest::WriteFile(fs::path(m_local.Path()) / "a.txt", "mine");
    // The same existing file is offered twice: the question is declined first, so "mine" must
    // survive, and then accepted, so the server's content replaces it.
    for (const bool fReplace : {false, true})
    {
        SCOPED_TRACE(fReplace ? "replace" : "keep");
        std::unique_ptr<QMimeData> pData = DragOffer({"a.txt"});
        EXPECT_EQ(Source().SaveDirectly(*pData, Uri("a.txt")), nsDirectSave::kSaved);
        // The job's own question, over its progress dialog.
        QString strQuestion;
        bool fAnswered = false;
        // Polls until the modal question appears, gathers its label texts and ends it. fAnswered
        // makes later polls return true at once, so the dialog is ended only once.
        EXPECT_TRUE(nsTest::SpinUntil(
            [&]
            {
                if (fAnswered) return true;
                auto* pQuestion = qobject_cast<CAskReplaceDlg*>(QApplication::activeModalWidget());
                if (pQuestion == nullptr) return false;
                for (const QLabel* pLabel : pQuestion->findChildren<QLabel*>())
                    strQuestion += pLabel->text();
                nsDialogDriver::EndDialog(*pQuestion, fReplace ? nsDialogDriver::EEnd::OkButton
                                                               : nsDialogDriver::EEnd::CancelButton);
                fAnswered = true;
                return true;
            }));
        ASSERT_TRUE(Settled("a.txt", fReplace ? "from the server" : "mine"));
        EXPECT_TRUE(strQuestion.contains(QStringLiteral("a.txt"))) << strQuestion.toStdString();
    }
    // After both rounds only a.txt exists: declining leaves no second or renamed copy beside it.
    EXPECT_EQ(nsTest::Tree(m_local.Path()), std::vector<std::string>{"a.txt"});
}

TEST_F(DirectSaveTest, WhatCannotBeSavedIsAnsweredWithoutADownload)
{
    // Each case gives the selected rows, the URI the receiver wrote, the answer expected at once
    // and the message expected afterwards.
    const struct
    {
        const char* pszName;
        QStringList vRows;
        QByteArray uri;
        char answer;
        const char* pszMessage; // empty when nothing is said
    } kCases[] = {
        {"another host", {"a.txt"}, "file://elsewhere.example/tmp/a.txt", nsDirectSave::kFallBack, ""},
        {"a folder that is not there",
         {"a.txt"},
         Uri("gone/a.txt"),
         nsDirectSave::kError,
         "The file was not saved. The folder the file manager named is not there."},
        {"a path that climbs",
         {"a.txt"},
         Uri("x/../a.txt"),
         nsDirectSave::kError,
         "The file was not saved. The file manager asked for a place that is not a file name in a folder."},
        // The protocol names one file: a folder or several rows are never saved this way.
        {"a folder", {"docs"}, Uri("docs"), nsDirectSave::kFallBack, ""},
        {"two rows", {"a.txt", "docs"}, Uri("a.txt"), nsDirectSave::kFallBack, ""},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        std::unique_ptr<QMimeData> pData = DragOffer(c.vRows);
        // The count before the call, so that only messages added by this case are checked.
        const std::size_t nMessages = MessageTexts().size();
        EXPECT_EQ(Source().SaveDirectly(*pData, c.uri), c.answer);
        // What is said comes after the answer.
        EXPECT_EQ(MessageTexts().size(), nMessages);
        // The predicate never turns true, so this just runs the event loop for 50 ms, long enough
        // for a deferred message to be shown.
        nsTest::SpinUntil([] { return false; }, std::chrono::milliseconds(50));
        const std::vector<QString> vTexts = MessageTexts();
        if (*c.pszMessage == '\0')
        {
            EXPECT_EQ(vTexts.size(), nMessages);
        }
        else
        {
            ASSERT_EQ(vTexts.size(), nMessages + 1);
            EXPECT_EQ(vTexts.back(), QString::fromLatin1(c.pszMessage));
        }
    }
    // No case wrote anything into the receiver's folder or went through staging.
    EXPECT_TRUE(nsTest::Tree(m_local.Path()).empty());
    EXPECT_EQ(Source().StagingRuns(), 0);

    // After a disconnection the drop of an earlier drag saves nothing.
    std::unique_ptr<QMimeData> pStale = DragOffer({"a.txt"});
    // The disconnect goes through the frame's command handler. The offer made before it must then
    // answer kError, and nothing arrives even after events have run.
    Frame().Actions().OnCommand(nsIds::kDisconnect);
    EXPECT_EQ(Source().SaveDirectly(*pStale, Uri("a.txt")), nsDirectSave::kError);
    nsTest::SpinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(nsTest::Tree(m_local.Path()).empty());
}

// ---- The property, on a real X server

// Xvfb on a display of its own choosing, for the test's life; skipped where it cannot start.
class CVirtualScreen
{
public:
    // Xvfb started with -displayfd writes the display number it chose to the pipe, ending with a
    // newline. The parent reads it byte by byte, waiting up to five seconds for each byte. If the
    // pipe, fork or exec fails or nothing arrives, the connection stays null.
    CVirtualScreen()
    {
        int fds[2];
        if (::pipe(fds) != 0) return;
        m_nPid = ::fork();
        // In the child, exec replaces the process. _exit(127) is reached only if exec fails, and
        // it skips the stdio flushing and exit handlers copied from the parent.
        if (m_nPid == 0)
        {
            ::close(fds[0]);
            const std::string strFd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", strFd.c_str(), "-nolisten", "tcp", "-screen", "0", "64x64x24",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string strDisplay;
        pollfd poll{fds[0], POLLIN, 0};
        char ch = 0;
        while (m_nPid > 0 && ::poll(&poll, 1, 5000) == 1 && ::read(fds[0], &ch, 1) == 1 && ch != '\n')
            strDisplay += ch;
        ::close(fds[0]);
        if (strDisplay.empty()) return;
        // A leading colon makes the display name, so a "5" read from the pipe becomes ":5".
        m_pConnection = xcb_connect((':' + strDisplay).c_str(), nullptr);
        // xcb_connect returns a connection object even on failure, so the error has to be checked,
        // and a failed connection must still be disconnected to free it.
        if (xcb_connection_has_error(m_pConnection) != 0)
        {
            xcb_disconnect(m_pConnection);
            m_pConnection = nullptr;
        }
    }
    // Disconnects first and then stops Xvfb with SIGTERM. waitpid reaps the child, so no zombie is
    // left behind.
    ~CVirtualScreen()
    {
        if (m_pConnection != nullptr) xcb_disconnect(m_pConnection);
        if (m_nPid > 0)
        {
            ::kill(m_nPid, SIGTERM);
            ::waitpid(m_nPid, nullptr, 0);
        }
    }
    // Copying is deleted because two copies would both disconnect the same connection and kill the
    // same server.
    CVirtualScreen(const CVirtualScreen&) = delete;
    CVirtualScreen& operator=(const CVirtualScreen&) = delete;

    xcb_connection_t* Connection() const { return m_pConnection; }
    xcb_window_t NewWindow() const
    {
        // A 1x1 input-only window under the first screen's root is never mapped; it only has to
        // exist to carry the property.
        const xcb_screen_t* pScreen = xcb_setup_roots_iterator(xcb_get_setup(m_pConnection)).data;
        const xcb_window_t window = xcb_generate_id(m_pConnection);
        xcb_create_window(m_pConnection, XCB_COPY_FROM_PARENT, window, pScreen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        return window;
    }
    xcb_atom_t Atom(const char* pszName) const
    {
        // The atom is created if it does not exist yet, because only_if_exists is 0. A missing
        // reply gives 0, and the reply is released with std::free as xcb requires.
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> pReply(
            xcb_intern_atom_reply(m_pConnection, xcb_intern_atom(m_pConnection, 0, std::strlen(pszName), pszName),
                                  nullptr),
            &std::free);
        return pReply ? pReply->atom : 0;
    }
    // The property as a receiver reads it: its type's name and its bytes.
    std::pair<std::string, QByteArray> Property(xcb_window_t window) const
    {
        // Reads up to 1024 32-bit units of the property, of any type. A missing property comes
        // back with type NONE, and an empty pair is returned so callers can compare first with an
        // empty string.
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> pReply(
            xcb_get_property_reply(m_pConnection,
                                   xcb_get_property(m_pConnection, 0, window, Atom(nsDirectSave::kFormat),
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                                   nullptr),
            &std::free);
        if (!pReply || pReply->type == XCB_ATOM_NONE) return {};
        std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> pName(
            xcb_get_atom_name_reply(m_pConnection, xcb_get_atom_name(m_pConnection, pReply->type), nullptr),
            &std::free);
        // Neither the atom name nor the value is zero-terminated, so both are copied with their
        // lengths.
        return {std::string(xcb_get_atom_name_name(pName.get()), xcb_get_atom_name_name_length(pName.get())),
                QByteArray(static_cast<const char*>(xcb_get_property_value(pReply.get())),
                           xcb_get_property_value_length(pReply.get()))};
    }
    // What a receiver does at the drop: the URI in place of the name.
    void Write(xcb_window_t window, const char* pszType, std::uint8_t nFormat, const QByteArray& value) const
    {
        // The count is in items of nFormat bits. For example, the 8 bytes written below with
        // format 32 become 2 items. Replace mode discards whatever the property held.
        xcb_change_property(m_pConnection, XCB_PROP_MODE_REPLACE, window, Atom(nsDirectSave::kFormat), Atom(pszType),
                            nFormat, static_cast<std::uint32_t>(value.size() / (nFormat / 8)), value.constData());
        xcb_flush(m_pConnection);
    }

private:
    pid_t m_nPid = -1;
    xcb_connection_t* m_pConnection = nullptr;
};

TEST(DirectSaveProperty, TheNameGoesOutAsTextAndTheReceiversUriComesBack)
{
    CVirtualScreen screen;
    // Skips rather than fails where Xvfb is absent or its display cannot be reached.
    if (screen.Connection() == nullptr) GTEST_SKIP() << "no Xvfb";
    xcb_connection_t* pX = screen.Connection();
    const xcb_window_t window = screen.NewWindow();

    // The name must come back as exactly the bytes given, under the type text/plain.
    EXPECT_TRUE(nsDirectSave::Propose(window, "Grüße.txt", pX));
    EXPECT_EQ(screen.Property(window), std::make_pair(std::string("text/plain"), QByteArray("Grüße.txt")));
    // Read back as the receiver left it, whatever text type it chose.
    screen.Write(window, "text/plain;charset=utf-8", 8, "file:///tmp/Gr%C3%BC%C3%9Fe.txt");
    EXPECT_EQ(nsDirectSave::ReadTarget(window, pX), QByteArray("file:///tmp/Gr%C3%BC%C3%9Fe.txt"));
    // No URI: nothing in the property, or no 8-bit text.
    screen.Write(window, "ATOM", 32, QByteArray(8, '\1'));
    EXPECT_TRUE(nsDirectSave::ReadTarget(window, pX).isEmpty());
    // After Withdraw the property is gone: Property returns the empty pair and ReadTarget is empty
    // again.
    nsDirectSave::Withdraw(window, pX);
    EXPECT_EQ(screen.Property(window).first, std::string());
    EXPECT_TRUE(nsDirectSave::ReadTarget(window, pX).isEmpty());
    // A window that is not there (the drag's has gone) is no failure beyond a false.
    EXPECT_FALSE(nsDirectSave::Propose(window + 1000, "a.txt", pX));
}

} // namespace
