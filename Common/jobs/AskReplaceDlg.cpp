#include "AskReplaceDlg.h"

#include "StaticEx.h"
#include "ftp/TextHelpers.h"
#include "jobs/work/TransferRate.h"
#include "platform/ControlIds.h"
#include "platform/DialogBuilder.h"
#include "platform/Shell.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

namespace ids = nsIds::AskReplaceDlg;

// The question wraps within this width instead of stretching the dialog; the handheld's fits a phone 360 pixels
// wide beside the icon.
constexpr int kQuestionWidth = 320;
constexpr int kHandheldQuestionWidth = 240;
// The notes below the sides span the dialog, icon column included.
constexpr int kHandheldNoteWidth = 290;

std::wstring SideText(std::int64_t nSize, const std::wstring& strTime, const wchar_t* pszBeforeCount)
{
    return FormatSizeText(nSize) + pszBeforeCount + std::to_wstring(nSize) + L" bytes)\r\n" + strTime;
}

// Labels show "\r\n" as a line break only when it is a bare "\n".
QString LabelText(const QString& strText)
{
    QString str = strText;
    str.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return str;
}

} // namespace

CAskReplaceDlg::CAskReplaceDlg(QWidget* pOwner, bool fFolder, const QString& strName, const QString& strServer,
                               const QString& strLocal, EProgramKind kind, const QString& strResume)
    : QDialog(pOwner)
{
    const bool fHandheld = kind == EProgramKind::Handheld;
    CDialogBuilder builder(*this, kind, ids::kTemplate,
                           fHandheld ? QStringLiteral("Files Exists") : QStringLiteral("Confirm Replace"));
    QVBoxLayout& body = builder.Body();

    // Only the name and the kind count: the entry may exist on the server only.
    m_icon = nsShell::IconForName(strName, fFolder, nsShell::EIconSize::Large);
    const QString strQuestion =
        (fFolder ? QStringLiteral("The directory \"%1\" already exists. Would you like to replace it?")
                 : QStringLiteral("The file \"%1\" already exists. Would you like to replace it?"))
            .arg(strName);

    auto* pHeader = new QHBoxLayout;
    m_pIcon = new CStaticEx(this);
    CDialogBuilder::SetControlId(*m_pIcon, ids::kIcon);
    m_pIcon->SetIcon(&m_icon);
    pHeader->addWidget(m_pIcon, 0, Qt::AlignTop);
    QLabel* pQuestion = builder.Label(strQuestion, ids::kQuestion);
    pQuestion->setWordWrap(true);
    pQuestion->setFixedWidth(fHandheld ? kHandheldQuestionWidth : kQuestionWidth);
    pHeader->addWidget(pQuestion, 1);
    body.addLayout(pHeader);
    if (!fHandheld) builder.AddEtchedLine();

    auto* pSides = new QGridLayout;
    pSides->setColumnStretch(1, 1);
    builder.AddRow(*pSides, fHandheld ? QStringLiteral("Remote File:") : QStringLiteral("On FTP Server:"),
                   ids::kServerLabel, *builder.Label(LabelText(strServer), ids::kServerText));
    builder.AddRow(*pSides, fHandheld ? QStringLiteral("Local File:") : QStringLiteral("On Local Computer:"),
                   ids::kLocalLabel, *builder.Label(LabelText(strLocal), ids::kLocalText));
    body.addLayout(pSides);
    const int nNoteWidth = fHandheld ? kHandheldNoteWidth : kQuestionWidth;
    // OK on a folder is no replacement of the folder as a whole; the question's words alone would say it is.
    if (fFolder)
    {
        QLabel* pFolderNote = builder.Label(
            QStringLiteral("OK merges the folders: files of the same name inside are replaced, the others stay."),
            ids::kFolderNote);
        pFolderNote->setWordWrap(true);
        pFolderNote->setFixedWidth(nNoteWidth);
        body.addWidget(pFolderNote);
    }
    if (!strResume.isEmpty())
    {
        QLabel* pResume = builder.Label(strResume, ids::kResumeText);
        pResume->setWordWrap(true);
        pResume->setFixedWidth(nNoteWidth);
        body.addWidget(pResume);
    }
    m_pApplyToAll = builder.CheckBox(QStringLiteral("Apply to all"), ids::kApplyToAll);
    body.addWidget(m_pApplyToAll);
    if (!fHandheld) builder.AddEtchedLine();

    // The handheld's OK is an ordinary button; Enter and the caption's OK confirm there.
    const auto okKind = fHandheld ? CDialogBuilder::EButton::Plain : CDialogBuilder::EButton::Default;
    QPushButton* pOk = builder.Button(nsIds::kOk, QStringLiteral("OK"), okKind);
    QPushButton* pCancel = builder.Button(nsIds::kCancel, QStringLiteral("Cancel"), CDialogBuilder::EButton::Plain);
    QPushButton* pSkip = builder.Button(ids::kSkip, QStringLiteral("Skip"), CDialogBuilder::EButton::Plain);
    QPushButton* pRename = builder.Button(ids::kRename, QStringLiteral("Rename"), CDialogBuilder::EButton::Plain);
    connect(pSkip, &QPushButton::clicked, this, [this] { done(kSkipped); });
    connect(pRename, &QPushButton::clicked, this, [this] { done(kRenamed); });
    QPushButton* pResume = nullptr;
    if (!strResume.isEmpty())
    {
        pResume = builder.Button(ids::kResume, QStringLiteral("Resume"), CDialogBuilder::EButton::Plain);
        connect(pResume, &QPushButton::clicked, this, [this] { done(kResumed); });
    }
    // Five buttons do not fit a phone's width in one row: the handheld puts the ones that end the question
    // without replacing on a second row.
    if (fHandheld)
    {
        if (pResume != nullptr)
            builder.AddButtonRow({pOk, pResume, pCancel});
        else
            builder.AddButtonRow({pOk, pCancel});
        builder.AddButtonRow({pSkip, pRename});
    }
    else if (pResume != nullptr)
    {
        builder.AddButtonRow({pOk, pSkip, pRename, pResume, pCancel});
    }
    else
    {
        builder.AddButtonRow({pOk, pSkip, pRename, pCancel});
    }
}

bool CAskReplaceDlg::ApplyToAll() const
{
    return m_pApplyToAll->isChecked();
}

CAskReplaceDlg::~CAskReplaceDlg()
{
    // The icon goes with the dialog; the control must not keep pointing at it.
    m_pIcon->SetIcon(nullptr);
}

std::wstring ReplaceServerText(std::int64_t nSize, const std::wstring& strTime)
{
    return SideText(nSize, strTime, L" (");
}

std::wstring ReplaceLocalText(std::int64_t nSize, const std::wstring& strTime, bool fDownload)
{
    return SideText(nSize, strTime, fDownload ? L"(" : L" (");
}

std::wstring ReplaceLinkText(const std::wstring& strLinkTarget, const std::wstring& strTime)
{
    return L"Symbolic link to " + strLinkTarget + L"\r\n" + strTime;
}

std::wstring ResumeText(std::int64_t nHave, bool fDownload)
{
    const std::wstring strHave = ByteSizeAndCountText(nHave);
    return fDownload ? strHave + L" of this file arrived in an earlier download. Resume goes on from there."
                     : strHave + L" of this file went to the server in an earlier upload. Resume sends the rest.";
}
