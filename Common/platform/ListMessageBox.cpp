/*
 * Builds the dialog from the top down: a header with the text, plus the standard icon on the
 * desktop; a read-only QTextEdit filled block by block from the entries; then one OK button. Each
 * name is a bold block. Each line said of a named item is a block with a left margin, and ListText
 * reads that margin back to indent its lines. The width and the list's height are fixed for each
 * program kind.
 */
#include "ListMessageBox.h"

#include "ControlIds.h"
#include "DialogBuilder.h"
#include "MessageBridge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace
{

namespace ids = nsIds::ListMessageBox;

// The desktop's list shows a typical path and a server reply on one line each; the handheld's fits a phone 360
// pixels wide, and its lines wrap.
constexpr int kDesktopWidth = 520;
constexpr int kDesktopListHeight = 240;
constexpr int kHandheldWidth = 240;
constexpr int kHandheldListHeight = 180;
// How far what was said of an item stands in from its name.
constexpr int kTextIndent = 16;

} // namespace

CListMessageBox::CListMessageBox(const QString& strText, const std::vector<nsUi::CListEntry>& vEntries,
                                 QMessageBox::Icon icon, QWidget* pOwner, EProgramKind kind)
    : QDialog(pOwner)
{
    const bool fHandheld = kind == EProgramKind::Handheld;
    CDialogBuilder builder(*this, kind, ids::kTemplate, QString::fromLatin1(nsUi::kAppTitle));
    QVBoxLayout& body = builder.Body();
    const int nWidth = fHandheld ? kHandheldWidth : kDesktopWidth;

    auto* pHeader = new QHBoxLayout;
    const QPixmap icon32 = QMessageBox::standardIcon(icon);
    QLabel* pText = builder.Label(strText, ids::kText);
    pText->setWordWrap(true);
    pText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The handheld shows no icon, so its text takes the full width.
    if (!icon32.isNull() && !fHandheld)
    {
        QLabel* pIcon = builder.Label(QString(), ids::kIcon);
        pIcon->setPixmap(icon32);
        pHeader->addWidget(pIcon, 0, Qt::AlignTop);
        pText->setFixedWidth(nWidth - icon32.width() - pHeader->spacing() - 12);
    }
    else
    {
        pText->setFixedWidth(nWidth);
    }
    pHeader->addWidget(pText, 1);
    body.addLayout(pHeader);

    m_pList = new QTextEdit(this);
    CDialogBuilder::SetControlId(*m_pList, ids::kList);
    m_pList->setReadOnly(true);
    m_pList->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_pList->setLineWrapMode(QTextEdit::WidgetWidth);
    m_pList->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_pList->setFixedSize(nWidth, fHandheld ? kHandheldListHeight : kDesktopListHeight);
    QTextCursor cursor(m_pList->document());
    QTextCharFormat nameFormat;
    nameFormat.setFontWeight(QFont::Bold);
    QTextBlockFormat textBlock;
    textBlock.setLeftMargin(kTextIndent);
    // A new document already has one empty block, and the first name or line goes into it, so the
    // list does not start with a blank line.
    bool fFirst = true;
    for (const nsUi::CListEntry& entry : vEntries)
    {
        if (!entry.strName.isEmpty())
        {
            // Each later name starts a new block with default formats, so the indent of the lines
            // above does not carry over to it.
            if (!fFirst) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
            fFirst = false;
            cursor.insertText(entry.strName, nameFormat);
        }
        // Empty lines are dropped. Example: {"a.txt", "550 denied"} followed by {"", "done"} gives
        // a bold a.txt, then 550 denied indented by 16, then done flush left.
        for (const QString& strLine : entry.strText.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        {
            // Lines of an entry without a name are not indented, so they do not read as belonging
            // to the name above them.
            const QTextBlockFormat format = entry.strName.isEmpty() ? QTextBlockFormat() : textBlock;
            if (fFirst)
                cursor.setBlockFormat(format);
            else
                cursor.insertBlock(format, QTextCharFormat());
            fFirst = false;
            cursor.insertText(strLine, QTextCharFormat());
        }
    }
    // Moves back to the start so the list shows its first item, not the place where filling left
    // the cursor.
    m_pList->moveCursor(QTextCursor::Start);
    body.addWidget(m_pList);

    // On the handheld, Enter already confirms through the caption strip, so OK is plain there.
    QPushButton* pOk = builder.Button(nsIds::kOk, QStringLiteral("OK"),
                                      fHandheld ? CDialogBuilder::EButton::Plain : CDialogBuilder::EButton::Default);
    builder.AddButtonRow({pOk});
    pOk->setFocus();
}

QString CListMessageBox::ListText() const
{
    // Blocks that stand in are what was said of the name above them.
    QString strText;
    for (QTextBlock block = m_pList->document()->begin(); block.isValid(); block = block.next())
    {
        if (!strText.isEmpty()) strText += QLatin1Char('\n');
        // Example: the blocks above give a.txt, then four spaces and 550 denied, then done, joined
        // by newlines.
        if (block.blockFormat().leftMargin() > 0) strText += QStringLiteral("    ");
        strText += block.text();
    }
    return strText;
}
