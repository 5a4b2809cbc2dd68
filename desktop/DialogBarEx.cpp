#include "DialogBarEx.h"

#include "platform/CommandIds.h"
#include "platform/DialogBuilder.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace
{

namespace ids = nsIds::Desktop;

// The least room for a name pattern, in average characters of the bar's font; the edit asks for more when the
// window has it.
constexpr int kFilterEditMinimumChars = 12;
// The space between "Hide" and the bar's right edge.
constexpr int kHideRightMargin = 2;

} // namespace

CDialogBarEx::CDialogBarEx(QWidget* pParent) : QToolBar(QStringLiteral("Filter"), pParent)
{
    CDialogBuilder::SetControlId(*this, ids::kFilterBar);
    setMovable(false);
    setFloatable(false);

    // One form that takes the bar's whole width, so that "Hide" stays at its right edge however wide it is.
    auto* pForm = new QWidget(this);
    pForm->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* pRow = new QHBoxLayout(pForm);
    pRow->setContentsMargins(0, 0, kHideRightMargin, 0);

    auto* pLabel = new QLabel(QStringLiteral("Filter:"), pForm);
    m_pFilterEdit = new QLineEdit(pForm);
    CDialogBuilder::SetControlId(*m_pFilterEdit, ids::kFilterEdit);
    m_pFilterEdit->setMinimumWidth(m_pFilterEdit->fontMetrics().averageCharWidth() * kFilterEditMinimumChars);
    m_pFilterEdit->setClearButtonEnabled(true);
    pLabel->setBuddy(m_pFilterEdit);

    m_pKindCombo = new QComboBox(pForm);
    CDialogBuilder::SetControlId(*m_pKindCombo, ids::kKindCombo);
    m_pKindCombo->addItems({QStringLiteral("Show Files and Directories"), QStringLiteral("Show Only Files"),
                            QStringLiteral("Show Only Directories")});
    m_pKindCombo->setCurrentIndex(0);

    m_pTypeCombo = new QComboBox(pForm);
    CDialogBuilder::SetControlId(*m_pTypeCombo, ids::kTypeCombo);
    m_pTypeCombo->addItem(QStringLiteral("Show All Types"));
    m_pTypeCombo->setCurrentIndex(0);
    // The listing adds the extensions it meets; the combo grows to the longest.
    m_pTypeCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    // Never seen: its id is the command the filters send.
    auto* pRefresh = new QPushButton(QStringLiteral("Refresh"), pForm);
    CDialogBuilder::SetControlId(*pRefresh, ids::kFilterRefresh);
    pRefresh->hide();

    m_pHide = new QPushButton(QStringLiteral("Hide"), pForm);
    CDialogBuilder::SetControlId(*m_pHide, ids::kFilterHide);
    m_pHide->setAutoDefault(false);

    pRow->addWidget(pLabel);
    pRow->addWidget(m_pFilterEdit);
    pRow->addWidget(m_pKindCombo);
    pRow->addWidget(m_pTypeCombo);
    pRow->addStretch(1);
    pRow->addWidget(pRefresh);
    pRow->addWidget(m_pHide);
    addWidget(pForm);

    // Every change shows the list again at once. The combos report the user's choices only (activated): the
    // program's own changes to them, such as the listing adding types, must not start another showing.
    auto refresh = [this] { emit Command(ids::kFilterRefresh); };
    connect(m_pFilterEdit, &QLineEdit::textChanged, this, refresh);
    connect(m_pKindCombo, &QComboBox::activated, this, refresh);
    connect(m_pTypeCombo, &QComboBox::activated, this, refresh);
    connect(pRefresh, &QPushButton::clicked, this, refresh);
    connect(m_pHide, &QPushButton::clicked, this, [this] { emit Command(ids::kFilterHide); });
}
