#include "AboutDlg.h"

#include "Artwork.h"
#include "jobs/StaticEx.h"
#include "platform/ControlIds.h"
#include "platform/DialogBuilder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent), m_icon(nsArtwork::ProgramIcon())
{
    CDialogBuilder builder(*this, EProgramKind::Handheld, nsIds::AboutDlg::kTemplate, QString::fromLatin1(kTitle));
    // Not the templates' fixed size: the box follows the screen it is on.
    builder.Body().setSizeConstraint(QLayout::SetDefaultConstraint);

    m_pIcon = new CStaticEx(this);
    m_pIcon->SetIcon(&m_icon);

    auto* pTexts = new QVBoxLayout;
    for (const char* pszText : {kProductText, kCopyrightText})
    {
        QLabel* pLabel = builder.Label(QString::fromUtf8(pszText));
        pLabel->setWordWrap(true);
        pTexts->addWidget(pLabel);
    }
    pTexts->addStretch(1);

    auto* pRow = new QHBoxLayout;
    pRow->addWidget(m_pIcon, 0, Qt::AlignTop);
    pRow->addSpacing(fontMetrics().averageCharWidth() * 2);
    pRow->addLayout(pTexts, 1);
    builder.Body().addLayout(pRow, 1);
}

CAboutDlg::~CAboutDlg()
{
    // The control outlives this object's members by a moment.
    m_pIcon->SetIcon(nullptr);
}
