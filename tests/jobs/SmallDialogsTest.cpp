// The permissions, properties and text dialogs and the icon control, as real widgets on the offscreen platform.

#include "helpers/DialogDriver.h"

#include "jobs/FileAttributes.h"
#include "jobs/PropDlg.h"
#include "jobs/StaticEx.h"
#include "jobs/TextDlg.h"
#include "platform/ControlIds.h"
#include "platform/DialogBuilder.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <vector>

namespace
{

using nsDialogDriver::Click;
using nsDialogDriver::Control;
using nsDialogDriver::EEnd;
using nsDialogDriver::EndDialog;
using nsDialogDriver::EtchedLineCount;
using nsDialogDriver::LabelText;
using nsDialogDriver::PressKey;
using nsDialogDriver::Type;
namespace attr = nsIds::FileAttributes;
namespace prop = nsIds::PropDlg;

// The nine permission boxes, in owner, group and public order with read, write and execute inside
// each; CheckedBoxes reports ids in this order, so every expected vector below must follow it too.
constexpr int kAllBoxes[] = {attr::kOwnerRead,  attr::kOwnerWrite,  attr::kOwnerExecute,
                             attr::kGroupRead,  attr::kGroupWrite,  attr::kGroupExecute,
                             attr::kPublicRead, attr::kPublicWrite, attr::kPublicExecute};

// Collects the ids of ticked boxes in kAllBoxes order; a box that cannot be found is skipped
// rather than failing, so a missing control reads the same as an unticked one.
std::vector<int> CheckedBoxes(const QWidget& dlg)
{
    std::vector<int> vChecked;
    for (int nId : kAllBoxes)
    {
        const QCheckBox* pBox = Control<QCheckBox>(dlg, nId);
        if (pBox != nullptr && pBox->isChecked()) vChecked.push_back(nId);
    }
    return vChecked;
}

// ---- CFileAttributes ----

TEST(FileAttributesTest, BoxClicksGiveTheOctalValue)
{
    // Each click toggles one box from the opening 644 state (owner read and write, group read,
    // public read). For "public only", clearing owner read and write and group read leaves public
    // read (4), and public execute adds 1, giving 005. For "every box ticked", the five clicks add
    // the missing bits: owner 6+1, group 4+2+1 and public 4+2+1, giving 777.
    const struct
    {
        const char* pszName;
        std::vector<int> vClicks;
        const char* pszExpected;
    } kCases[] = {
        {"as opened", {}, "644"},
        {"owner execute", {attr::kOwnerExecute}, "744"},
        {"every box cleared", {attr::kOwnerRead, attr::kOwnerWrite, attr::kGroupRead, attr::kPublicRead}, "000"},
        {"every box ticked",
         {attr::kOwnerExecute, attr::kGroupWrite, attr::kGroupExecute, attr::kPublicWrite, attr::kPublicExecute},
         "777"},
        {"public only", {attr::kOwnerRead, attr::kOwnerWrite, attr::kGroupRead, attr::kPublicExecute}, "005"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        // A fresh dialog for each case, so clicks from one case never carry into the next.
        CFileAttributes dlg(nullptr, EProgramKind::Desktop);
        dlg.show();
        auto* pEdit = Control<QLineEdit>(dlg, attr::kManualValue);
        ASSERT_NE(pEdit, nullptr);
        for (int nId : c.vClicks)
            Click(dlg, nId);
        // The edit already mirrors the boxes before OK, and Permissions() must report the same
        // three digits once the dialog is accepted.
        EXPECT_EQ(pEdit->text().toStdString(), c.pszExpected);
        Click(dlg, nsIds::kOk);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.Permissions().toStdString(), c.pszExpected);
    }
}

// The opening value 644 is expressed by the four boxes owner read, owner write, group read and
// public read; the desktop form is identified by its title and by object name "137".
TEST(FileAttributesTest, OpensWith644WhicheverBoxesMeanIt)
{
    CFileAttributes dlg(nullptr, EProgramKind::Desktop);
    dlg.show();
    EXPECT_EQ(CheckedBoxes(dlg),
              (std::vector<int>{attr::kOwnerRead, attr::kOwnerWrite, attr::kGroupRead, attr::kPublicRead}));
    EXPECT_EQ(dlg.windowTitle(), "Change File(s) Attributes");
    EXPECT_EQ(dlg.objectName(), "137");
}

// Typed text is kept as is until a box is clicked. A click recomputes the value from the boxes
// alone, which discards the typed digits.
TEST(FileAttributesTest, TypedValueWinsUnlessABoxIsClickedAfterIt)
{
    {
        SCOPED_TRACE("typed, then OK");
        CFileAttributes dlg(nullptr, EProgramKind::Desktop);
        dlg.show();
        auto* pEdit = Control<QLineEdit>(dlg, attr::kManualValue);
        ASSERT_NE(pEdit, nullptr);
        // Selecting everything first makes the typed digits replace "644" rather than being
        // inserted into it.
        pEdit->selectAll();
        Type(*pEdit, "600");
        // Four boxes are ticked when the dialog opens, and typing "600" must leave all four
        // ticked.
        EXPECT_EQ(CheckedBoxes(dlg).size(), 4u) << "typing must not touch the boxes";
        Click(dlg, nsIds::kOk);
        EXPECT_EQ(dlg.Permissions(), "600");
    }
    {
        SCOPED_TRACE("typed, then a click");
        CFileAttributes dlg(nullptr, EProgramKind::Desktop);
        dlg.show();
        auto* pEdit = Control<QLineEdit>(dlg, attr::kManualValue);
        ASSERT_NE(pEdit, nullptr);
        pEdit->selectAll();
        Type(*pEdit, "600");
        // The boxes still hold 644, because typing never changed them. Adding group write (2)
        // gives 664, and the typed 600 is lost.
        Click(dlg, attr::kGroupWrite);
        EXPECT_EQ(pEdit->text(), "664");
        Click(dlg, nsIds::kOk);
        EXPECT_EQ(dlg.Permissions(), "664");
    }
    {
        SCOPED_TRACE("digits only, but any number of them");
        CFileAttributes dlg(nullptr, EProgramKind::Desktop);
        dlg.show();
        auto* pEdit = Control<QLineEdit>(dlg, attr::kManualValue);
        ASSERT_NE(pEdit, nullptr);
        pEdit->selectAll();
        // Non-digits are dropped and the remaining digits are all kept, so "9x9-99" becomes "9999"
        // even though it is neither three digits long nor octal.
        Type(*pEdit, "9x9-99");
        Click(dlg, nsIds::kOk);
        EXPECT_EQ(dlg.Permissions(), "9999");
    }
}

// The handheld form has no OK push button in its body, only Cancel, and confirms through a tool
// button in the caption or through Return in the edit.
TEST(FileAttributesTest, HandheldHasCancelInTheBodyAndConfirmsWithEnterOrTheCaption)
{
    for (const bool fByEnter : {true, false})
    {
        SCOPED_TRACE(fByEnter ? "Enter" : "caption OK");
        CFileAttributes dlg(nullptr, EProgramKind::Handheld);
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), "File Attributes");
        EXPECT_EQ(dlg.objectName(), "135");
        EXPECT_EQ(Control<QPushButton>(dlg, nsIds::kOk), nullptr);
        ASSERT_NE(Control<QPushButton>(dlg, nsIds::kCancel), nullptr);
        auto* pCaptionOk = dlg.findChild<QToolButton*>(CDialogBuilder::kCaptionOkName);
        ASSERT_NE(pCaptionOk, nullptr);

        auto* pEdit = Control<QLineEdit>(dlg, attr::kManualValue);
        ASSERT_NE(pEdit, nullptr);
        EXPECT_EQ(pEdit->text(), "644");
        // The click turns the text into 744; the typing that follows replaces it, so the later
        // edit decides the result, 711.
        Click(dlg, attr::kOwnerExecute);
        pEdit->selectAll();
        Type(*pEdit, "711");
        if (fByEnter)
            PressKey(*pEdit, Qt::Key_Return);
        else
            pCaptionOk->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.Permissions(), "711");
    }
}

// On the handheld, only a click on Cancel rejects the dialog.
TEST(FileAttributesTest, HandheldCancelAnswersCancelEvenWhenFocusedEnterDoesNot)
{
    CFileAttributes dlg(nullptr, EProgramKind::Handheld);
    dlg.show();
    auto* pCancel = Control<QPushButton>(dlg, nsIds::kCancel);
    ASSERT_NE(pCancel, nullptr);
    // Enter on the focused Cancel button still means OK on the handheld.
    PressKey(*pCancel, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);

    // A second dialog is needed because the first one has already ended as accepted.
    CFileAttributes dlg2(nullptr, EProgramKind::Handheld);
    dlg2.show();
    Click(dlg2, nsIds::kCancel);
    EXPECT_EQ(dlg2.result(), QDialog::Rejected);
}

// ---- CPropDlg ----

std::optional<bool> CheckedState(const QWidget& dlg, int nId)
{
    // Returning nullopt for a missing box makes the comparison with a plain bool fail, instead of
    // treating the missing box as unticked.
    const QCheckBox* pBox = Control<QCheckBox>(dlg, nId);
    if (pBox == nullptr) return std::nullopt;
    return pBox->isChecked();
}

// ASSERT_NE only leaves this helper, not the calling test, so after a missing id the remaining ids
// go unchecked while the test carries on.
void ExpectShown(const QWidget& dlg, std::initializer_list<int> ids, bool fShown)
{
    for (int nId : ids)
    {
        const QWidget* pControl = Control<QWidget>(dlg, nId);
        ASSERT_NE(pControl, nullptr) << "no control " << nId;
        EXPECT_EQ(pControl->isVisible(), fShown) << "control " << nId;
    }
}

// A folder on the server (m_fLocal false) shows the attributes string and the owner and hides the
// read-only, hidden and system boxes. Every field is set before show(), as in each test here.
TEST(PropDlgTest, ServerFolderShowsAttributesAndOwnerAndNoBoxes)
{
    CPropDlg dlg(nullptr, EProgramKind::Desktop);
    dlg.m_fLocal = false;
    dlg.m_fDirectory = true;
    dlg.m_strName = "pub";
    dlg.m_strPath = "/srv/ftp";
    dlg.m_strSize = "4.00 Kb (4096 bytes)";
    dlg.m_strModified = "03/01/24 10:15:00";
    dlg.m_strAttributes = "drwxr-xr-x";
    dlg.m_strOwner = "ftp";
    dlg.show();

    EXPECT_EQ(dlg.windowTitle(), "Properties");
    EXPECT_EQ(dlg.objectName(), "134");
    EXPECT_EQ(LabelText(dlg, prop::kName), "pub");
    EXPECT_EQ(LabelText(dlg, prop::kPath), "/srv/ftp");
    EXPECT_EQ(LabelText(dlg, prop::kSize), "4.00 Kb (4096 bytes)");
    EXPECT_EQ(LabelText(dlg, prop::kModified), "03/01/24 10:15:00");
    EXPECT_EQ(LabelText(dlg, prop::kAttributes), "drwxr-xr-x");
    EXPECT_EQ(LabelText(dlg, prop::kOwner), "ftp");
    EXPECT_EQ(LabelText(dlg, prop::kAttributesLabel), "Attributes:");
    EXPECT_EQ(LabelText(dlg, prop::kOwnerLabel), "Owner:");
    ExpectShown(dlg, {prop::kAttributesLabel, prop::kAttributes, prop::kOwnerLabel, prop::kOwner}, true);
    ExpectShown(dlg, {prop::kReadOnly, prop::kHidden, prop::kSystem}, false);

    // Even with no local file behind it, the icon control must hold a non-null icon.
    auto* pIcon = Control<CStaticEx>(dlg, prop::kIcon);
    ASSERT_NE(pIcon, nullptr);
    ASSERT_NE(pIcon->Icon(), nullptr);
    EXPECT_FALSE(pIcon->Icon()->isNull());

    // The desktop sheet has two etched separator lines; the handheld sheet below has none.
    EXPECT_EQ(EtchedLineCount(dlg), 2);
    // Escape closes the sheet without any button being pressed.
    PressKey(dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
}

// On the desktop, the only push button is Close, and both a click on it and Return hide the sheet.
// The handheld check needs no show(), because the absence of buttons is already true right after
// construction.
TEST(PropDlgTest, DesktopSheetHasACloseButtonAndTheHandheldNone)
{
    for (const bool fEnter : {false, true})
    {
        SCOPED_TRACE(fEnter ? "Enter" : "a click");
        CPropDlg dlg(nullptr, EProgramKind::Desktop);
        dlg.m_strName = "pub";
        dlg.show();
        const QList<QPushButton*> vButtons = dlg.findChildren<QPushButton*>();
        ASSERT_EQ(vButtons.size(), 1);
        EXPECT_EQ(vButtons[0]->text(), "Close");
        EXPECT_TRUE(vButtons[0]->isVisible());
        if (fEnter)
            PressKey(dlg, Qt::Key_Return);
        else
            vButtons[0]->click();
        EXPECT_FALSE(dlg.isVisible());
    }
    CPropDlg handheld(nullptr, EProgramKind::Handheld);
    EXPECT_TRUE(handheld.findChildren<QPushButton*>().isEmpty());
}

TEST(PropDlgTest, DeviceFileShowsItsBoxesAndNoServerTexts)
{
    // A real empty file is created so that the local name and path point at something that exists
    // on disk.
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(QDir(dir.path()).filePath("notes.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    const struct
    {
        bool fReadOnly, fHidden, fSystem;
    } kCases[] = {{true, false, true}, {false, true, false}};
    for (const auto& c : kCases)
    {
        CPropDlg dlg(nullptr, EProgramKind::Desktop);
        dlg.m_fLocal = true;
        dlg.m_strName = "notes.txt";
        dlg.m_strPath = dir.path();
        dlg.m_fReadOnly = c.fReadOnly;
        dlg.m_fHidden = c.fHidden;
        dlg.m_fSystem = c.fSystem;
        // A server-only text is filled in on purpose, to prove that a local item keeps the
        // attributes label hidden anyway.
        dlg.m_strAttributes = "must not show";
        dlg.show();

        ExpectShown(dlg, {prop::kReadOnly, prop::kHidden, prop::kSystem}, true);
        ExpectShown(dlg, {prop::kAttributesLabel, prop::kAttributes, prop::kOwnerLabel, prop::kOwner}, false);
        EXPECT_EQ(CheckedState(dlg, prop::kReadOnly), c.fReadOnly);
        EXPECT_EQ(CheckedState(dlg, prop::kHidden), c.fHidden);
        EXPECT_EQ(CheckedState(dlg, prop::kSystem), c.fSystem);
        EXPECT_EQ(LabelText(dlg, prop::kPath), dir.path());
        auto* pIcon = Control<CStaticEx>(dlg, prop::kIcon);
        ASSERT_NE(pIcon, nullptr);
        ASSERT_NE(pIcon->Icon(), nullptr);
        EXPECT_FALSE(pIcon->Icon()->isNull());
    }
}

// The handheld sheet uses its own title and object name "132", and the caption OK both accepts and
// hides it.
TEST(PropDlgTest, HandheldSheetHasNoLinesAndClosesWithTheCaptionOk)
{
    CPropDlg dlg(nullptr, EProgramKind::Handheld);
    dlg.m_strName = "readme";
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "File Properties");
    EXPECT_EQ(dlg.objectName(), "132");
    EXPECT_EQ(EtchedLineCount(dlg), 0);
    auto* pCaptionOk = dlg.findChild<QToolButton*>(CDialogBuilder::kCaptionOkName);
    ASSERT_NE(pCaptionOk, nullptr);
    pCaptionOk->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
}

// ---- CTextDlg ----

TEST(TextDlgTest, OkHandsBackTheEditAndCancelLeavesTheText)
{
    // Cancel and Escape reject the dialog and leave Text() at the original "old.txt". OK, with a
    // click or with Enter, hands back whatever the edit holds, even an empty string.
    const struct
    {
        const char* pszName;
        bool fEdit;
        const char* pszTyped;
        EEnd end;
        int nResult;
        const char* pszText;
    } kCases[] = {
        {"edited, OK", true, "new.txt", EEnd::OkButton, QDialog::Accepted, "new.txt"},
        {"edited, Enter", true, "new.txt", EEnd::EnterKey, QDialog::Accepted, "new.txt"},
        {"OK at once", false, "", EEnd::OkButton, QDialog::Accepted, "old.txt"},
        {"emptied, OK", true, "", EEnd::OkButton, QDialog::Accepted, ""},
        {"edited, Cancel", true, "new.txt", EEnd::CancelButton, QDialog::Rejected, "old.txt"},
        {"edited, Escape", true, "new.txt", EEnd::EscapeKey, QDialog::Rejected, "old.txt"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        CTextDlg dlg("Rename or Move", "old.txt", nullptr, EProgramKind::Desktop);
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), "Rename or Move");
        EXPECT_EQ(dlg.objectName(), "133");
        auto* pEdit = Control<QLineEdit>(dlg, nsIds::TextDlg::kEdit.nDesktop);
        ASSERT_NE(pEdit, nullptr);
        EXPECT_EQ(pEdit->text(), "old.txt");
        if (c.fEdit)
        {
            pEdit->selectAll();
            // Delete on the full selection empties the edit, so typing "" in the "emptied" case
            // really leaves nothing.
            PressKey(*pEdit, Qt::Key_Delete);
            Type(*pEdit, c.pszTyped);
        }
        // EndDialog ends the dialog by the means named in the case; the edit is passed along for
        // the key-based endings.
        EndDialog(dlg, c.end, pEdit);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), c.nResult);
        EXPECT_EQ(dlg.Text().toStdString(), c.pszText);
    }
}

// NameLengthWithoutExtension drops only the last extension: "archive.tar.gz" gives 11 characters,
// "archive.tar". A leading dot does not count as an extension, so ".profile" stays whole, and "a."
// gives 1. Without SetInitialSelection the whole text is selected.
TEST(TextDlgTest, ALineSaysWhatToTypeAndTheChosenPartOfTheTextIsSelected)
{
    const struct
    {
        const char* pszText;
        bool fStem; // select the name without its extension
        const char* pszSelected;
    } kCases[] = {
        {"report.txt", true, "report"},
        {"archive.tar.gz", true, "archive.tar"},
        {".profile", true, ".profile"},
        {"README", true, "README"},
        {"a.", true, "a"},
        {"report.txt", false, "report.txt"},
        {"", true, ""},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(std::string(c.pszText) + (c.fStem ? " (stem)" : ""));
        const QString strText = QString::fromLatin1(c.pszText);
        CTextDlg dlg("Rename or Move", strText, nullptr, EProgramKind::Desktop);
        dlg.SetPrompt("New name:");
        if (c.fStem) dlg.SetInitialSelection(0, CTextDlg::NameLengthWithoutExtension(strText));
        dlg.show();
        auto* pEdit = Control<QLineEdit>(dlg, nsIds::TextDlg::kEdit.nDesktop);
        ASSERT_NE(pEdit, nullptr);
        EXPECT_EQ(pEdit->selectedText(), QString::fromLatin1(c.pszSelected));
        const auto* pPrompt = Control<QLabel>(dlg, nsIds::TextDlg::kPrompt);
        ASSERT_NE(pPrompt, nullptr);
        EXPECT_TRUE(pPrompt->isVisible());
        EXPECT_EQ(pPrompt->text(), "New name:");
        // The prompt label is tied to the edit as its buddy, not just placed next to it.
        EXPECT_EQ(pPrompt->buddy(), pEdit);
    }
    // Without a prompt the dialog is the bare edit it always was.
    CTextDlg bare("Enter Path", "/pub", nullptr, EProgramKind::Desktop);
    bare.show();
    // The prompt label exists even in the bare dialog but stays hidden, and the whole initial text
    // is selected.
    EXPECT_FALSE(Control<QLabel>(bare, nsIds::TextDlg::kPrompt)->isVisible());
    EXPECT_EQ(Control<QLineEdit>(bare, nsIds::TextDlg::kEdit.nDesktop)->selectedText(), "/pub");
}

TEST(TextDlgTest, RunsModallyUntilOkIsPressed)
{
    CTextDlg dlg("New Directory", "", nullptr, EProgramKind::Desktop);
    // exec() runs a nested event loop. This zero-delay timer fires only once that loop is running,
    // so the typing and the OK click happen while the dialog is modal.
    QTimer::singleShot(0, &dlg,
                       [&dlg]
                       {
                           if (auto* pEdit = Control<QLineEdit>(dlg, nsIds::TextDlg::kEdit.nDesktop))
                               Type(*pEdit, "docs");
                           Click(dlg, nsIds::kOk);
                       });
    // Never leaves the test waiting, whatever goes wrong above.
    QTimer::singleShot(5000, &dlg, &QDialog::reject);
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    // Text() returns the text typed during exec(), which started from an empty string.
    EXPECT_EQ(dlg.Text(), "docs");
}

// The handheld dialog builds its edit under a different id, so the desktop id finds nothing there.
TEST(TextDlgTest, HandheldUsesItsOwnEditAndConfirmsWithEnter)
{
    CTextDlg dlg("Rename or Move", "a.txt", nullptr, EProgramKind::Handheld);
    dlg.show();
    EXPECT_EQ(dlg.objectName(), "131");
    EXPECT_EQ(Control<QLineEdit>(dlg, nsIds::TextDlg::kEdit.nDesktop), nullptr);
    auto* pEdit = Control<QLineEdit>(dlg, nsIds::TextDlg::kEdit.nHandheld);
    ASSERT_NE(pEdit, nullptr);
    EXPECT_EQ(Control<QPushButton>(dlg, nsIds::kOk), nullptr);
    ASSERT_NE(Control<QPushButton>(dlg, nsIds::kCancel), nullptr);
    ASSERT_NE(dlg.findChild<QToolButton*>(CDialogBuilder::kCaptionOkName), nullptr);
    // Moving the cursor to the end without selecting makes the typed "x" append instead of
    // replacing the selected "a.txt", which gives "a.txtx".
    pEdit->end(false);
    Type(*pEdit, "x");
    PressKey(*pEdit, Qt::Key_Return);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Text(), "a.txtx");
}

// With no program kind passed, the constructor follows the global setting in force at that moment.
// Setting it back to Desktop last leaves the setting on Desktop for any later test.
TEST(TextDlgTest, ProgramKindSettingPicksTheTemplate)
{
    SetProgramKind(EProgramKind::Handheld);
    const CTextDlg handheld("t", "x");
    SetProgramKind(EProgramKind::Desktop);
    const CTextDlg desktop("t", "x");
    EXPECT_EQ(handheld.objectName(), "131");
    EXPECT_EQ(desktop.objectName(), "133");
}

// ---- CStaticEx ----

TEST(StaticExTest, PaintsTheBorrowedIconAtTheCornerOnTheFaceColour)
{
    // Smaller than the control, so both where it lands and what surrounds it show.
    constexpr int nSide = CStaticEx::kIconExtent / 2;
    // A solid red square half the control's extent wide.
    QPixmap red(nSide, nSide);
    red.fill(Qt::red);
    const QIcon icon(red);

    // The control is declared after the icon, so it is destroyed first and never outlives the icon
    // it was given.
    CStaticEx control;
    const QColor face = control.palette().color(QPalette::Window);
    // The face colour must differ from red, or the pixel checks could not tell the icon from the
    // background.
    ASSERT_NE(face, QColor(Qt::red));
    EXPECT_EQ(control.grab().toImage().pixelColor(0, 0), face);

    control.SetIcon(&icon);
    const QImage painted = control.grab().toImage();
    // The icon is drawn at its own size from the top-left corner, not stretched. Red fills the
    // square from (0,0) to (nSide-1,nSide-1), while (nSide,nSide) and the top-right pixel keep the
    // face colour.
    EXPECT_EQ(painted.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(painted.pixelColor(nSide - 1, nSide - 1), QColor(Qt::red));
    EXPECT_EQ(painted.pixelColor(nSide, nSide), face);
    EXPECT_EQ(painted.pixelColor(CStaticEx::kIconExtent - 1, 0), face);

    // Passing nullptr clears the icon, and the corner goes back to the face colour.
    control.SetIcon(nullptr);
    EXPECT_EQ(control.grab().toImage().pixelColor(0, 0), face);
}

} // namespace
