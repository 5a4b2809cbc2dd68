// Edit in place in Capstan, whose remote Open is the desktop program's: a file opened from the server pane, saved
// by the test as an editor would, uploaded after the question; the close asks about a copy changed and not
// uploaded.

#include "CapstanFixture.h"

#include "edit/OpenedCopies.h"
#include "platform/Shell.h"

#include <QAbstractItemView>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace
{

using namespace nsCapstanTest;
using namespace std::chrono_literals;

class CapstanEditInPlaceTest : public CapstanTest
{
protected:
    static constexpr int kNarrowestPhone = 360;

    void SetUp() override
    {
        CapstanTest::SetUp();
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_runtime.Path()));
        nsShell::SetOpenHook(
            [this](const QString& strPath)
            {
                m_strOpened = strPath;
                return true;
            });
        StartServer();
        Start(true);
    }
    void TearDown() override
    {
        CapstanTest::TearDown();
        nsShell::SetOpenHook({});
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    }

    // Answers the next dialog, which must be the one named, with the named button; its text.
    static void AnswerNext(const char* pszDialog, const char* pszButton, QString* pstrText)
    {
        nsTest::HandleNextDialog(
            [=](QDialog& dlg)
            {
                ASSERT_EQ(dlg.objectName(), QString::fromLatin1(pszDialog));
                *pstrText = qobject_cast<QMessageBox*>(&dlg)->text();
                // Usable on the narrowest phone.
                EXPECT_LE(dlg.minimumSizeHint().width(), kNarrowestPhone);
                auto* pButton = dlg.findChild<QPushButton*>(QString::fromLatin1(pszButton));
                ASSERT_NE(pButton, nullptr);
                pButton->click();
            },
            10s);
    }

    static void Save(const QString& strPath, const QByteArray& content)
    {
        QFile file(strPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    nsTest::CTempFolder m_runtime;
    QByteArray m_oldRuntime;
    QString m_strOpened;
};

TEST_F(CapstanEditInPlaceTest, ASavedCopyIsUploadedAfterTheQuestionAndAChangedOneIsNotLetGoUnasked)
{
    Select(Remote(), {QStringLiteral("a.txt")});
    nsDialogDriver::PressKey(*Remote().CurrentView(), Qt::Key_Return);
    ASSERT_FALSE(m_strOpened.isEmpty());

    QString strText;
    AnswerNext(COpenedCopies::kQuestionName, COpenedCopies::kYesName, &strText);
    Save(m_strOpened, "a, edited on the phone\n");
    ASSERT_TRUE(nsTest::SpinUntil([&] { return m_server.ReadFile("a.txt") == "a, edited on the phone\n"; }, 10s));
    EXPECT_EQ(strText, QStringLiteral("a.txt has changed. Upload it to /a.txt?"));
    ASSERT_TRUE(nsTest::SpinUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
    // The server pane shows the folder again, with the new size.
    EXPECT_EQ(Remote().GetItemText(Remote().FindItem(QStringLiteral("a.txt")), 2), QStringLiteral("23 B"));

    strText.clear();
    AnswerNext(COpenedCopies::kQuestionName, COpenedCopies::kNoName, &strText);
    Save(m_strOpened, "not uploaded\n");
    ASSERT_TRUE(nsTest::SpinUntil(
        [&] {
            return !strText.isEmpty() && View().OpenedCopies().IsSettled() &&
                   QApplication::activeModalWidget() == nullptr;
        },
        10s));
    AnswerNext(COpenedCopies::kExitQuestionName, COpenedCopies::kCancelName, &strText);
    EXPECT_FALSE(Frame().close());
    EXPECT_TRUE(strText.contains(QStringLiteral("/a.txt on Test (127.0.0.1:%1)").arg(m_server.Port())))
        << strText.toStdString();
    EXPECT_EQ(m_server.ReadFile("a.txt"), "a, edited on the phone\n");
}

} // namespace
