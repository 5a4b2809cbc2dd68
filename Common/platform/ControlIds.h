#pragma once
// Dialog template ids and control ids of the shared dialogs, kept in one place. The desktop and the handheld
// program build the same dialogs from different templates; where their ids differ, both stand side by side in a
// CIdPair. Every control built from these ids carries the id as its objectName ("1004"), and every dialog its
// template id, so tests and tools can find them.

#include "ProgramKind.h"

namespace nsIds
{

// One id that differs between the two programs.
struct CIdPair
{
    int nDesktop;
    int nHandheld;

    constexpr int For(EProgramKind kind) const { return kind == EProgramKind::Handheld ? nHandheld : nDesktop; }
};

// Standard dialog commands: the button or key that ends a dialog with this result.
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
// Labels and lines that nothing refers to.
inline constexpr int kStatic = -1;

// CSiteManager: the stored sites and the way into a server.
namespace SiteManager
{
inline constexpr CIdPair kTemplate{135, 133};
inline constexpr int kSiteList = 1002;
inline constexpr int kConnect = 1011;
inline constexpr int kNew = 1012;
inline constexpr int kEdit = 1013;
inline constexpr int kDelete = 1014;
} // namespace SiteManager

// CSiteProp: the values of one site.
namespace SiteProp
{
inline constexpr CIdPair kTemplate{136, 134};
inline constexpr int kLabel = 1010;
inline constexpr int kHost = 1004;
inline constexpr int kPort = 1005;
inline constexpr int kPassive = 1016;
inline constexpr int kLogin = 1006;
inline constexpr int kPassword = 1007;
inline constexpr int kAnonymous = 1017;
inline constexpr int kTimeout = 1011;
inline constexpr int kFtpDirectory = 1012;
inline constexpr int kKeepAlive = 1053;
// The settings kept beside the record (CSiteSettings).
inline constexpr int kEncryption = 1060;
inline constexpr int kCharset = 1061;
inline constexpr int kTrustedCertificate = 1062;
inline constexpr int kForgetCertificate = 1063;
// Shown only when no keyring takes passwords.
inline constexpr int kPasswordNote = 1064;
} // namespace SiteProp

// CFileAttributes: the nine permission boxes and the manual value sent with CHMOD.
namespace FileAttributes
{
inline constexpr CIdPair kTemplate{137, 135};
inline constexpr int kManualValue = 1004;
inline constexpr int kOwnerRead = 1019;
inline constexpr int kOwnerWrite = 1020;
inline constexpr int kOwnerExecute = 1017;
inline constexpr int kGroupRead = 1021;
inline constexpr int kGroupWrite = 1022;
inline constexpr int kGroupExecute = 1018;
inline constexpr int kPublicRead = 1023;
inline constexpr int kPublicWrite = 1024;
inline constexpr int kPublicExecute = 1025;
} // namespace FileAttributes

// CPropDlg: properties of one server entry or one device file.
namespace PropDlg
{
inline constexpr CIdPair kTemplate{134, 132};
inline constexpr int kReadOnly = 1010;
inline constexpr int kHidden = 1011;
inline constexpr int kSystem = 1012;
inline constexpr int kName = 1013;
inline constexpr int kPath = 1014;
inline constexpr int kSize = 1015;
inline constexpr int kAttributes = 1016;
inline constexpr int kModified = 1017;
inline constexpr int kIcon = 1018;
inline constexpr int kOwner = 1019;
inline constexpr int kAttributesLabel = 1032;
inline constexpr int kOwnerLabel = 1033;
// A server link: where it leads.
inline constexpr int kLinkLabel = 1034;
inline constexpr int kLinkTarget = 1035;
} // namespace PropDlg

// CTextDlg: the one-line prompt for names and paths.
namespace TextDlg
{
inline constexpr CIdPair kTemplate{133, 131};
inline constexpr CIdPair kEdit{1010, 1011};
// The line above the edit that says what to type (hidden while there is none).
inline constexpr int kPrompt = 1030;
} // namespace TextDlg

// CAskReplaceDlg: the question before a transfer replaces an existing entry.
namespace AskReplaceDlg
{
inline constexpr CIdPair kTemplate{132, 130};
inline constexpr int kIcon = 1018;
inline constexpr int kServerText = 1035;
inline constexpr int kLocalText = 1036;
inline constexpr int kServerLabel = 1037;
inline constexpr int kLocalLabel = 1038;
inline constexpr int kQuestion = 1039;
// Where an earlier transfer of the file stopped part way: what arrived, and the button that goes on from there.
inline constexpr int kResumeText = 1040;
inline constexpr int kResume = 1041;
// Leave this item, keep both under two names, the same answer for the rest, and what OK does to a folder.
inline constexpr int kSkip = 1042;
inline constexpr int kRename = 1043;
inline constexpr int kApplyToAll = 1044;
inline constexpr int kFolderNote = 1045;
} // namespace AskReplaceDlg

// CAboutDlg: the program icon, the product text and OK.
namespace AboutDlg
{
inline constexpr CIdPair kTemplate{100, 100};
} // namespace AboutDlg

// CUploadDlg: the progress dialog of transfer jobs. It has no OK button: the job's end gives OK.
namespace UploadDlg
{
inline constexpr CIdPair kTemplate{131, 129};
inline constexpr int kProgress = 1005;
inline constexpr int kCurrentItem = 1034;
inline constexpr CIdPair kStatus{1006, 1008};
// Beside the status line: the transfer's rate and the time left; below it, how many items have failed so far.
inline constexpr int kRate = 1042;
inline constexpr int kFailures = 1043;
// Transfers, beside the status line: "file N of M".
inline constexpr int kFiles = 1044;
} // namespace UploadDlg

// CListMessageBox: one message about many items, with their list under it, and OK.
namespace ListMessageBox
{
inline constexpr CIdPair kTemplate{160, 160};
inline constexpr int kIcon = 1018;
inline constexpr int kText = 1001;
inline constexpr int kList = 1002;
} // namespace ListMessageBox

// CFindDlg: find on server. No OK or Cancel button: Escape and the close box end it, and so does Goto (with OK).
namespace FindDlg
{
inline constexpr CIdPair kTemplate{139, 139};
inline constexpr int kResults = 1002;
inline constexpr int kDeleteSelected = 1014;
inline constexpr int kCopySelected = 1015;
inline constexpr int kGoto = 1016;
inline constexpr int kFindWhat = 1018;
inline constexpr int kFind = 1019;
inline constexpr int kMatchCase = 1020;
inline constexpr int kWholeWord = 1021;
inline constexpr int kSubfolders = 1023;
inline constexpr int kProgress = 1052;
// The result list's right-click menu.
inline constexpr int kMenuGoto = 1;
inline constexpr int kMenuCopySelected = 2;
inline constexpr int kMenuDeleteSelected = 3;
} // namespace FindDlg

// CPasswordDlg: the password a logon asks for when no stored one can be had.
namespace PasswordDlg
{
inline constexpr CIdPair kTemplate{145, 145};
inline constexpr int kPrompt = 1030;
inline constexpr int kPassword = 1007;
} // namespace PasswordDlg

} // namespace nsIds
