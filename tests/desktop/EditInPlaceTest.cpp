// Edit in place in the whole program, against pyftpdlib: a file opened from the server (the desktop's program is
// a hook that records the copy it was given), changed on disk by the test as editors write, and what follows: the
// question, the upload through the upload job, the list read again, a server file changed meanwhile, bursts of
// writes, reopening a changed copy, a lost connection, and the question at exit.

#include "BollardFixture.h"

#include "fixtures/LocalFiles.h"
#include "fixtures/PyFtpServer.h"
#include "ftp/TextHelpers.h"
#include "edit/OpenedCopies.h"
#include "platform/ProcessTempFolder.h"
#include "platform/Shell.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <cstdio>

namespace
{

using nsBollardTest::BollardTest;
using namespace std::chrono_literals;
namespace ids = nsIds::Desktop;

QByteArray Sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

QByteArray ReadAll(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// An environment variable set for as long as the object lives.
class CEnvironment
{
public:
    CEnvironment(const char* pszName, const std::string& strValue)
        : m_pszName(pszName), m_fHad(qEnvironmentVariableIsSet(pszName)), m_old(qgetenv(pszName))
    {
        qputenv(pszName, QByteArray::fromStdString(strValue));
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

private:
    const char* m_pszName;
    bool m_fHad;
    QByteArray m_old;
};

// How editors write a file: into it, or into a new file renamed over it (which ends a watch on the old one).
enum class ESave
{
    InPlace,
    ByRename,
};

void Save(const QString& strPath, const QByteArray& content, ESave save = ESave::InPlace)
{
    const QString strTarget = save == ESave::InPlace ? strPath : strPath + QStringLiteral(".new~");
    QFile file(strTarget);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
    file.close();
    if (save == ESave::ByRename)
    {
        ASSERT_EQ(std::rename(QFile::encodeName(strTarget).constData(), QFile::encodeName(strPath).constData()), 0);
    }
}

// Counts the questions about changed copies as they come up. One that nobody answers fails the test and is
// closed (No), so that an unexpected question never leaves the test waiting.
class CQuestionCounter : public QObject
{
public:
    static constexpr std::chrono::milliseconds kUnanswered{4000};

    CQuestionCounter() { qApp->installEventFilter(this); }
    ~CQuestionCounter() override { qApp->removeEventFilter(this); }
    int Count() const { return m_nCount; }

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pEvent->type() != QEvent::Show) return false;
        const QString strName = pObject->objectName();
        if (strName == COpenedCopies::kQuestionName) ++m_nCount;
        if (strName != COpenedCopies::kQuestionName && strName != COpenedCopies::kReopenQuestionName &&
            strName != COpenedCopies::kExitQuestionName)
            return false;
        QPointer<QDialog> pDialog = qobject_cast<QDialog*>(pObject);
        QTimer::singleShot(kUnanswered, this,
                           [pDialog, strName]
                           {
                               if (!pDialog || !pDialog->isVisible()) return;
                               ADD_FAILURE() << "nobody answered " << strName.toStdString() << ": "
                                             << qobject_cast<QMessageBox*>(pDialog.data())->text().toStdString();
                               pDialog->reject();
                           });
        return false;
    }

private:
    int m_nCount = 0;
};

class EditInPlaceTest : public BollardTest
{
protected:
    void SetUp() override
    {
        nsShell::SetOpenHook(
            [this](const QString& strPath)
            {
                m_vOpened.push_back(strPath);
                return true;
            });
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        m_server.WriteFile("notes.txt", "first version\n");
        m_server.WriteFile("docs/notes.txt", "the notes of docs\n");
        StoreSite(m_server.Port());
        StartConnected();
        ASSERT_TRUE(Rows().contains(QStringLiteral("notes.txt")));
    }

    void TearDown() override
    {
        BollardTest::TearDown();
        nsShell::SetOpenHook({});
    }

    // Opens the row as a double click does; the copy the desktop was given.
    QString Open(const QString& strRow)
    {
        Select({strRow});
        const std::size_t nBefore = m_vOpened.size();
        View().OnCommand(ids::kOpen);
        EXPECT_EQ(m_vOpened.size(), nBefore + 1) << "nothing was opened";
        return m_vOpened.size() > nBefore ? m_vOpened.back() : QString();
    }

    // Answers the next question about a changed copy with the named button; fnWhileOpen runs before the answer.
    void Answer(const char* pszButton, QString* pstrText = nullptr, std::function<void()> fnWhileOpen = {},
                QString* pstrDefault = nullptr)
    {
        nsTest::HandleNextDialog(
            [=](QDialog& dlg)
            {
                ASSERT_EQ(dlg.objectName(), COpenedCopies::kQuestionName);
                auto* pBox = qobject_cast<QMessageBox*>(&dlg);
                ASSERT_NE(pBox, nullptr);
                if (pstrText) *pstrText = pBox->text();
                if (pstrDefault && pBox->defaultButton()) *pstrDefault = pBox->defaultButton()->objectName();
                if (fnWhileOpen) fnWhileOpen();
                auto* pButton = dlg.findChild<QPushButton*>(QString::fromLatin1(pszButton));
                ASSERT_NE(pButton, nullptr) << pszButton;
                pButton->click();
            },
            10s);
    }

    // How the copy of the server's notes.txt is named to the user: the site and its server.
    QString NotesOnTest() const { return QStringLiteral("/notes.txt on Test (127.0.0.1:%1)").arg(m_server.Port()); }

    // Waits until the watching has looked at everything and no dialog is open, and fnDone holds.
    bool WaitUntil(const std::function<bool()>& fnDone)
    {
        return nsTest::SpinUntil(
            [&]
            { return fnDone() && View().OpenedCopies().IsSettled() && QApplication::activeModalWidget() == nullptr; },
            10s);
    }
    // Long enough for any question still to come: the settling delay and one slow look at every copy.
    static void GiveTimeForAQuestion()
    {
        nsTest::SpinUntil([] { return false; }, COpenedCopies::kSettleDelay + COpenedCopies::kPollInterval + 500ms);
    }

    QByteArray ServerFile(const std::string& strPath) const
    {
        return QByteArray::fromStdString(m_server.ReadFile(strPath));
    }
    QString SizeColumn(const QString& strRow) const { return List().GetItemText(List().FindItem(strRow), 2); }

    nsTest::CTempFolder m_temp;
    // The process's temporary folder inside the test's own.
    CEnvironment m_runtime{"XDG_RUNTIME_DIR", m_temp.Path()};
    std::vector<QString> m_vOpened;
    CQuestionCounter m_questions;
    nsTest::CPyFtpServer m_server;
};

TEST_F(EditInPlaceTest, YesUploadsTheSavedBytesAndShowsTheFolderAgain)
{
    const struct
    {
        const char* pszName;
        ESave save;
    } kCases[] = {
        {"written in place", ESave::InPlace},
        {"saved by rename, twice (the second save after the watch on the replaced file ended)", ESave::ByRename},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        m_server.WriteFile("notes.txt", "first version\n");
        // The list shows the file as it is now: written again a second later than the list knew, it would count
        // as changed on the server, and the question would say so.
        View().OnCommand(ids::kRefresh);
        const QString strCopy = Open(QStringLiteral("notes.txt"));
        ASSERT_EQ(ReadAll(strCopy), "first version\n");
        const int nQuestions = m_questions.Count();
        for (const QByteArray& edited : {QByteArray("second version, longer than the first\n"),
                                         QByteArray("third version\n\xc3\xa9\x00 with a NUL\n", 29)})
        {
            QString strText;
            Answer(COpenedCopies::kYesName, &strText);
            Save(strCopy, edited, c.save);
            ASSERT_TRUE(WaitUntil([&] { return ServerFile("notes.txt") == edited; }));
            EXPECT_EQ(strText, QStringLiteral("notes.txt has changed. Upload it to /notes.txt?"));
            EXPECT_EQ(Sha256(ServerFile("notes.txt")), Sha256(ReadAll(strCopy)));
            // The folder on screen was read again: the row has the new size.
            EXPECT_EQ(SizeColumn(QStringLiteral("notes.txt")), QString::fromStdWString(FormatSizeText(edited.size())));
        }
        EXPECT_EQ(m_questions.Count(), nQuestions + 2);
        // The other file of that name was not touched.
        EXPECT_EQ(m_server.ReadFile("docs/notes.txt"), "the notes of docs\n");
    }
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(EditInPlaceTest, NoUploadsNothingAndTheNextSaveAsksAgain)
{
    const QString strCopy = Open(QStringLiteral("notes.txt"));
    Answer(COpenedCopies::kNoName);
    Save(strCopy, "not for the server\n");
    ASSERT_TRUE(WaitUntil([&] { return m_questions.Count() == 1; }));
    EXPECT_EQ(m_server.ReadFile("notes.txt"), "first version\n");
    EXPECT_EQ(View().OpenedCopies().ChangedCopies(), QStringList{NotesOnTest()});

    Answer(COpenedCopies::kYesName);
    Save(strCopy, "for the server after all\n");
    ASSERT_TRUE(WaitUntil([&] { return m_server.ReadFile("notes.txt") == "for the server after all\n"; }));
    EXPECT_EQ(m_questions.Count(), 2);
}

TEST_F(EditInPlaceTest, SavingTheSameBytesAgainAsksNothing)
{
    const QString strCopy = Open(QStringLiteral("notes.txt"));
    Save(strCopy, "first version\n", ESave::ByRename);
    GiveTimeForAQuestion();
    EXPECT_EQ(m_questions.Count(), 0);
    EXPECT_TRUE(View().OpenedCopies().ChangedCopies().isEmpty());
}

TEST_F(EditInPlaceTest, AlwaysUploadsLaterSavesWithoutAQuestionUnlessTheServerChanged)
{
    const QString strCopy = Open(QStringLiteral("notes.txt"));
    Answer(COpenedCopies::kAlwaysName);
    Save(strCopy, "one\n");
    ASSERT_TRUE(WaitUntil([&] { return m_server.ReadFile("notes.txt") == "one\n"; }));
    EXPECT_EQ(m_questions.Count(), 1);

    Save(strCopy, "two, without a question\n", ESave::ByRename);
    ASSERT_TRUE(WaitUntil([&] { return m_server.ReadFile("notes.txt") == "two, without a question\n"; }));
    EXPECT_EQ(m_questions.Count(), 1);

    // Someone else's change is news the user has not seen: asked about, "always" or not.
    m_server.WriteFile("notes.txt", "someone else's change\n");
    QString strText;
    Answer(COpenedCopies::kNoName, &strText);
    Save(strCopy, "three\n");
    ASSERT_TRUE(WaitUntil([&] { return m_questions.Count() == 2; }));
    EXPECT_TRUE(strText.contains(QStringLiteral("The file on the server has changed since it was opened")))
        << strText.toStdString();
    EXPECT_EQ(m_server.ReadFile("notes.txt"), "someone else's change\n");
}

// Before overwriting, a fresh listing of the file's folder tells whether the server's file changed since it was
// opened (or since the last upload).
TEST_F(EditInPlaceTest, TheQuestionSaysWhenTheServersFileChangedMeanwhile)
{
    const struct
    {
        std::string strFile;
        std::function<void(const std::string&)> fnOnServer;
        const char* pszSaid; // after the question's first line; empty: nothing more
        const char* pszAnswer;
        const char* pszDefault;
        QByteArray onServerAfter; // empty: the edited bytes
    } kCases[] = {
        {"unchanged.txt", [](const std::string&) {}, "", COpenedCopies::kYesName, COpenedCopies::kYesName, {}},
        {"rewritten.txt", [&](const std::string& strFile) { m_server.WriteFile(strFile, "someone else's version\n"); },
         "The file on the server has changed since it was opened:\nthen 14 B (14 bytes), ", COpenedCopies::kNoName,
         COpenedCopies::kNoName, "someone else's version\n"},
        {"removed.txt",
         [&](const std::string& strFile) { std::remove((m_server.Root() + "/" + strFile).c_str()); },
         "The file is no longer on the server. Uploading puts it back.",
         COpenedCopies::kYesName,
         COpenedCopies::kNoName,
         {}},
    };
    for (const auto& c : kCases)
        m_server.WriteFile(c.strFile, "first version\n");
    View().OnCommand(ids::kRefresh);
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.strFile);
        const QString strFile = QString::fromStdString(c.strFile);
        const QString strCopy = Open(strFile);
        c.fnOnServer(c.strFile);
        const QByteArray edited = QByteArray("edited: ") + c.strFile.c_str() + "\n";
        QString strText;
        QString strDefault;
        const int nQuestions = m_questions.Count();
        Answer(c.pszAnswer, &strText, {}, &strDefault);
        Save(strCopy, edited);
        ASSERT_TRUE(WaitUntil([&] { return m_questions.Count() == nQuestions + 1; }));
        const QString strFirst = QStringLiteral("%1 has changed. Upload it to /%1?").arg(strFile);
        if (*c.pszSaid == '\0')
            EXPECT_EQ(strText, strFirst);
        else
            EXPECT_TRUE(strText.startsWith(strFirst + QStringLiteral("\n\n") + QString::fromUtf8(c.pszSaid)))
                << strText.toStdString();
        // Overwriting someone else's change takes a deliberate choice.
        EXPECT_EQ(strDefault, QString::fromLatin1(c.pszDefault));
        EXPECT_EQ(ServerFile(c.strFile), c.onServerAfter.isEmpty() ? edited : c.onServerAfter);
        // Whatever the answer, the list shows the server's file as it is now.
        EXPECT_EQ(SizeColumn(strFile), QString::fromStdWString(FormatSizeText(ServerFile(c.strFile).size())));
    }
}

// Editors write in steps; a save while the question is open is part of what it answers.
TEST_F(EditInPlaceTest, ABurstOfWritesAndASaveDuringTheQuestionGiveOneQuestion)
{
    const QString strCopy = Open(QStringLiteral("notes.txt"));
    const QByteArray last = "written while the question was open\n";
    Answer(COpenedCopies::kYesName, nullptr, [&] { Save(strCopy, last, ESave::ByRename); });
    for (int n = 0; n < 10; ++n)
    {
        Save(strCopy, QByteArray("part ") + QByteArray::number(n) + "\n");
        std::this_thread::sleep_for(10ms);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(WaitUntil([&] { return ServerFile("notes.txt") == last; }));
    GiveTimeForAQuestion();
    EXPECT_EQ(m_questions.Count(), 1);
    EXPECT_EQ(ServerFile("notes.txt"), last);
}

// Files of the same name from different folders have copies of their own; opening a changed copy's file again
// asks before the download replaces the changes.
TEST_F(EditInPlaceTest, CopiesOfTheSameNameAreApartAndAChangedCopyIsNotReplacedUnasked)
{
    const QString strTop = Open(QStringLiteral("notes.txt"));
    Save(strTop, "edited, not uploaded\n");
    Answer(COpenedCopies::kNoName);
    ASSERT_TRUE(WaitUntil([&] { return m_questions.Count() == 1; }));

    Select({QStringLiteral("docs")});
    View().OnCommand(ids::kOpen);
    const QString strDocs = Open(QStringLiteral("notes.txt"));
    EXPECT_NE(strDocs, strTop);
    EXPECT_EQ(ReadAll(strDocs), "the notes of docs\n");
    EXPECT_EQ(ReadAll(strTop), "edited, not uploaded\n");
    ASSERT_TRUE(Connection().ChangeFolder(L"/"));
    View().OnCommand(ids::kRefresh);

    for (const bool fDownloadAgain : {false, true})
    {
        SCOPED_TRACE(fDownloadAgain ? "download again" : "keep the changed copy");
        bool fAsked = false;
        nsTest::HandleNextDialog(
            [&](QDialog& dlg)
            {
                fAsked = dlg.objectName() == COpenedCopies::kReopenQuestionName;
                auto* pButton = dlg.findChild<QPushButton*>(
                    QString::fromLatin1(fDownloadAgain ? COpenedCopies::kYesName : COpenedCopies::kNoName));
                ASSERT_NE(pButton, nullptr);
                pButton->click();
            });
        EXPECT_EQ(Open(QStringLiteral("notes.txt")), strTop);
        EXPECT_TRUE(fAsked);
        EXPECT_EQ(ReadAll(strTop), fDownloadAgain ? "first version\n" : "edited, not uploaded\n");
    }
    // The download again is no save of the user's.
    GiveTimeForAQuestion();
    EXPECT_EQ(m_questions.Count(), 1);
}

TEST_F(EditInPlaceTest, ASaveWithoutTheConnectionIsNotUploadedAndTheUserIsTold)
{
    const QString strCopy = Open(QStringLiteral("notes.txt"));
    View().OnCommand(nsIds::kDisconnect);
    ASSERT_FALSE(Connection().IsConnected());
    Save(strCopy, "edited offline\n");
    ASSERT_TRUE(WaitUntil([&] { return !MessageTexts().empty(); }));
    EXPECT_EQ(MessageTexts().back(), QStringLiteral("notes.txt has changed, but it was not uploaded: there is no "
                                                    "connection to Test (127.0.0.1:%1), where it came from.\n\n"
                                                    "Connect to that server and save the file again to upload it to "
                                                    "/notes.txt.")
                                         .arg(m_server.Port()));
    EXPECT_EQ(m_questions.Count(), 0);
    EXPECT_EQ(m_server.ReadFile("notes.txt"), "first version\n");
    EXPECT_EQ(View().OpenedCopies().ChangedCopies(), QStringList{NotesOnTest()});
}

// Copies changed and not uploaded would go with the temporary folder at exit: the close asks first.
TEST_F(EditInPlaceTest, ClosingWithAChangedCopyAsksAndKeepKeepsItWhereTheUserFindsIt)
{
    const CEnvironment home("HOME", m_temp.Path() + "/home");
    const CEnvironment config("XDG_CONFIG_HOME", m_temp.Path() + "/home/.config");
    const QString strCopy = Open(QStringLiteral("notes.txt"));
    const QByteArray edited = "kept at exit\n";
    Answer(COpenedCopies::kNoName);
    Save(strCopy, edited);
    ASSERT_TRUE(WaitUntil([&] { return m_questions.Count() == 1; }));

    const auto fnClose = [&](const char* pszButton, QString* pstrText)
    {
        nsTest::HandleNextDialog(
            [=](QDialog& dlg)
            {
                ASSERT_EQ(dlg.objectName(), COpenedCopies::kExitQuestionName);
                *pstrText = qobject_cast<QMessageBox*>(&dlg)->text();
                auto* pButton = dlg.findChild<QPushButton*>(QString::fromLatin1(pszButton));
                ASSERT_NE(pButton, nullptr);
                pButton->click();
            });
        return Frame().close();
    };
    QString strText;
    EXPECT_FALSE(fnClose(COpenedCopies::kCancelName, &strText));
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_TRUE(strText.contains(QStringLiteral("\n\n%1\n\n").arg(NotesOnTest()))) << strText.toStdString();
    const QString strDownloads = QString::fromStdString(m_temp.Path() + "/home/Downloads");
    EXPECT_TRUE(strText.contains(strDownloads + QStringLiteral("/Changed files not uploaded ")))
        << strText.toStdString();

    EXPECT_TRUE(fnClose(COpenedCopies::kKeepName, &strText));
    QDirIterator it(strDownloads, {QStringLiteral("notes.txt")}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(it.hasNext());
    const QString strKept = it.next();
    EXPECT_TRUE(strKept.endsWith(QStringLiteral("/Test/notes.txt"))) << strKept.toStdString();
    EXPECT_TRUE(strText.contains(QFileInfo(strKept).absolutePath().section(QLatin1Char('/'), 0, -2)));
    EXPECT_EQ(ReadAll(strKept), edited);
    EXPECT_FALSE(it.hasNext());
}

TEST_F(EditInPlaceTest, ClosingAsksOnlyAboutChangedCopiesAndDiscardClosesWithoutKeeping)
{
    const CEnvironment home("HOME", m_temp.Path() + "/home");
    const CEnvironment config("XDG_CONFIG_HOME", m_temp.Path() + "/home/.config");
    const QString strCopy = Open(QStringLiteral("notes.txt"));
    // Opened, never changed: nothing to ask at close.
    EXPECT_TRUE(View().OpenedCopies().AskAtExit());

    Answer(COpenedCopies::kNoName);
    Save(strCopy, "let go\n");
    ASSERT_TRUE(WaitUntil([&] { return m_questions.Count() == 1; }));
    bool fAsked = false;
    nsTest::HandleNextDialog(
        [&](QDialog& dlg)
        {
            fAsked = dlg.objectName() == COpenedCopies::kExitQuestionName;
            dlg.findChild<QPushButton*>(QString::fromLatin1(COpenedCopies::kDiscardName))->click();
        });
    EXPECT_TRUE(Frame().close());
    EXPECT_TRUE(fAsked);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(m_temp.Path() + "/home/Downloads")));
}

TEST_F(EditInPlaceTest, ARunThatEndedWithoutTheExitQuestionHasItsChangedCopiesKeptAtTheNextStart)
{
    // A crash or a kill: the next start sweeps this run's temporary folder as one nobody holds any more.
    const QString strChanged = Open(QStringLiteral("notes.txt"));
    const QByteArray edited = "changed before the crash\n";
    Answer(COpenedCopies::kNoName);
    Save(strChanged, edited);
    ASSERT_TRUE(WaitUntil([&] { return m_questions.Count() == 1; }));

    const std::string strProcessFolder = QFile::encodeName(nsShell::ProcessTempFolder()).toStdString();
    const QString strKeep = QString::fromStdString(m_temp.Path() + "/kept");
    QStringList vKept;
    EXPECT_TRUE(COpenedCopies::KeepChangedCopiesOf(strProcessFolder, strKeep, vKept));
    EXPECT_EQ(vKept, QStringList{NotesOnTest()});
    EXPECT_EQ(ReadAll(strKeep + QStringLiteral("/Test/notes.txt")), edited);

    // Uploaded since: the record follows the upload, and nothing is kept the next time.
    Answer(COpenedCopies::kYesName);
    Save(strChanged, "uploaded\n");
    ASSERT_TRUE(WaitUntil([&] { return ServerFile("notes.txt") == "uploaded\n"; }));
    vKept.clear();
    EXPECT_TRUE(COpenedCopies::KeepChangedCopiesOf(strProcessFolder, strKeep + QStringLiteral("2"), vKept));
    EXPECT_TRUE(vKept.isEmpty()) << vKept.join('|').toStdString();
}

// Copies of two sites on one host, of one server path each, as the sweep finds them after a crash: named apart in
// its message and kept apart; a record written before copies kept their site names the host.
TEST(EditInPlaceSweep, CopiesOfTwoSitesOnOneHostAreNamedAndKeptApart)
{
    nsTest::CTempFolder temp;
    const QString strTemp = QString::fromStdString(temp.Path());
    const struct
    {
        const char* pszFolder;
        const char* pszSite;   // null: a record from before
        const char* pszServer; // null: a record from before
        const char* pszKept;
        const char* pszLine;
    } kCopies[] = {
        {"opened-1", "Home", "127.0.0.1:2121", "Home/notes.txt", "/notes.txt on Home (127.0.0.1:2121)"},
        {"opened-2", "Work", "127.0.0.1:2122", "Work/notes.txt", "/notes.txt on Work (127.0.0.1:2122)"},
        {"opened-3", "ann@127.0.0.1:2123", "127.0.0.1:2123", "ann@127.0.0.1:2123/notes.txt",
         "/notes.txt on ann@127.0.0.1:2123"},
        {"opened-4", nullptr, nullptr, "127.0.0.1/notes.txt", "/notes.txt on 127.0.0.1"},
    };
    const auto hex = [](const char* psz) { return QByteArray(psz).toHex(); };
    QStringList vExpected;
    for (const auto& c : kCopies)
    {
        const QString strFolder = strTemp + QStringLiteral("/run/") + QString::fromLatin1(c.pszFolder);
        ASSERT_TRUE(QDir().mkpath(strFolder));
        QFile copy(strFolder + QStringLiteral("/notes.txt"));
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(QByteArray("edited at ") + c.pszFolder);
        copy.close();
        // The content as downloaded was something else: the copy was changed.
        QByteArray record = "file " + hex("notes.txt") + "\nsha256 " + Sha256("as downloaded") +
                            "\nstat 0 0 0 0 0\nhost " + hex("127.0.0.1") + "\nfolder " + hex("/") + "\nname " +
                            hex("notes.txt") + "\n";
        if (c.pszSite) record += "server " + hex(c.pszServer) + "\nsite " + hex(c.pszSite) + "\n";
        QFile origin(strFolder + QStringLiteral("/.origin"));
        ASSERT_TRUE(origin.open(QIODevice::WriteOnly));
        origin.write(record);
        origin.close();
        vExpected.append(QString::fromUtf8(c.pszLine));
    }

    QStringList vKept;
    const QString strKeep = strTemp + QStringLiteral("/kept");
    EXPECT_TRUE(COpenedCopies::KeepChangedCopiesOf(QFile::encodeName(strTemp + QStringLiteral("/run")).toStdString(),
                                                   strKeep, vKept));
    vKept.sort();
    vExpected.sort();
    EXPECT_EQ(vKept, vExpected);
    for (const auto& c : kCopies)
        EXPECT_EQ(ReadAll(strKeep + QLatin1Char('/') + QString::fromUtf8(c.pszKept)),
                  QByteArray("edited at ") + c.pszFolder)
            << c.pszKept;
}

} // namespace
