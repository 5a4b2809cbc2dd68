#include "MainFrame.h"

#include "AboutDlg.h"
#include "Artwork.h"
#include "connection/ListCtrlEx.h"
#include "platform/CommandActions.h"
#include "platform/CommandIds.h"
#include "platform/DialogBuilder.h"
#include "platform/FrameCommands.h"
#include "platform/MenuItem.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <initializer_list>

namespace
{

namespace ids = nsIds::Handheld;
using EMark = CCommandActions::EMark;
using nsArtwork::EPicture;

constexpr int kSeparator = CMenuItem::kSeparator;

// Toolbar 128 and the pictures of its buttons.
struct CButton
{
    int nId; // kSeparator: a separator
    EPicture picture;
};

constexpr CButton kToolBarButtons[] = {
    {nsIds::kConnect, EPicture::Connect},
    {nsIds::kDisconnect, EPicture::Disconnect},
    {kSeparator, EPicture::Connect},
    {nsIds::kEditCopy, EPicture::Copy},
    {nsIds::kEditPaste, EPicture::Paste},
    {kSeparator, EPicture::Connect},
    {ids::kNewDirectory, EPicture::NewFolder},
    {ids::kRenameOrMove, EPicture::Rename},
    {ids::kDelete, EPicture::Delete},
    {kSeparator, EPicture::Connect},
    {ids::kChmod, EPicture::Chmod},
    {kSeparator, EPicture::Connect},
    {ids::kProperties, EPicture::Properties},
    {kSeparator, EPicture::Connect},
    {nsIds::kAppAbout, EPicture::About},
};

// The picture of the new-document button, which has no text: the desktop's own "new document" icon.
QIcon NewDocumentIcon(const QStyle& style)
{
    return QIcon::fromTheme(QStringLiteral("document-new"), style.standardIcon(QStyle::SP_FileIcon));
}

} // namespace

CMainFrame::CMainFrame(QWidget* pParent) : QMainWindow(pParent)
{
    setWindowTitle(QString::fromLatin1(kAppTitle));
    setWindowIcon(nsArtwork::ProgramIcon());
    // The bar is not to be hidden: it holds the way to every command.
    setContextMenuPolicy(Qt::NoContextMenu);

    m_pActions = new CCommandActions(*this, this);
    CreateMenu();
    CreateCommandBar();
    m_pActions->UpdateAll();
}

CMainFrame::~CMainFrame()
{
    // The view goes while the frame is whole: closing the window moves the focus, and the view would then ask
    // the frame's actions, through the frame, about commands.
    delete takeCentralWidget();
}

void CMainFrame::CreateMenu()
{
    CCommandActions& actions = *m_pActions;
    m_pMenu = new QMenu(QStringLiteral("Menu"), this);
    CDialogBuilder::SetControlId(*m_pMenu, ids::kMainResource);
    actions.WatchMenu(*m_pMenu);
    const auto addMenu = [&](const char* pszTitle, std::initializer_list<CMenuItem> items)
    { AddMenu(actions, m_pMenu->addMenu(QString::fromLatin1(pszTitle)), items); };
    addMenu("File", {{ids::kOpen, "Open", EMark::None},
                     {ids::kUp, "Up One Level", EMark::None},
                     {ids::kRefresh, "Refresh", EMark::None},
                     {kSeparator, nullptr, EMark::None},
                     {nsIds::kConnect, "Connect...", EMark::None},
                     {nsIds::kConnectAddress, "Connect to Address...", EMark::None},
                     {nsIds::kDisconnect, "Disconnect", EMark::None},
                     {kSeparator, nullptr, EMark::None},
                     {ids::kNewDirectory, "New Directory...", EMark::None},
                     {ids::kRenameOrMove, "Rename or Move", EMark::None},
                     {ids::kDelete, "Delete", EMark::None},
                     {kSeparator, nullptr, EMark::None},
                     {ids::kProperties, "Properties", EMark::None},
                     {kSeparator, nullptr, EMark::None},
                     {nsIds::kAppExit, "Exit", EMark::None}});
    addMenu("Edit", {{nsIds::kEditCopy, "Copy", EMark::None},
                     {nsIds::kEditPaste, "Paste", EMark::None},
                     {kSeparator, nullptr, EMark::None},
                     {nsIds::kEditFind, "Find...", EMark::None}});
    addMenu("View", {{ids::kViewIcons, "Icons", EMark::Radio},
                     {nsIds::kViewList, "List", EMark::Radio},
                     {nsIds::kViewDetails, "Details", EMark::Radio}});
    addMenu("Tools", {{ids::kChmod, "CHMOD...", EMark::None}});
    addMenu("Help", {{ids::kWebSite, "Visit Ravelin WebSite", EMark::None},
                     {kSeparator, nullptr, EMark::None},
                     {nsIds::kAppAbout, "About Ravelin FTP Client...", EMark::None}});

    // Accelerators 128. Ctrl+X and Ctrl+Z have no command here and are left to the focused control.
    actions.Action(nsIds::kEditCopy)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    actions.Action(nsIds::kEditPaste)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
}

void CMainFrame::CreateCommandBar()
{
    CCommandActions& actions = *m_pActions;
    // Held by a plain widget in the menu bar's place rather than in the window's tool bar area: a tool bar there
    // would show the buttons that do not fit by growing over the view, where a finger cannot tell it to go away;
    // here they are offered in a drop-down menu.
    auto* pHolder = new QWidget(this);
    auto* pHolderLayout = new QHBoxLayout(pHolder);
    pHolderLayout->setContentsMargins(0, 0, 0, 0);
    m_pCommandBar = new QToolBar(QStringLiteral("Command bar"), pHolder);
    pHolderLayout->addWidget(m_pCommandBar);
    CDialogBuilder::SetControlId(*m_pCommandBar, ids::kCommandBar);
    m_pCommandBar->setMovable(false);
    m_pCommandBar->setFloatable(false);
    m_pCommandBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_pCommandBar->setIconSize(QSize(24, 24));

    // The unlabelled first button: a new document.
    QAction* pNew = actions.Add(ids::kFileNew, QStringLiteral("New"), {QKeySequence(Qt::CTRL | Qt::Key_N)});
    pNew->setIcon(NewDocumentIcon(*style()));
    m_pCommandBar->addAction(pNew);

    m_pMenuButton = new QToolButton(m_pCommandBar);
    CDialogBuilder::SetControlId(*m_pMenuButton, ids::kMenuButton);
    m_pMenuButton->setText(QStringLiteral("Menu"));
    m_pMenuButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_pMenuButton->setPopupMode(QToolButton::InstantPopup);
    m_pMenuButton->setMenu(m_pMenu);
    m_pCommandBar->addWidget(m_pMenuButton);

    // Up and Refresh next, where even the narrowest screen shows them: a finger has no Backspace or F5.
    const auto addStandard = [&](int nId, QStyle::StandardPixmap pixmap, const char* pszTheme)
    {
        QAction* pAction = actions.Action(nId);
        pAction->setIcon(QIcon::fromTheme(QString::fromLatin1(pszTheme), style()->standardIcon(pixmap)));
        pAction->setIconVisibleInMenu(false);
        m_pCommandBar->addAction(pAction);
    };
    addStandard(ids::kUp, QStyle::SP_FileDialogToParent, "go-up");
    addStandard(ids::kRefresh, QStyle::SP_BrowserReload, "view-refresh");
    m_pCommandBar->addSeparator();

    for (const CButton& button : kToolBarButtons)
    {
        if (button.nId == kSeparator)
        {
            m_pCommandBar->addSeparator();
            continue;
        }
        QAction* pAction = actions.Action(button.nId);
        pAction->setIcon(nsArtwork::Picture(button.picture));
        // The menus show texts and marks only.
        pAction->setIconVisibleInMenu(false);
        m_pCommandBar->addAction(pAction);
    }
    setMenuWidget(pHolder);
}

void CMainFrame::SetView(QWidget* pView, ICommandTarget* pTarget, std::initializer_list<CListCtrlEx*> lists)
{
    if (pView != nullptr) setCentralWidget(pView);
    m_pTarget = pTarget;
    for (CListCtrlEx* pList : lists)
        pList->SetCommandTarget(m_pActions);
    m_pActions->UpdateAll();
}

void CMainFrame::ShowAtStart()
{
    QSize size = kDefaultSize;
    if (const QScreen* pScreen = screen())
        size = size.boundedTo(pScreen->availableGeometry().size() - (frameGeometry().size() - geometry().size()));
    resize(size);
    show();
}

void CMainFrame::SetDocumentTitle(const QString& strTitle)
{
    setWindowTitle(QStringLiteral("%1 - %2").arg(strTitle, QString::fromLatin1(kAppTitle)));
}

// ---- Commands

bool CMainFrame::OnCommand(int nId)
{
    switch (nId)
    {
    case ids::kFileNew:
        emit NewDocument();
        return true;
    default:
        return CFrameCommands::OnCommand<CAboutDlg>(*this, m_pTarget, nId);
    }
}

void CMainFrame::UpdateCommand(int nId, CCommandState& state)
{
    switch (nId)
    {
    case ids::kFileNew:
        break;
    default:
        CFrameCommands::UpdateCommand(m_pTarget, nId, state);
        break;
    }
}

void CMainFrame::closeEvent(QCloseEvent* pEvent)
{
    emit Closing();
    QMainWindow::closeEvent(pEvent);
}
