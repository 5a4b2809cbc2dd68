/*
 * Builds the About dialog: the program icon top-aligned beside the product text, then OK as the
 * default button with focus. The icon is a member lent to the static control, so the destructor
 * clears it from the control first.
 */
#include "AboutDlg.h"

#include "Artwork.h"
#include "jobs/StaticEx.h"
#include "platform/ControlIds.h"
#include "platform/DialogBuilder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent), m_icon(nsArtwork::ProgramIcon())
{
    CDialogBuilder builder(*this, EProgramKind::Desktop, nsIds::AboutDlg::kTemplate, QString::fromLatin1(kTitle));

    m_pIcon = new CStaticEx(this);
    m_pIcon->SetIcon(&m_icon);
    auto* pRow = new QHBoxLayout;
    pRow->addWidget(m_pIcon, 0, Qt::AlignTop);
    // Two average character widths, so the gap follows the font.
    pRow->addSpacing(fontMetrics().averageCharWidth() * 2);
    pRow->addWidget(builder.Label(QString::fromLatin1(kProductText)), 1, Qt::AlignVCenter);
    builder.Body().addLayout(pRow);

    QPushButton* pOk = builder.Button(nsIds::kOk, QStringLiteral("OK"), CDialogBuilder::EButton::Default);
    builder.AddButtonRow({pOk});
    pOk->setFocus();
}

CAboutDlg::~CAboutDlg()
{
    // The control outlives this object's members by a moment.
    m_pIcon->SetIcon(nullptr);
}
