/*
 * A permissions dialog: nine check boxes in owner, group and public groups, plus a digits-only
 * manual value that ends up in m_strPermissions. UpdateData copies values between the boxes and
 * the bool fields, and between the edit and m_strPermissions, in either direction. It pairs boxes
 * and fields by index through Fields() and kBoxes. Each click runs ComputePermissions, which reads
 * the boxes, sums their bits into a three-digit text and writes it into the edit. Typing in the
 * edit changes no box, and accept keeps whatever text the edit holds.
 */
#include "FileAttributes.h"

#include "platform/ControlIds.h"
#include "platform/DialogBuilder.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace
{

namespace ids = nsIds::FileAttributes;

// The boxes in field order. Each group of three bits has a hexadecimal digit of its own, so "%.3X" of the sum
// reads as the octal permission notation.
struct SBox
{
    int nId;
    unsigned nBit;
    const char* pszText;
};

// Index order matters: Fields() and m_vBoxes use this same order, so entry n's bit belongs to
// field n.
constexpr SBox kBoxes[] = {
    {ids::kOwnerRead, 0x400, "Read"}, {ids::kOwnerWrite, 0x200, "Write"}, {ids::kOwnerExecute, 0x100, "Execute"},
    {ids::kGroupRead, 0x40, "Read"},  {ids::kGroupWrite, 0x20, "Write"},  {ids::kGroupExecute, 0x10, "Execute"},
    {ids::kPublicRead, 0x4, "Read"},  {ids::kPublicWrite, 0x2, "Write"},  {ids::kPublicExecute, 0x1, "Execute"},
};
constexpr const char* kGroupTitles[] = {"Owner Permissions", "Group Permissions", "Public Permissions"};
constexpr int kBoxesPerGroup = 3;

constexpr const char* kNote = "Note: This command is server dependant. It is mostly used by UNIX servers.";

} // namespace

CFileAttributes::CFileAttributes(QWidget* pParent, EProgramKind kind) : QDialog(pParent)
{
    // With nine entries, kBoxCount / kBoxesPerGroup gives the three groups that kGroupTitles
    // names.
    static_assert(std::size(kBoxes) == kBoxCount);
    const bool fHandheld = kind == EProgramKind::Handheld;
    CDialogBuilder builder(*this, kind, ids::kTemplate,
                           fHandheld ? QStringLiteral("File Attributes") : QStringLiteral("Change File(s) Attributes"));
    QVBoxLayout& body = builder.Body();

    auto addNote = [&]
    {
        QLabel* pNote = builder.Label(QString::fromLatin1(kNote));
        pNote->setWordWrap(true);
        body.addWidget(pNote);
    };
    // On the handheld the note comes first; on the desktop it goes below the manual value, just
    // before the buttons.
    if (fHandheld) addNote();

    // Side by side on the desktop; on the small screen one above the other, each group's boxes in a row, so that
    // the form fits a phone 360 pixels wide.
    QBoxLayout* pGroups = fHandheld ? static_cast<QBoxLayout*>(new QVBoxLayout) : new QHBoxLayout;
    for (int nGroup = 0; nGroup < kBoxCount / kBoxesPerGroup; ++nGroup)
    {
        auto* pGroup = new QGroupBox(QString::fromLatin1(kGroupTitles[nGroup]), this);
        QBoxLayout* pColumn = fHandheld ? static_cast<QBoxLayout*>(new QHBoxLayout(pGroup)) : new QVBoxLayout(pGroup);
        // Group n takes entries 3n to 3n+2; for example, group 1 takes the group read, write and
        // execute boxes.
        for (int nBox = nGroup * kBoxesPerGroup; nBox < (nGroup + 1) * kBoxesPerGroup; ++nBox)
        {
            QCheckBox* pBox = builder.CheckBox(QString::fromLatin1(kBoxes[nBox].pszText), kBoxes[nBox].nId);
            // The clicked signal fires only for user clicks, so the setChecked calls in
            // UpdateData(false) do not re-enter ComputePermissions.
            connect(pBox, &QCheckBox::clicked, this, &CFileAttributes::ComputePermissions);
            pColumn->addWidget(pBox);
            m_vBoxes[static_cast<std::size_t>(nBox)] = pBox;
        }
        pGroups->addWidget(pGroup);
    }
    body.addLayout(pGroups);

    auto* pManualRow = new QHBoxLayout;
    pManualRow->addWidget(builder.Label(QStringLiteral("Manual value:")));
    m_pManualValue = new QLineEdit(this);
    CDialogBuilder::SetControlId(*m_pManualValue, ids::kManualValue);
    // Digits only, like a number edit; any number of them, because the server decides what it accepts.
    m_pManualValue->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_pManualValue));
    pManualRow->addWidget(m_pManualValue, 1);
    body.addLayout(pManualRow);

    if (fHandheld)
    {
        builder.AddButtonRow(
            {builder.Button(nsIds::kCancel, QStringLiteral("Cancel"), CDialogBuilder::EButton::Plain)});
    }
    else
    {
        addNote();
        builder.AddButtonRow(
            {builder.Button(nsIds::kOk, QStringLiteral("OK"), CDialogBuilder::EButton::Default),
             builder.Button(nsIds::kCancel, QStringLiteral("Cancel"), CDialogBuilder::EButton::Plain)});
    }

    // Whatever the chosen entries carry, the dialog starts from the defaults above.
    UpdateData(false);
    // The boxes start from the fields, so the manual value starts as their sum, whatever
    // m_strPermissions held before.
    ComputePermissions();
}

// Saving here makes the edit's text, whether typed or computed, the final m_strPermissions.
void CFileAttributes::accept()
{
    UpdateData(true);
    QDialog::accept();
}

std::array<bool*, CFileAttributes::kBoxCount> CFileAttributes::Fields()
{
    return {&m_fOwnerRead,    &m_fOwnerWrite, &m_fOwnerExecute, &m_fGroupRead,    &m_fGroupWrite,
            &m_fGroupExecute, &m_fPublicRead, &m_fPublicWrite,  &m_fPublicExecute};
}

// With fSave true it reads the controls into the fields; with false it writes the fields into the
// controls.
void CFileAttributes::UpdateData(bool fSave)
{
    const auto fields = Fields();
    for (std::size_t n = 0; n < fields.size(); ++n)
    {
        if (fSave)
            *fields[n] = m_vBoxes[n]->isChecked();
        else
            m_vBoxes[n]->setChecked(*fields[n]);
    }
    if (fSave)
        m_strPermissions = m_pManualValue->text();
    else
        m_pManualValue->setText(m_strPermissions);
}

void CFileAttributes::ComputePermissions()
{
    // This also reads the manual text, but the computed value below replaces it.
    UpdateData(true);
    unsigned nValue = 0;
    const auto fields = Fields();
    for (std::size_t n = 0; n < fields.size(); ++n)
    {
        if (*fields[n]) nValue |= kBoxes[n].nBit;
    }
    // Owner read and write plus group and public read give 0x400|0x200|0x40|0x4 = 0x644, shown as
    // "644". Nothing ticked gives "000", because the precision pads to three digits.
    m_strPermissions = QString::asprintf("%.3X", nValue);
    UpdateData(false);
}
