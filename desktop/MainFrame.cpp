/*
 * Builds the main window around a view: the command actions, the menus and their extra keys, the
 * toolbar, the filter bar below it, and the status bar with its "Ready" timer. Every menu item,
 * button and key ends in the actions object. That object calls back into OnCommand and
 * UpdateCommand, which handle the bars and the last job report here and pass other ids on with the
 * target given to SetView. RestoreLayout and SaveLayout read and write the same named values under
 * kLayoutKey, and both touch the list's settings only when SetView has supplied a list. closeEvent
 * saves the layout before Closing is emitted.
 */
#include "MainFrame.h"

#include "AboutDlg.h"
#include "Artwork.h"
#include "DialogBarEx.h"
#include "ToolBarEx.h"
#include "WindowPlacement.h"
#include "connection/ListCtrlEx.h"
#include "connection/ServerConnection.h"
#include "jobs/UploadDlg.h"
#include "platform/CommandActions.h"
#include "platform/CommandIds.h"
#include "platform/DialogBuilder.h"
#include "platform/FrameCommands.h"
#include "platform/LittleEndian.h"
#include "platform/MenuItem.h"
#include "platform/Registry.h"
#include "platform/StatusPanes.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>

#include <array>
#include <initializer_list>
#include <optional>
#include <string>

namespace
{

namespace ids = nsIds::Desktop;
using EMark = CCommandActions::EMark;

// ---- Menu 128

constexpr int kSeparator = CToolBarEx::kSeparator;
// The menu tables and the toolbar table share kSeparator, so both classes must give a separator
// the same id; otherwise one of them would treat a separator as a command id, and the build stops
// here instead.
static_assert(kSeparator == CMenuItem::kSeparator, "one separator id for the menus and the toolbar");

// Accelerator table 128. Ctrl+D deletes, as the Delete menu item says.
struct CAccelerator
{
    int nId;
    const char* pszKeys;
};

// CreateMenus adds each key to the action of its id, so every id listed here needs a menu action
// first. An id listed twice collects both keys: Copy ends with Ctrl+C and Ctrl+Ins.
constexpr std::array<CAccelerator, 9> kAccelerators = {{
    {nsIds::kEditCopy, "Ctrl+C"},
    {nsIds::kEditCopy, "Ctrl+Ins"},
    {nsIds::kEditPaste, "Ctrl+V"},
    {nsIds::kEditPaste, "Shift+Ins"},
    {nsIds::kEditFind, "Ctrl+F"},
    {ids::kDelete, "Ctrl+D"},
    {ids::kDownloadTo, "Ctrl+S"},
    {ids::kUploadFiles, "Ctrl+U"},
    {ids::kUploadFolder, "Ctrl+Alt+U"},
}};

// ---- Toolbar 128 and the command prompts that label its buttons

constexpr std::array<int, 17> kToolBarButtons = {
    nsIds::kConnect,    nsIds::kDisconnect, kSeparator,          nsIds::kEditCopy, nsIds::kEditPaste, kSeparator,
    ids::kNewDirectory, ids::kRename,       ids::kDelete,        kSeparator,       ids::kProperties,  kSeparator,
    ids::kChmod,        nsIds::kEditFind,   ids::kViewFilterBar, kSeparator,       nsIds::kAppAbout,
};

// Gives the text under each toolbar button. Ids with no case, such as kSeparator, get an empty
// string; SetButtonTexts receives this function itself.
QString CommandPrompt(int nId)
{
    switch (nId)
    {
    case nsIds::kConnect:
        return QStringLiteral("Connect");
    case nsIds::kDisconnect:
        return QStringLiteral("Disconnect");
    case ids::kNewDirectory:
        return QStringLiteral("New");
    case ids::kDelete:
        return QStringLiteral("Delete");
    case ids::kRename:
        return QStringLiteral("Rename");
    case ids::kProperties:
        return QStringLiteral("Properties");
    case ids::kChmod:
        return QStringLiteral("CHMOD");
    case ids::kViewFilterBar:
        return QStringLiteral("Filter");
    case nsIds::kEditCopy:
        return QStringLiteral("Copy");
    case nsIds::kEditFind:
        return QStringLiteral("Find");
    case nsIds::kEditPaste:
        return QStringLiteral("Paste");
    case nsIds::kAppAbout:
        return QStringLiteral("About");
    default:
        return {};
    }
}

// ---- Status bar: pane 0 for messages, panes 1 to 3 as wide as these indicator texts.
const QStringList kIndicators = {QStringLiteral("Directories:          "), QStringLiteral("Files:          "),
                                 QStringLiteral("                   bytes")};

// ---- Layout values
constexpr const wchar_t* kMainValue = L"Main";
constexpr const wchar_t* kToolBarValue = L"ToolBar";
constexpr const wchar_t* kFilterValue = L"Filter";
constexpr const wchar_t* kStatusBarValue = L"StatusBar";
constexpr const wchar_t* kViewValue = L"View";
// Beside the layout values older versions stored too: 1 when the user has sized the Name column, which then keeps the
// width in "Col0" instead of fitting the names of each listing.
constexpr const wchar_t* kNameWidthSetValue = L"NameWidthSet";
// Beside them too: the column the list is sorted by and which way, two little-endian 32-bit numbers (the column,
// -1 for the listing's own order; 1 for descending).
constexpr const wchar_t* kSortValue = L"Sort";

// Builds the value name for a column, e.g. 3 gives "Col3". RestoreLayout and SaveLayout both use
// it, so the names they read and write always match.
std::wstring ColumnValue(int nCol)
{
    return L"Col" + std::to_wstring(nCol);
}

// A stored number, read as far as the value goes; none for a missing or empty value, whatever its type.
std::optional<std::uint32_t> QueryNumber(const wchar_t* pszName)
{
    const std::optional<CRegValue> value = CRegistry::QueryValue(CMainFrame::kLayoutKey, pszName);
    // An empty value counts as missing, so its bar or column keeps its current state instead of
    // being set to 0.
    if (!value || value->vData.empty()) return std::nullopt;
    return ReadLe32Partial(value->vData);
}

// Stores the number as four bytes, lowest first, so 120 becomes 120, 0, 0, 0. The bar flags are
// written with SetDword instead; QueryNumber reads both kinds because it ignores the value's type.
void SetBinaryNumber(const std::wstring& strName, std::uint32_t nValue)
{
    std::array<std::uint8_t, 4> bytes{};
    WriteLe32(bytes, 0, nValue);
    CRegistry::SetValue(CMainFrame::kLayoutKey, strName, REG_BINARY, bytes);
}

} // namespace

CMainFrame::CMainFrame(QWidget* pParent) : QMainWindow(pParent)
{
    // The plain title until SetDocumentTitle adds a document name in front of it.
    setWindowTitle(QString::fromLatin1(kAppTitle));
    setWindowIcon(nsArtwork::ProgramIcon());
    // The bars are shown and hidden by the View menu only, so that its marks always tell the truth.
    setContextMenuPolicy(Qt::NoContextMenu);

    // The bars first: the actions ask for their states as soon as they are made.
    m_pActions = new CCommandActions(*this, this);
    m_pToolBar = new CToolBarEx(QStringLiteral("Toolbar"), this);
    m_pFilterBar = new CDialogBarEx(this);
    CreateMenus();

    // SetControlId gives the toolbar, the status bar and the menu bar their ids from the ids
    // table.
    CDialogBuilder::SetControlId(*m_pToolBar, ids::kToolBar);
    m_pToolBar->LoadButtons(*m_pActions, kToolBarButtons);
    m_pToolBar->SetButtonTexts(CommandPrompt);
    m_pToolBar->SetImages(nsArtwork::ToolBarStrip(), nsArtwork::ToolBarStrip2x());
    // Menus show texts and marks only: a picture would take the place of the filter bar's check mark.
    for (QAction* pAction : m_pToolBar->actions())
        pAction->setIconVisibleInMenu(false);
    addToolBar(Qt::TopToolBarArea, m_pToolBar);

    // The break puts the filter bar on a row of its own, below the toolbar.
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, m_pFilterBar);
    // The filter bar's commands go through the same dispatch as menus and buttons, so the target
    // still decides each one.
    connect(m_pFilterBar, &CDialogBarEx::Command, this, [this](int nId) { m_pActions->OnCommand(nId); });

    QStatusBar* pStatusBar = statusBar();
    CDialogBuilder::SetControlId(*pStatusBar, ids::kStatusBar);
    m_pStatusPanes = new CStatusBarPanes(*pStatusBar, kIndicators);
    m_pStatusPanes->SetPaneText(0, QString::fromLatin1(kReadyText));
    // Only pane 0 gets text at start; panes 1 up to kPaneCount - 1 start empty.
    for (int nPane = 1; nPane < CStatusBarPanes::kPaneCount; ++nPane)
        m_pStatusPanes->SetPaneText(nPane, QString());

    // Whatever the message pane shows (mostly the last server reply) gives way to "Ready" on every tick.
    connect(&m_timerReady, &QTimer::timeout, this,
            [this] { m_pStatusPanes->SetPaneText(0, QString::fromLatin1(kReadyText)); });
    // The interval comes from ids::kReadyMs; SetReadyInterval restarts the timer with another one.
    m_timerReady.start(std::chrono::milliseconds(ids::kReadyMs));

    // Asks every action for its state once the bars exist. Before SetView there is no target, so
    // the target's commands show greyed.
    m_pActions->UpdateAll();
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::CreateMenus()
{
    QMenuBar* pBar = menuBar();
    // The menus are made before the toolbar loads its buttons, and AddMenu creates each item's
    // action through the actions object.
    CDialogBuilder::SetControlId(*pBar, ids::kMainResource);
    CCommandActions& actions = *m_pActions;

    // The text after a tab only shows the key in the menu; the binding itself comes from the
    // kAccelerators loop at the end.
    AddMenu(actions, pBar->addMenu(QStringLiteral("&File")),
            {{nsIds::kConnect, "Connect...", EMark::None},
             {nsIds::kConnectAddress, "Connect to &Address...", EMark::None},
             {nsIds::kDisconnect, "Disconnect", EMark::None},
             {kSeparator, nullptr, EMark::None},
             {ids::kNewDirectory, "New Directory...", EMark::None},
             {ids::kRename, "Rename", EMark::None},
             {ids::kDelete, "&Delete\tCtrl+D", EMark::None},
             {kSeparator, nullptr, EMark::None},
             {ids::kProperties, "Properties", EMark::None},
             {kSeparator, nullptr, EMark::None},
             {nsIds::kAppExit, "E&xit", EMark::None}});
    AddMenu(actions, pBar->addMenu(QStringLiteral("&Edit")),
            {{nsIds::kEditCopy, "&Copy\tCtrl+C", EMark::None},
             {nsIds::kEditPaste, "&Paste\tCtrl+V", EMark::None},
             {kSeparator, nullptr, EMark::None},
             {ids::kDownloadTo, "Download &To...\tCtrl+S", EMark::None},
             {ids::kUploadFiles, "&Upload Files...\tCtrl+U", EMark::None},
             {ids::kUploadFolder, "Upload F&older...\tCtrl+Alt+U", EMark::None},
             {kSeparator, nullptr, EMark::None},
             {nsIds::kEditFind, "Find...\t Ctrl+F", EMark::None}});
    // The View menu is kept so that the bars' submenu and the list's own commands can be added
    // under it.
    QMenu* pView = AddMenu(actions, pBar->addMenu(QStringLiteral("&View")),
                           {{ids::kViewIcons, "&Icons", EMark::Radio},
                            {nsIds::kViewList, "&List", EMark::Radio},
                            {nsIds::kViewDetails, "&Details", EMark::Radio},
                            {kSeparator, nullptr, EMark::None}});
    AddMenu(actions, pView->addMenu(QStringLiteral("&Tollbars")),
            {{ids::kViewToolBar, "&Toolbar", EMark::Check},
             {ids::kViewFilterBar, "&Filter", EMark::Check},
             {ids::kViewStatusBar, "&Status Bar", EMark::Check}});
    // The list's own keys, found here too. The list handles the keys itself (Backspace must stay the filter
    // edit's), so the menu only shows them.
    pView->addSeparator();
    pView->addAction(actions.Add(ids::kRefresh, QStringLiteral("&Refresh\tF5")));
    pView->addAction(actions.Add(ids::kGoButton, QStringLiteral("&Enter Path...\tF9")));
    pView->addAction(actions.Add(ids::kUpButton, QStringLiteral("&Up One Level\tBackspace")));
    pView->addSeparator();
    // UpdateCommand enables this item only when an upload dialog has a last report to show.
    pView->addAction(actions.Add(ids::kLastJobReport, QStringLiteral("Last &Job's Report")));
    AddMenu(actions, pBar->addMenu(QStringLiteral("Tools")), {{ids::kChmod, "CHMOD...", EMark::None}});
    AddMenu(actions, pBar->addMenu(QStringLiteral("&Help")),
            {{ids::kWebSite, "Visit Ravelin WebSite", EMark::None},
             {kSeparator, nullptr, EMark::None},
             {nsIds::kAppAbout, "&About Ravelin FTP Client...", EMark::None}});

    // Appends to the keys the action already has instead of replacing them, so an id listed twice
    // keeps both keys.
    for (const CAccelerator& accelerator : kAccelerators)
    {
        // The result is used without a check, so each id in kAccelerators must have been given an
        // action above.
        QAction* pAction = actions.Action(accelerator.nId);
        QList<QKeySequence> keys = pAction->shortcuts();
        keys.append(QKeySequence(QString::fromLatin1(accelerator.pszKeys)));
        pAction->setShortcuts(keys);
    }
}

void CMainFrame::SetView(QWidget* pView, ICommandTarget* pTarget, CListCtrlEx* pList)
{
    // A null view keeps the current central widget. Any non-null one replaces the old widget,
    // which QMainWindow then deletes.
    if (pView != nullptr) setCentralWidget(pView);
    // The target and the list are replaced even when null, so a call with nulls detaches them; the
    // QPointer turns null by itself if the list is deleted.
    m_pTarget = pTarget;
    m_pList = pList;
    if (pList != nullptr)
    {
        // The list's context menu then runs its commands through the frame's actions and gets the
        // same enabling.
        pList->SetCommandTarget(m_pActions);
        pList->setFocus();
    }
    // The target has changed, so every action's enabled and checked state is asked for again.
    m_pActions->UpdateAll();
}

void CMainFrame::AttachFilterControls(CServerConnection& connection) const
{
    connection.SetFilterControls(m_pFilterBar->FilterEdit(), m_pFilterBar->KindCombo(), m_pFilterBar->TypeCombo());
}

void CMainFrame::SetDocumentTitle(const QString& strTitle)
{
    // E.g. "host" gives "host - " followed by kAppTitle.
    setWindowTitle(QStringLiteral("%1 - %2").arg(strTitle, QString::fromLatin1(kAppTitle)));
}

void CMainFrame::SetReadyInterval(std::chrono::milliseconds interval)
{
    m_timerReady.start(interval);
}

// ---- Commands

bool CMainFrame::OnCommand(int nId)
{
    switch (nId)
    {
    case ids::kViewToolBar:
        // isHidden is true while the bar is hidden, so passing it to setVisible flips the bar
        // either way.
        m_pToolBar->setVisible(m_pToolBar->isHidden());
        return true;
    case ids::kViewStatusBar:
        statusBar()->setVisible(statusBar()->isHidden());
        return true;
    case ids::kViewFilterBar:
    // kFilterHide toggles the filter bar too, the same as the View menu item.
    case ids::kFilterHide:
        ToggleFilterBar();
        return true;
    case ids::kLastJobReport:
        CUploadDlg::ShowLastReport();
        return true;
    default:
        // Any other id, Exit and About included, goes to CFrameCommands together with the target,
        // and its result tells the caller whether the id was handled.
        return CFrameCommands::OnCommand<CAboutDlg>(*this, m_pTarget, nId);
    }
}

void CMainFrame::UpdateCommand(int nId, CCommandState& state)
{
    switch (nId)
    {
    case ids::kViewToolBar:
        // Each check mark reads the same isHidden that OnCommand flips, so a mark and its bar
        // cannot disagree.
        state.fChecked = !m_pToolBar->isHidden();
        break;
    case ids::kViewStatusBar:
        state.fChecked = !statusBar()->isHidden();
        break;
    case ids::kViewFilterBar:
        state.fChecked = !m_pFilterBar->isHidden();
        break;
    case ids::kLastJobReport:
        state.fEnabled = CUploadDlg::HasLastReport();
        break;
    case ids::kFilterHide:
        // Left as the caller passed it, so the default branch never sends kFilterHide to the
        // target.
        break;
    default:
        CFrameCommands::UpdateCommand(m_pTarget, nId, state);
        break;
    }
}

void CMainFrame::ToggleFilterBar()
{
    if (m_pFilterBar->isHidden())
    {
        m_pFilterBar->show();
        // Shown to be typed into.
        m_pFilterBar->FilterEdit()->setFocus();
        return;
    }
    // The focus would otherwise wander to whatever comes next; the list is where the user works.
    const bool fHadFocus = m_pFilterBar->isAncestorOf(QApplication::focusWidget());
    m_pFilterBar->hide();
    // With no list the central widget gets the focus; if neither exists, the focus is left where
    // it went.
    QWidget* pWork = m_pList != nullptr ? m_pList.data() : centralWidget();
    if (fHadFocus && pWork != nullptr) pWork->setFocus();
}

// ---- Layout

void CMainFrame::RestoreLayout()
{
    // If the key cannot be created, nothing is restored and the window keeps the geometry it has.
    if (!CRegistry::CreateKey(kLayoutKey)) return;

    const std::optional<CRegValue> main = CRegistry::QueryValue(kLayoutKey, kMainValue);
    const std::optional<CWindowPlacement> placement =
        main ? CWindowPlacement::FromBytes(main->vData) : std::optional<CWindowPlacement>();
    if (placement)
    {
        placement->ApplyNormal(*this);
    }
    else
    {
        // Clears any maximized or minimized state first, so the default geometry applies to a
        // normal window.
        setWindowState(Qt::WindowNoState);
        setGeometry(DefaultGeometry());
    }

    const std::array<std::pair<const wchar_t*, QWidget*>, 3> bars = {
        {{kToolBarValue, m_pToolBar}, {kFilterValue, m_pFilterBar}, {kStatusBarValue, statusBar()}}};
    for (const auto& [pszName, pBar] : bars)
    {
        // Any nonzero number shows the bar; a missing value leaves the bar as it is.
        if (const std::optional<std::uint32_t> nVisible = QueryNumber(pszName)) pBar->setVisible(*nVisible != 0);
    }

    if (m_pList != nullptr)
    {
        if (const std::optional<std::uint32_t> nMode = QueryNumber(kViewValue))
            m_pList->SetViewMode(static_cast<int>(*nMode & 3));
        // Always reads kLayoutColumns values, Col0 to Col4, whatever number SaveLayout wrote.
        for (int nCol = 0; nCol < kLayoutColumns; ++nCol)
        {
            if (const std::optional<std::uint32_t> nWidth = QueryNumber(ColumnValue(nCol).c_str()))
                m_pList->SetColumnWidth(nCol, static_cast<int>(*nWidth & 0xFFFF));
        }
        if (const std::optional<std::uint32_t> nSet = QueryNumber(kNameWidthSetValue))
            m_pList->SetFitColumnSizedByUser(*nSet != 0);
        const std::optional<CRegValue> sort = CRegistry::QueryValue(kLayoutKey, kSortValue);
        // Any other size, shorter or longer, leaves the list's sort as it is.
        if (sort && sort->vData.size() == 8)
        {
            // Read as signed, so the stored 0xFFFFFFFF becomes -1, the listing's own order.
            const auto nCol = static_cast<std::int32_t>(ReadLe32Partial(sort->vData, 0));
            // A column that the current list does not have is skipped instead of being passed to
            // SortBy.
            if (nCol >= -1 && nCol < m_pList->GetColumnCount())
                m_pList->SortBy(nCol, ReadLe32Partial(sort->vData, 4) != 0);
        }
    }
    // The bars' visibility may have changed, so the View menu's check marks are refreshed.
    m_pActions->UpdateAll();
}

QRect CMainFrame::DefaultGeometry() const
{
    const QScreen* pScreen = QGuiApplication::primaryScreen();
    // Without a primary screen, an 800 by 600 area at the origin is used.
    const QRect rcAvailable = pScreen != nullptr ? pScreen->availableGeometry() : QRect(0, 0, 800, 600);
    // The toolbar spans the window.
    return DefaultGeometryOn(rcAvailable, m_pToolBar->EvenRowWidth());
}

// For an area of 1920 by 1040 and a toolbar 900 wide: width = min(max(1280, 900), 1904) = 1280,
// and height = min(693, 992) = 693.
QRect CMainFrame::DefaultGeometryOn(const QRect& rcAvailable, int nToolBarWidth)
{
    // The window manager's title bar and borders lie outside the client area.
    constexpr int kFrameWidth = 16;
    constexpr int kFrameHeight = 48;
    const int nWidth =
        std::min(std::max(rcAvailable.width() * 2 / 3, nToolBarWidth), rcAvailable.width() - kFrameWidth);
    const int nHeight = std::min(rcAvailable.height() * 2 / 3, rcAvailable.height() - kFrameHeight);
    // On a very small area the frame allowance makes the size zero or negative, e.g. a width of 10
    // gives min(900, -6) = -6, so both sides are raised to at least 1.
    QRect rc(0, 0, std::max(nWidth, 1), std::max(nHeight, 1));
    // Centred on the available area, which need not start at the origin.
    rc.moveCenter(rcAvailable.center());
    return rc;
}

void CMainFrame::SaveLayout() const
{
    if (!CRegistry::CreateKey(kLayoutKey)) return;

    const std::array<std::uint8_t, CWindowPlacement::kSize> placement = CWindowPlacement::Of(*this).ToBytes();
    CRegistry::SetValue(kLayoutKey, kMainValue, REG_BINARY, placement);

    // The bar flags are written as DWORDs with 1 for shown; RestoreLayout treats any nonzero value
    // as shown.
    CRegistry::SetDword(kLayoutKey, kToolBarValue, m_pToolBar->isHidden() ? 0 : 1);
    CRegistry::SetDword(kLayoutKey, kFilterValue, m_pFilterBar->isHidden() ? 0 : 1);
    CRegistry::SetDword(kLayoutKey, kStatusBarValue, statusBar()->isHidden() ? 0 : 1);

    if (m_pList != nullptr)
    {
        SetBinaryNumber(kViewValue, static_cast<std::uint32_t>(m_pList->GetViewMode()));
        // Writes one value per column the list reports, while RestoreLayout reads only Col0 to
        // Col4.
        for (int nCol = 0; nCol < m_pList->GetLayoutColumnCount(); ++nCol)
            SetBinaryNumber(ColumnValue(nCol), static_cast<std::uint32_t>(m_pList->GetColumnWidth(nCol)));
        CRegistry::SetDword(kLayoutKey, kNameWidthSetValue, m_pList->IsFitColumnSizedByUser() ? 1 : 0);
        std::array<std::uint8_t, 8> sort{};
        // The cast turns -1, the listing's own order, into 0xFFFFFFFF, which RestoreLayout reads
        // back as -1.
        WriteLe32(sort, 0, static_cast<std::uint32_t>(m_pList->GetSortColumn()));
        WriteLe32(sort, 4, m_pList->IsSortDescending() ? 1 : 0);
        CRegistry::SetValue(kLayoutKey, kSortValue, REG_BINARY, sort);
    }
}

void CMainFrame::closeEvent(QCloseEvent* pEvent)
{
    // The layout is saved before Closing is emitted, while the list and the bars still exist.
    SaveLayout();
    emit Closing();
    QMainWindow::closeEvent(pEvent);
}
