// The replace question and the side and time texts that transfers build for it.

#include "helpers/DialogDriver.h"

#include "jobs/AskReplaceDlg.h"
#include "jobs/StaticEx.h"
#include "platform/ControlIds.h"
#include "platform/DialogBuilder.h"
#include "platform/FileTime.h"
#include "platform/Shell.h"
#include "platform/TimeText.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace
{

using nsDialogDriver::Click;
using nsDialogDriver::Control;
using nsDialogDriver::EEnd;
using nsDialogDriver::EndDialog;
using nsDialogDriver::EtchedLineCount;
using nsDialogDriver::LabelText;
using nsDialogDriver::PressKey;
namespace ids = nsIds::AskReplaceDlg;

// ---- side texts ----

TEST(ReplaceTextTest, SideTextsShowSizeTextFullByteCountAndTime)
{
    // The three texts compared here are the server side and the local side as an upload and as a
    // download builds it. Only the download's local text has no space before the parenthesis.
    enum class ESide
    {
        Server,
        LocalUpload,
        LocalDownload,
    };
    const struct
    {
        ESide side;
        std::int64_t nSize;
        const wchar_t* pszExpected;
    } kCases[] = {
        {ESide::Server, 1023, L"1023 B (1023 bytes)\r\nT"},
        {ESide::Server, 1024, L"1.00 Kb (1024 bytes)\r\nT"},
        {ESide::LocalUpload, 1023, L"1023 B (1023 bytes)\r\nT"},
        {ESide::LocalUpload, 1024, L"1.00 Kb (1024 bytes)\r\nT"},
        {ESide::LocalDownload, 1023, L"1023 B(1023 bytes)\r\nT"},
        {ESide::LocalDownload, 1024, L"1.00 Kb(1024 bytes)\r\nT"},
        // Beyond 32 bits the count is still the whole size.
        {ESide::Server, 5'368'709'120, L"5.00 Gb (5368709120 bytes)\r\nT"},
        {ESide::LocalDownload, 5'368'709'120, L"5.00 Gb(5368709120 bytes)\r\nT"},
    };
    // Each size is shown scaled and as a whole byte count: 1023 stays "1023 B", and 1024 is the
    // first size to become "1.00 Kb". 5'368'709'120 is five times 1024 cubed, so it scales to
    // "5.00 Gb" while the count keeps all ten digits. The time text "T" follows after a CRLF.
    for (const auto& c : kCases)
    {
        // The size tags each failure, because the same size appears under several sides.
        SCOPED_TRACE(c.nSize);
        std::wstring str;
        switch (c.side)
        {
        case ESide::Server:
            str = ReplaceServerText(c.nSize, L"T");
            break;
        case ESide::LocalUpload:
            str = ReplaceLocalText(c.nSize, L"T", false);
            break;
        case ESide::LocalDownload:
            str = ReplaceLocalText(c.nSize, L"T", true);
            break;
        }
        EXPECT_EQ(str, c.pszExpected);
    }
}

// ---- time texts ----

// Sets TZ and LC_TIME for one test and puts back what was there.
class CTimeZoneAndLocale
{
public:
    // Both old values are read before anything is changed, so the destructor can put back exactly
    // what was there.
    CTimeZoneAndLocale(const char* pszZone, const char* pszLocale)
    {
        // TZ is kept in an optional so that a variable that was unset is unset again afterwards,
        // rather than set to an empty zone.
        if (const char* pszOld = std::getenv("TZ")) m_strOldZone = pszOld;
        // The name setlocale returns is copied into a string at once, because a later setlocale
        // call may overwrite the buffer it points to. If the query gives null, the member keeps
        // "C".
        if (const char* pszOld = std::setlocale(LC_TIME, nullptr)) m_strOldLocale = pszOld;
        setenv("TZ", pszZone, 1);
        // tzset makes the C library read TZ again; without it the local time conversions could
        // still use the previous zone.
        tzset();
        // setlocale returns null for a locale that is not installed. The result is kept for
        // HasLocale, so a test can skip instead of failing.
        m_fLocale = std::setlocale(LC_TIME, pszLocale) != nullptr;
    }
    // Restores the zone, set or removed, then calls tzset again so later tests see it, then
    // restores the saved time locale.
    ~CTimeZoneAndLocale()
    {
        if (m_strOldZone)
            setenv("TZ", m_strOldZone->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        std::setlocale(LC_TIME, m_strOldLocale.c_str());
    }
    // Copies are deleted: two objects would restore the same settings twice, the second time over
    // whatever the other had set.
    CTimeZoneAndLocale(const CTimeZoneAndLocale&) = delete;
    CTimeZoneAndLocale& operator=(const CTimeZoneAndLocale&) = delete;

    bool HasLocale() const { return m_fLocale; }

private:
    std::optional<std::string> m_strOldZone;
    std::string m_strOldLocale = "C";
    bool m_fLocale = false;
};

// New York's rules written out, so the test needs no time zone database.
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";

// In the "C" locale the text is month/day/two-digit year and a 24-hour time. The New York rules
// give UTC-4 in summer, so 12:00 UTC shows 08:00, and UTC-5 in winter, which shows 07:00.
TEST(ReplaceTextTest, TimeTextIsLocalTimeInTheLocalesFormat)
{
    const CTimeZoneAndLocale zone(kNewYork, "C");
    ASSERT_TRUE(zone.HasLocale());
    const struct
    {
        const char* pszName;
        std::int64_t nUnixSeconds;
        const wchar_t* pszExpected;
    } kCases[] = {
        {"summer", 1'719'835'200, L"07/01/24 08:00:00"},     // 2024-07-01 12:00 UTC
        {"winter", 1'705'320'000, L"01/15/24 07:00:00"},     // 2024-01-15 12:00 UTC
        {"year 1900", -2'207'736'000, L"01/15/00 07:00:00"}, // 1900-01-15 12:00 UTC
        {"year 1899", -2'209'032'000, L"12/31/69 19:00:00"}, // before 1900: time zero
    };
    // The FILETIME and time_t overloads must give the same text in every case. A time before 1900
    // falls back to time zero, which New York shows as 19:00 on 12/31/69.
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(FormatLocalTimeText(FileTimeFromUnixSeconds(c.nUnixSeconds)), c.pszExpected);
        EXPECT_EQ(FormatLocalTimeText(static_cast<std::time_t>(c.nUnixSeconds)), c.pszExpected);
    }
}

// A FILETIME one tick past kFileTimeMaxTicks and the largest time_t both cannot become a calendar
// time. Each gives an empty text rather than a wrong date.
TEST(ReplaceTextTest, TimeThatCannotBeBrokenDownGivesEmptyText)
{
    const CTimeZoneAndLocale zone(kNewYork, "C");
    EXPECT_EQ(FormatLocalTimeText(FILETIME{kFileTimeMaxTicks + 1}), L"");
    EXPECT_EQ(FormatLocalTimeText(std::numeric_limits<std::time_t>::max()), L"");
}

TEST(ReplaceTextTest, TimeTextFollowsTheUsersLocale)
{
    // The locale comes from the system, so the test is skipped where it is not installed. Where it
    // is, the same instant is written day.month.four-digit year.
    const CTimeZoneAndLocale zone(kNewYork, "de_DE.UTF-8");
    if (!zone.HasLocale()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    EXPECT_EQ(FormatLocalTimeText(static_cast<std::time_t>(1'719'835'200)), L"01.07.2024 08:00:00");
}

// ---- the dialog ----

TEST(AskReplaceDlgTest, QuestionAndIconFollowTheFolderFlag)
{
    const struct
    {
        bool fFolder;
        const char* pszName;
        const char* pszQuestion;
    } kCases[] = {
        {true, "backup", "The directory \"backup\" already exists. Would you like to replace it?"},
        {false, "report.pdf", "The file \"report.pdf\" already exists. Would you like to replace it?"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        // The folder flag alone picks "directory" or "file" in the question, and the kind of shell
        // icon.
        CAskReplaceDlg dlg(nullptr, c.fFolder, c.pszName, "s", "l", EProgramKind::Desktop);
        dlg.show();
        EXPECT_EQ(LabelText(dlg, ids::kQuestion).toStdString(), c.pszQuestion);
        auto* pIcon = Control<CStaticEx>(dlg, ids::kIcon);
        ASSERT_NE(pIcon, nullptr);
        ASSERT_NE(pIcon->Icon(), nullptr);
        // Comparing cache keys shows that the dialog holds the very pixmap the shell hands out for
        // this name, kind and large size.
        EXPECT_FALSE(pIcon->Icon()->isNull());
        // The shell's answer for this name and kind, which it caches, so the very same icon.
        EXPECT_EQ(pIcon->Icon()->cacheKey(),
                  nsShell::IconForName(c.pszName, c.fFolder, nsShell::EIconSize::Large).cacheKey());
    }
}

TEST(AskReplaceDlgTest, DesktopTemplateShowsBothSidesUnderTheirLabels)
{
    // The side texts come from the real builders, so their CRLF line ends reach the dialog.
    const QString strServer = QString::fromStdWString(ReplaceServerText(1023, L"01/02/24 03:04:05"));
    const QString strLocal = QString::fromStdWString(ReplaceLocalText(1024, L"05/06/24 07:08:09", true));
    CAskReplaceDlg dlg(nullptr, false, "a.txt", strServer, strLocal, EProgramKind::Desktop);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Confirm Replace");
    EXPECT_EQ(dlg.objectName(), "132");
    EXPECT_EQ(LabelText(dlg, ids::kServerLabel), "On FTP Server:");
    EXPECT_EQ(LabelText(dlg, ids::kLocalLabel), "On Local Computer:");
    // The "\r\n" from ReplaceServerText arrives in the label as a single "\n". The local text
    // keeps the download form, with no space before the parenthesis.
    EXPECT_EQ(LabelText(dlg, ids::kServerText), "1023 B (1023 bytes)\n01/02/24 03:04:05");
    EXPECT_EQ(LabelText(dlg, ids::kLocalText), "1.00 Kb(1024 bytes)\n05/06/24 07:08:09");
    // The desktop template draws two etched separator lines; the handheld one draws none.
    EXPECT_EQ(EtchedLineCount(dlg), 2);
    auto* pOk = Control<QPushButton>(dlg, nsIds::kOk);
    ASSERT_NE(pOk, nullptr);
    // OK is the default button and is drawn bold, so Enter answers OK. The desktop has no caption
    // OK button.
    EXPECT_TRUE(pOk->isDefault());
    EXPECT_TRUE(pOk->font().bold());
    EXPECT_EQ(dlg.findChild<QToolButton*>(CDialogBuilder::kCaptionOkName), nullptr);
}

TEST(AskReplaceDlgTest, AnswersByButtonKeyAndCloseBox)
{
    const struct
    {
        const char* pszName;
        EEnd end;
        int nResult;
    } kCases[] = {
        {"OK", EEnd::OkButton, QDialog::Accepted},        {"Cancel", EEnd::CancelButton, QDialog::Rejected},
        {"Escape", EEnd::EscapeKey, QDialog::Rejected},   {"Enter", EEnd::EnterKey, QDialog::Accepted},
        {"close box", EEnd::CloseBox, QDialog::Rejected},
    };
    // Each ending is tried on a fresh dialog. OK and Enter accept, since OK is the default button,
    // while Cancel, Escape and the close box reject.
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        CAskReplaceDlg dlg(nullptr, false, "a.txt", "s", "l", EProgramKind::Desktop);
        dlg.show();
        EndDialog(dlg, c.end);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), c.nResult);
    }
}

// Resume is offered only with a note on the earlier transfer; it ends the dialog with its own result, on both
// programs.
TEST(AskReplaceDlgTest, ResumeIsOfferedWithItsNote)
{
    // ResumeText's flag picks the wording: true for a download, false for an upload. 1536 bytes
    // scales to "1.50 KB", while 1023 stays in bytes.
    const QString strNote = QString::fromStdWString(ResumeText(1536, true));
    EXPECT_EQ(strNote, "1.50 KB (1536 bytes) of this file arrived in an earlier download. Resume goes on from there.");
    EXPECT_EQ(QString::fromStdWString(ResumeText(1023, false)),
              "1023 B (1023 bytes) of this file went to the server in an earlier upload. Resume sends the rest.");
    // Each program kind is tried twice, first without a note and then with one.
    for (const EProgramKind kind : {EProgramKind::Desktop, EProgramKind::Handheld})
    {
        SCOPED_TRACE(kind == EProgramKind::Desktop ? "desktop" : "handheld");
        {
            // Without a note, neither the Resume button nor its note label is created at all.
            // Control gives null here, not a hidden widget.
            CAskReplaceDlg dlg(nullptr, false, "a.txt", "s", "l", kind);
            dlg.show();
            EXPECT_EQ(Control<QPushButton>(dlg, ids::kResume), nullptr);
            EXPECT_EQ(Control<QLabel>(dlg, ids::kResumeText), nullptr);
        }
        CAskReplaceDlg dlg(nullptr, false, "a.txt", "s", "l", kind, strNote);
        dlg.show();
        EXPECT_EQ(LabelText(dlg, ids::kResumeText), strNote);
        auto* pResume = Control<QPushButton>(dlg, ids::kResume);
        ASSERT_NE(pResume, nullptr);
        EXPECT_EQ(pResume->text(), "Resume");
        // Resume is not the default, so Enter still means OK even when Resume is offered.
        EXPECT_FALSE(pResume->isDefault());
        // Clicking Resume closes the dialog with kResumed, a result of its own that the caller can
        // tell apart from Accepted and Rejected.
        pResume->click();
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), CAskReplaceDlg::kResumed);
    }
}

// Skip and Rename end the question with results of their own, "Apply to all" is read when it ends, and a folder
// has a line that says what OK does to it; on both programs, each button whole within the dialog, which on the
// handheld fits a phone 360 pixels wide.
TEST(AskReplaceDlgTest, SkipRenameApplyToAllAndTheFolderLine)
{
    const QString strNote = QString::fromStdWString(ResumeText(1536, true));
    const struct
    {
        const char* pszCase;
        int nButton;
        bool fCheck;
        int nResult;
    } kCases[] = {
        {"Skip", ids::kSkip, false, CAskReplaceDlg::kSkipped},
        {"Rename, for all", ids::kRename, true, CAskReplaceDlg::kRenamed},
        {"OK, for all", nsIds::kOk, true, QDialog::Accepted},
        {"Cancel", nsIds::kCancel, false, QDialog::Rejected},
    };
    for (const EProgramKind kind : {EProgramKind::Desktop, EProgramKind::Handheld})
    {
        // Every button case runs on a file and on a folder, on the desktop and on the handheld: 16
        // dialogs in all.
        for (const bool fFolder : {false, true})
        {
            for (const auto& c : kCases)
            {
                SCOPED_TRACE(std::string(c.pszCase) + (fFolder ? ", folder" : ", file") +
                             (kind == EProgramKind::Desktop ? ", desktop" : ", handheld"));
                // A folder is given an empty note, so it has no Resume button; a file gets the
                // download note.
                CAskReplaceDlg dlg(nullptr, fFolder, "a.txt", "1.00 Kb (1024 bytes)\r\n01/02/24 03:04:05",
                                   "1.00 Kb(1024 bytes)\r\n01/02/24 03:04:05", kind, fFolder ? QString() : strNote);
                dlg.show();
                EXPECT_EQ(Control<QLabel>(dlg, ids::kFolderNote) != nullptr, fFolder);
                if (fFolder)
                {
                    EXPECT_EQ(LabelText(dlg, ids::kFolderNote),
                              "OK merges the folders: files of the same name inside are replaced, the others stay.");
                }
                if (kind == EProgramKind::Handheld)
                {
                    EXPECT_LE(dlg.width(), 360);
                }
                // Each button must exist, except Resume on a folder. It must be at least as wide
                // as its size hint, so its text is not cut, and it must lie wholly inside the
                // dialog.
                for (const int nId : {nsIds::kOk, nsIds::kCancel, ids::kSkip, ids::kRename, ids::kResume})
                {
                    auto* pButton = Control<QPushButton>(dlg, nId);
                    if (nId == ids::kResume && fFolder)
                    {
                        EXPECT_EQ(pButton, nullptr);
                        continue;
                    }
                    ASSERT_NE(pButton, nullptr) << nId;
                    EXPECT_GE(pButton->width(), pButton->sizeHint().width()) << nId;
                    // geometry() is relative to the button's parent, so it is shifted by where
                    // that parent sits in the dialog before the containment check.
                    EXPECT_TRUE(dlg.rect().contains(
                        pButton->geometry().translated(pButton->parentWidget()->mapTo(&dlg, QPoint(0, 0)))))
                        << nId;
                }
                auto* pAll = Control<QCheckBox>(dlg, ids::kApplyToAll);
                ASSERT_NE(pAll, nullptr);
                EXPECT_EQ(pAll->text(), "Apply to all");
                // The box starts unchecked. It is read after the dialog has ended and reports the
                // box as it was then.
                EXPECT_FALSE(dlg.ApplyToAll());
                if (c.fCheck) pAll->click();
                Click(dlg, c.nButton);
                EXPECT_FALSE(dlg.isVisible());
                EXPECT_EQ(dlg.result(), c.nResult);
                EXPECT_EQ(dlg.ApplyToAll(), c.fCheck);
            }
        }
    }
}

TEST(ReplaceTextTest, ALinkIsShownAsTheLinkItIs)
{
    // A link's side text names its target after the prefix, then gives the time on the next line.
    EXPECT_EQ(ReplaceLinkText(L"/home/ann/outside/victim", L"T"), L"Symbolic link to /home/ann/outside/victim\r\nT");
}

TEST(AskReplaceDlgTest, RunsModallyAndEscapeCancels)
{
    CAskReplaceDlg dlg(nullptr, true, "docs", "s", "l", EProgramKind::Desktop);
    // A zero-delay single shot fires only once the event loop of exec runs, so Escape reaches the
    // dialog while it is modal.
    QTimer::singleShot(0, &dlg, [&dlg] { PressKey(dlg, Qt::Key_Escape); });
    // If Escape went unhandled, this accept after five seconds would end exec with Accepted,
    // turning a hang into a failed check.
    QTimer::singleShot(5000, &dlg, &QDialog::accept); // a wrong answer, never a hang
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
}

TEST(AskReplaceDlgTest, HandheldTemplateHasItsLabelsAndConfirmsWithEnterAnywhere)
{
    // The handheld dialog has its own title and side labels and no etched lines. OK is not the
    // default there; a caption OK button takes its place.
    CAskReplaceDlg dlg(nullptr, false, "a.txt", "s", "l", EProgramKind::Handheld);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Files Exists");
    EXPECT_EQ(dlg.objectName(), "130");
    EXPECT_EQ(LabelText(dlg, ids::kServerLabel), "Remote File:");
    EXPECT_EQ(LabelText(dlg, ids::kLocalLabel), "Local File:");
    EXPECT_EQ(EtchedLineCount(dlg), 0);
    auto* pOk = Control<QPushButton>(dlg, nsIds::kOk);
    ASSERT_NE(pOk, nullptr);
    EXPECT_FALSE(pOk->isDefault());
    ASSERT_NE(dlg.findChild<QToolButton*>(CDialogBuilder::kCaptionOkName), nullptr);

    auto* pCancel = Control<QPushButton>(dlg, nsIds::kCancel);
    ASSERT_NE(pCancel, nullptr);
    // Return pressed with focus on Cancel still accepts: on the handheld, Enter confirms wherever
    // the focus is.
    pCancel->setFocus();
    PressKey(*pCancel, Qt::Key_Return);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(AskReplaceDlgTest, HandheldCaptionOkConfirms)
{
    CAskReplaceDlg dlg(nullptr, false, "a.txt", "s", "l", EProgramKind::Handheld);
    dlg.show();
    auto* pCaptionOk = dlg.findChild<QToolButton*>(CDialogBuilder::kCaptionOkName);
    ASSERT_NE(pCaptionOk, nullptr);
    // The caption OK button accepts and closes the dialog just as OK does.
    pCaptionOk->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
}

} // namespace
