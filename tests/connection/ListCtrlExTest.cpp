/*
 * Exercises CListCtrlEx, the file list used by both a desktop program and a handheld program. It
 * covers context menus and their commands, view modes, rows, columns and states, rows filled
 * lazily from a source, the auto-fitting name column, FindItem, keyboard handling and double
 * clicks. The menu tests work in three steps: the fixture builds lists inside one form, each with
 * five rows, and attaches a CCommandLog as their command target. A CMenuChooser then polls for the
 * pop-up a synthetic context-menu event opens and picks an item the way a keyboard user would.
 * Finally Describe flattens the menu into a string that is compared with an expected one.
 */
#include "connection/ListCtrlEx.h"

#include "helpers/EventLoopWait.h"
#include "platform/CommandIds.h"
#include "platform/ImageList.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStyleHints>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

// Receives the commands the list sends, as a view would.
class CCommandLog : public ICommandTarget
{
public:
    // Records every id in arrival order and reports each as handled; the menu test expects at most
    // one id per case.
    bool OnCommand(int nId) override
    {
        m_vIds.push_back(nId);
        return true;
    }
    // Leaves the passed state untouched, so whatever grey states the menus show come from the list
    // itself.
    void UpdateCommand(int, CCommandState&) override {}

    // Cleared by the menu test before each case, so it holds only the command that one choice
    // produced.
    std::vector<int> m_vIds;
};

// "Copy,~Paste,-,View[Icons,List]": items in order, "~" before a greyed one, "-" for a separator.
QString Describe(const QMenu& menu)
{
    // Recurses into sub-menus. For example, a menu with enabled Copy, greyed Paste, a separator
    // and a View sub-menu becomes "Copy,~Paste,-,View[Icons,List]".
    QStringList parts;
    for (const QAction* pAction : menu.actions())
    {
        if (pAction->isSeparator())
            parts << QStringLiteral("-");
        else if (pAction->menu() != nullptr)
            parts << pAction->text() + QLatin1Char('[') + Describe(*pAction->menu()) + QLatin1Char(']');
        else
            parts << (pAction->isEnabled() ? QString() : QStringLiteral("~")) + pAction->text();
    }
    // An empty menu yields an empty string, which is also what Seen() returns when no menu opened.
    return parts.join(QLatin1Char(','));
}

// Searches only the given menu's own level and returns null when the id is absent; callers look
// into sub-menus themselves.
QAction* FindItem(const QMenu& menu, int nItem)
{
    for (QAction* pAction : menu.actions())
    {
        // Sub-menu entries and separators are skipped, so only a plain action whose data equals
        // the id can match.
        if (pAction->menu() == nullptr && !pAction->isSeparator() && pAction->data().toInt() == nItem) return pAction;
    }
    return nullptr;
}

// Sends only a press, with no release, and delivers it synchronously to the widget.
void SendKey(QWidget& widget, int nKey)
{
    QKeyEvent press(QEvent::KeyPress, nKey, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
}

// Closes the innermost pop-up first. The bound of ten keeps the loop finite even if a pop-up stays
// open.
void CloseAllPopups()
{
    for (int n = 0; n < 10 && QApplication::activePopupWidget() != nullptr; ++n)
        QApplication::activePopupWidget()->close();
}

// Watches for the next pop-up menu while it lives: describes the menu, then chooses the item with the given id
// the way a user with a keyboard would (opening the "View" sub-menu when the item is there); 0 closes the menu.
// A greyed or missing item closes the menu as well, and so does the time-out, so a test never hangs in a menu.
class CMenuChooser
{
public:
    // Polls every 5 ms from construction on. The test reads Seen() as soon as OpenMenu returns, so
    // the chooser has to be made before the menu opens.
    explicit CMenuChooser(int nItem) : m_nItem(nItem)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_timer.start(5);
    }

    // The menu as it opened, or empty when none did.
    const QString& Seen() const { return m_strSeen; }

private:
    // Each tick advances the choice by one step: record the menu, press Return on the item, or
    // press Right to open the sub-menu that holds it.
    void Tick()
    {
        // 400 ticks of 5 ms give a time-out of about two seconds, after which every pop-up is
        // closed.
        if (--m_nTicks <= 0)
        {
            CloseAllPopups();
            m_timer.stop();
            return;
        }
        // Once the top menu has been seen, its disappearance means the choice or the dismissal is
        // over. Deletion also counts, because the QPointer then turns null.
        if (m_fOpened && (m_pTop.isNull() || !m_pTop->isVisible()))
        {
            m_timer.stop(); // the choice has been made
            return;
        }
        // No menu is showing yet (or it has gone), so wait for the next tick.
        auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (pMenu == nullptr) return;
        // Only the first menu is described; later ticks may see the opened sub-menu as the active
        // pop-up and must not overwrite Seen().
        if (!m_fOpened)
        {
            m_fOpened = true;
            m_pTop = pMenu;
            m_strSeen = Describe(*pMenu);
        }
        // Item 0 means look only: the menu is described and closed, and no command is expected.
        if (m_nItem == 0)
        {
            CloseAllPopups();
            return;
        }
        // After a Right key, the active pop-up is the sub-menu, so on the following tick the item
        // is found here.
        if (QAction* pAction = FindItem(*pMenu, m_nItem))
        {
            // A greyed action cannot be triggered, so closing the menu ends the case with no
            // command sent.
            if (!pAction->isEnabled())
            {
                CloseAllPopups();
                return;
            }
            // Makes the item current so that Return triggers it, as a keyboard user would.
            pMenu->setActiveAction(pAction);
            SendKey(*pMenu, Qt::Key_Return);
            return;
        }
        // The item is not at this level: the chooser opens the first sub-menu that contains it and
        // finishes on a later tick.
        for (QAction* pSub : pMenu->actions())
        {
            if (pSub->menu() != nullptr && FindItem(*pSub->menu(), m_nItem) != nullptr)
            {
                pMenu->setActiveAction(pSub);
                SendKey(*pMenu, Qt::Key_Right);
                return;
            }
        }
        // The id is neither here nor in any sub-menu, so the menu is closed rather than left open.
        CloseAllPopups();
    }

    int m_nItem;
    // The tick budget counted down by Tick.
    int m_nTicks = 400;
    bool m_fOpened = false;
    // Becomes null if the menu is deleted, which the stop check treats the same as a hidden menu.
    QPointer<QMenu> m_pTop;
    QString m_strSeen;
    QTimer m_timer;
};

// Turns a brace list into a std::vector<int>, so it compares directly with GetSelectedItems() and
// the recorded rows.
std::vector<int> Rows(std::initializer_list<int> list)
{
    return std::vector<int>(list);
}

// The handheld's two panes, or the desktop's one list, inside a form, with five rows each.
class ListCtrlExTest : public ::testing::Test
{
protected:
    // A negative nWhere for OpenMenu means a click below the rows; any value of 0 or more is a row
    // index.
    static constexpr int kEmptySpace = -1;
    // Opens the menu as the menu key does, with no row under a mouse.
    static constexpr int kKeyboard = -2;

    // The clipboard is process-wide; clearing it keeps a Paste entry from leaking between tests.
    void SetUp() override { QGuiApplication::clipboard()->clear(); }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    // The list's parent is m_form, so the form owns it and the returned reference stays valid for
    // the whole test. Several lists can share the form's layout.
    CListCtrlEx& Make(EProgramKind kind, bool fRemote)
    {
        auto* pList = new CListCtrlEx(kind, fRemote, &m_form);
        m_form.layout()->addWidget(pList);
        pList->InsertColumn(0, QStringLiteral("Name"), Qt::AlignLeft, 150);
        pList->InsertColumn(1, QStringLiteral("Size"), Qt::AlignRight, 80);
        for (int n = 0; n < 5; ++n)
        {
            // kAppend places each row at the end, so the rows read file0.txt to file4.txt in
            // order.
            const int nRow = pList->InsertItem(CListCtrlEx::kAppend, QStringLiteral("file%1.txt").arg(n));
            pList->SetItemText(nRow, 1, QString::number(n * 100));
            // Item data is 10 plus the row, so row 1 holds 11; later checks rely on this after
            // rows shift.
            pList->SetItemData(nRow, static_cast<std::uint32_t>(10 + n));
        }
        // Commands chosen from this list's menus end up in m_log.
        pList->SetCommandTarget(&m_log);
        return *pList;
    }

    void Show()
    {
        // Gives the views room to lay out the five rows, so that visualRect returns usable points
        // and space below the rows stays empty.
        m_form.resize(400, 400);
        m_form.show();
    }

    // A right click on a row or on empty space, or the menu key.
    static void OpenMenu(CListCtrlEx& list, int nWhere)
    {
        // Events go to whichever view the current mode shows.
        QAbstractItemView* pView = list.CurrentView();
        // A keyboard menu event goes to the view itself, with no row under a pointer.
        if (nWhere == kKeyboard)
        {
            const QPoint pt(5, 5);
            QContextMenuEvent event(QContextMenuEvent::Keyboard, pt, pView->mapToGlobal(pt));
            QCoreApplication::sendEvent(pView, &event);
            return;
        }
        // A row is hit at the centre of its first cell; empty space is 5 pixels above the
        // viewport's bottom, below the fifth row.
        const QPoint pt = nWhere >= 0 ? pView->visualRect(pView->model()->index(nWhere, 0)).center()
                                      : QPoint(5, pView->viewport()->height() - 5);
        // Mouse events go to the viewport, with the matching global position.
        QContextMenuEvent event(QContextMenuEvent::Mouse, pt, pView->viewport()->mapToGlobal(pt));
        QCoreApplication::sendEvent(pView->viewport(), &event);
    }

    static void Select(CListCtrlEx& list, const std::vector<int>& vRows)
    {
        // Row -1 addresses every row (RowsColumnsAndStates relies on the same rule), so this
        // clears selection and focus before selecting.
        list.SetItemState(-1, 0, CListCtrlEx::kStateSelected | CListCtrlEx::kStateFocused);
        for (int nRow : vRows)
            list.SetItemState(nRow, CListCtrlEx::kStateSelected, CListCtrlEx::kStateSelected);
    }

    // Parent of every list made by Make, so destroying it destroys them.
    QWidget m_form;
    CCommandLog m_log;

private:
    // Declared after m_form, so it is initialized once the form exists. It is the layout
    // m_form.layout() returns in Make.
    QVBoxLayout* m_pLayout = new QVBoxLayout(&m_form);
};

// The system clipboard's content for a case, which decides whether Paste appears in the desktop's
// menu.
enum class EClipboard
{
    Empty,
    Files,
    WebAddress,
};

// Which list the clipboard-source query reports, which decides whether Paste appears in a handheld
// pane's menu.
enum class ESource
{
    None,
    ThisList,
    OtherList,
};

// Table-driven check of every context menu: for each case it sets the connection state, the
// clipboard and the selection, then opens the menu, chooses an item and checks the menu text, the
// command sent and the selection left behind.
TEST_F(ListCtrlExTest, ContextMenuItemsGreyStatesAndCommands)
{
    // A connected remote list with a row under the mouse: every item is enabled, and Paste is
    // absent because nothing is on the clipboard.
    const QString kAllOn = QStringLiteral("Copy,-,New Directory,Rename or Move,Delete,-,CHMOD...,Properties,-,"
                                          "View[Icons,List,Details]");
    // With no row under the pointer, row actions are greyed, but New Directory stays enabled.
    const QString kNothingSelected = QStringLiteral("~Copy,-,New Directory,~Rename or Move,~Delete,-,~CHMOD...,"
                                                    "~Properties,-,View[Icons,List,Details]");
    // A disconnected remote list: everything is greyed, the view modes included.
    const QString kAllGrey = QStringLiteral("~Copy,-,~New Directory,~Rename or Move,~Delete,-,~CHMOD...,~Properties,-,"
                                            "View[~Icons,~List,~Details]");
    const QString kWithPaste = QStringLiteral("Copy,Paste,-,New Directory,Rename or Move,Delete,-,CHMOD...,"
                                              "Properties,-,View[Icons,List,Details]");
    // The local list has no CHMOD item.
    const QString kLocal =
        QStringLiteral("Copy,-,New Directory,Rename or Move,Delete,-,Properties,-,View[Icons,List,Details]");
    const QString kLocalWithPaste =
        QStringLiteral("Copy,Paste,-,New Directory,Rename or Move,Delete,-,Properties,-,View[Icons,List,Details]");
    const QString kLocalNothingSelected =
        QStringLiteral("~Copy,-,New Directory,~Rename or Move,~Delete,-,~Properties,-,View[Icons,List,Details]");
    // The desktop opens the row first, as a double click does.
    const QString kDesktopAllOn = QStringLiteral("Open,-,") + kAllOn;
    const QString kDesktopNothingSelected = QStringLiteral("~Open,-,") + kNothingSelected;
    const QString kDesktopWithPaste = QStringLiteral("Open,-,") + kWithPaste;
    // The handheld opens first too, and goes up and reads the folder again before the views: a finger has no
    // double click, Backspace or F5. Those follow New Directory's grey state, Open follows Copy's.
    const auto handheld = [](QString strMenu)
    {
        // For example, handheld(kNothingSelected) starts with "~", so Open is greyed; New
        // Directory is enabled, so strGrey is empty. The result is
        // "~Open,-,~Copy,...,~Properties,-,Up One Level,Refresh,-,View[...]".
        const bool fNoneSelected = strMenu.startsWith(u'~');
        // Up One Level and Refresh are greyed exactly when New Directory is, as in the
        // disconnected cases.
        const QString strGrey = strMenu.contains(QStringLiteral("~New Directory")) ? QStringLiteral("~") : QString();
        strMenu.replace(QStringLiteral(",-,View["), QStringLiteral(",-,%1Up One Level,%1Refresh,-,View[").arg(strGrey));
        return (fNoneSelected ? QStringLiteral("~Open,-,") : QStringLiteral("Open,-,")) + strMenu;
    };
    // Short names keep each table row readable.
    constexpr auto D = EProgramKind::Desktop;
    constexpr auto H = EProgramKind::Handheld;
    using L = CListCtrlEx;

    const struct
    {
        const char* pszName;
        EProgramKind kind;
        bool fRemote;
        bool fConnected;
        std::vector<int> vSelected; // before the click
        int nWhere;                 // row, kEmptySpace or kKeyboard
        EClipboard clipboard;       // desktop: what the system clipboard holds
        ESource source;             // handheld: the list the view's clipboard names
        QString strMenu;
        int nChoose;
        int nCommand; // 0: nothing is sent
    } kCases[] = {
        {"desktop: row of a multiple selection", D, true, true, Rows({1, 2, 3}), 2, EClipboard::Empty, ESource::None,
         kDesktopAllOn, L::kMenuRenameOrMove, 32778},
        {"desktop: open", D, true, true, Rows({1, 2}), 3, EClipboard::Empty, ESource::None, kDesktopAllOn, L::kMenuOpen,
         32840},
        {"desktop: copy", D, true, true, {}, 0, EClipboard::Empty, ESource::None, kDesktopAllOn, L::kMenuCopy, 57634},
        {"desktop: delete",
         D,
         true,
         true,
         {},
         4,
         EClipboard::Empty,
         ESource::None,
         kDesktopAllOn,
         L::kMenuDelete,
         32777},
        {"desktop: chmod", D, true, true, {}, 1, EClipboard::Empty, ESource::None, kDesktopAllOn, L::kMenuChmod, 32781},
        {"desktop: properties",
         D,
         true,
         true,
         {},
         1,
         EClipboard::Empty,
         ESource::None,
         kDesktopAllOn,
         L::kMenuProperties,
         32779},
        {"desktop: empty space", D, true, true, Rows({0, 4}), kEmptySpace, EClipboard::Empty, ESource::None,
         kDesktopNothingSelected, L::kMenuNewDirectory, 32776},
        {"desktop: files on the clipboard",
         D,
         true,
         true,
         {},
         3,
         EClipboard::Files,
         ESource::None,
         kDesktopWithPaste,
         L::kMenuPaste,
         57637},
        {"desktop: a web address is no file list",
         D,
         true,
         true,
         {},
         3,
         EClipboard::WebAddress,
         ESource::None,
         kDesktopAllOn,
         L::kMenuDetails,
         59411},
        {"desktop: icons",
         D,
         true,
         true,
         {},
         kEmptySpace,
         EClipboard::Empty,
         ESource::None,
         kDesktopNothingSelected,
         L::kMenuIcons,
         32787},
        {"desktop: keyboard", D, true, true, Rows({2}), kKeyboard, EClipboard::Empty, ESource::None,
         kDesktopNothingSelected, L::kMenuList, 59410},
        {"desktop: disconnected",
         D,
         true,
         false,
         {},
         2,
         EClipboard::Files,
         ESource::None,
         QStringLiteral("~Open,-,~Copy,~Paste,-,~New Directory,~Rename or Move,~Delete,-,~CHMOD...,~Properties,-,"
                        "View[~Icons,~List,~Details]"),
         0,
         0},
        {"handheld local: paste from the remote pane",
         H,
         false,
         false,
         {},
         1,
         EClipboard::Files,
         ESource::OtherList,
         handheld(kLocalWithPaste),
         L::kMenuPaste,
         57637},
        {"handheld local: own rows on the clipboard",
         H,
         false,
         false,
         {},
         1,
         EClipboard::Empty,
         ESource::ThisList,
         handheld(kLocal),
         L::kMenuRenameOrMove,
         32774},
        {"handheld local: empty space", H, false, false, Rows({1, 2}), kEmptySpace, EClipboard::Empty, ESource::None,
         handheld(kLocalNothingSelected), L::kMenuNewDirectory, 32773},
        {"handheld local: copy",
         H,
         false,
         false,
         {},
         0,
         EClipboard::Empty,
         ESource::None,
         handheld(kLocal),
         L::kMenuCopy,
         57634},
        {"handheld local: delete",
         H,
         false,
         false,
         {},
         0,
         EClipboard::Empty,
         ESource::None,
         handheld(kLocal),
         L::kMenuDelete,
         32775},
        {"handheld local: properties",
         H,
         false,
         false,
         {},
         0,
         EClipboard::Empty,
         ESource::None,
         handheld(kLocal),
         L::kMenuProperties,
         32776},
        {"handheld remote: paste from the local pane",
         H,
         true,
         true,
         {},
         0,
         EClipboard::Empty,
         ESource::OtherList,
         handheld(kWithPaste),
         L::kMenuPaste,
         57637},
        {"handheld remote: chmod",
         H,
         true,
         true,
         {},
         0,
         EClipboard::Files,
         ESource::None,
         handheld(kAllOn),
         L::kMenuChmod,
         32777},
        {"handheld remote: icons",
         H,
         true,
         true,
         {},
         0,
         EClipboard::Empty,
         ESource::ThisList,
         handheld(kAllOn),
         L::kMenuIcons,
         32779},
        {"handheld remote: keyboard", H, true, true, Rows({0, 1}), kKeyboard, EClipboard::Empty, ESource::None,
         handheld(kNothingSelected), L::kMenuDetails, 59411},
        {"handheld remote: list",
         H,
         true,
         true,
         {},
         3,
         EClipboard::Empty,
         ESource::None,
         handheld(kAllOn),
         L::kMenuList,
         59410},
        {"handheld remote: disconnected",
         H,
         true,
         false,
         {},
         3,
         EClipboard::Empty,
         ESource::OtherList,
         handheld(QStringLiteral("~Copy,~Paste,-,~New Directory,~Rename or Move,~Delete,-,~CHMOD...,"
                                 "~Properties,-,View[~Icons,~List,~Details]")),
         0,
         0},
        {"handheld local: open",
         H,
         false,
         false,
         {},
         2,
         EClipboard::Empty,
         ESource::None,
         handheld(kLocal),
         L::kMenuOpen,
         32860},
        {"handheld remote: up",
         H,
         true,
         true,
         {},
         kEmptySpace,
         EClipboard::Empty,
         ESource::None,
         handheld(kNothingSelected),
         L::kMenuUp,
         32861},
        {"handheld local: refresh",
         H,
         false,
         false,
         {},
         1,
         EClipboard::Empty,
         ESource::None,
         handheld(kLocal),
         L::kMenuRefresh,
         32862},
    };

    // All three lists share one form; remote and local play the handheld's two panes.
    CListCtrlEx& desktop = Make(EProgramKind::Desktop, true);
    CListCtrlEx& remote = Make(EProgramKind::Handheld, true);
    CListCtrlEx& local = Make(EProgramKind::Handheld, false);
    Show();
    ASSERT_TRUE(desktop.IsRemote());
    ASSERT_FALSE(local.IsRemote());

    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        // Desktop cases always use the desktop list; handheld cases pick a pane by fRemote.
        CListCtrlEx& list = c.kind == EProgramKind::Desktop ? desktop : (c.fRemote ? remote : local);
        // For the local pane the other list is the remote pane, and for any other list it is the
        // local pane. Desktop cases only use ESource::None, so their choice here never matters.
        CListCtrlEx& other = &list == &remote ? local : remote;
        // Set before the menu is built, since the disconnected cases expect every item greyed.
        list.SetConnected(c.fConnected);
        list.SetClipboardSourceQuery(
            [&, source = c.source]() -> const CListCtrlEx*
            {
                switch (source)
                {
                case ESource::ThisList:
                    return &list;
                case ESource::OtherList:
                    return &other;
                default:
                    return nullptr;
                }
            });
        // Cleared for every case, so only this case's content can enable Paste.
        QGuiApplication::clipboard()->clear();
        if (c.clipboard != EClipboard::Empty)
        {
            auto* pData = new QMimeData; // the clipboard takes it over
            // Both choices are URLs, but only the local file is expected to enable Paste; the web
            // address case expects no Paste item.
            pData->setUrls({c.clipboard == EClipboard::Files ? QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))
                                                             : QUrl(QStringLiteral("https://example.org/a.txt"))});
            QGuiApplication::clipboard()->setMimeData(pData);
        }
        // Sets the selection that existed before the click, which the expectations below show
        // being replaced.
        Select(list, c.vSelected);
        m_log.m_vIds.clear();

        // Created before OpenMenu, so its timer is already running while the menu is open.
        const CMenuChooser chooser(c.nChoose);
        OpenMenu(list, c.nWhere);

        // The desktop's list also offers the keyboard's way to move files, greyed as Copy and New Directory are.
        QString strMenu = c.strMenu;
        // For example, "Open,-,Copy,-,New Directory,..." becomes "Open,-,Copy,-,Download
        // To...,Upload Files...,Upload Folder...,-,New Directory,...". The three entries are
        // inserted before the first ",-," after Copy.
        if (c.kind == EProgramKind::Desktop)
        {
            // After Copy (and Paste), which follow Open.
            const qsizetype nCopy = strMenu.indexOf(QStringLiteral("Copy"));
            // The search starts at Copy, so when Paste follows Copy the insertion comes after
            // Paste.
            const qsizetype nAt = strMenu.indexOf(QStringLiteral(",-,"), nCopy);
            // nCopy is at least the length of "Open,-,", so the character before it always exists
            // and shows whether Copy is greyed.
            const QString strGreyDownload =
                nCopy > 0 && strMenu[nCopy - 1] == QLatin1Char('~') ? QStringLiteral("~") : QString();
            // The upload entries are greyed exactly when New Directory is.
            const QString strGreyUpload =
                strMenu.contains(QStringLiteral("~New Directory")) ? QStringLiteral("~") : QString();
            strMenu.insert(nAt, QStringLiteral(",-,%1Download To...,%2Upload Files...,%2Upload Folder...")
                                    .arg(strGreyDownload, strGreyUpload));
        }
        EXPECT_EQ(chooser.Seen(), strMenu);
        // nCommand 0 expects that no command was sent at all.
        EXPECT_EQ(m_log.m_vIds, c.nCommand != 0 ? std::vector<int>{c.nCommand} : std::vector<int>{});
        // The menu acts on at most the row under the mouse.
        EXPECT_EQ(list.GetSelectedItems(), c.nWhere >= 0 ? std::vector<int>{c.nWhere} : std::vector<int>{});
        // The row's focus is expected to be cleared; this is checked with the same index even for
        // the negative kEmptySpace and kKeyboard values.
        EXPECT_EQ(list.GetItemState(c.nWhere, CListCtrlEx::kStateFocused), 0u);
        // The menu as built, not shown, agrees with what was shown.
        EXPECT_EQ(Describe(*list.BuildContextMenu()), strMenu);
        // Open in bold, in both programs: what a double click does.
        const std::unique_ptr<QMenu> pBuilt = list.BuildContextMenu();
        // A menu without a default action yields 0 here, so the check fails unless Open is the
        // default.
        const QAction* pDefault = pBuilt->defaultAction();
        EXPECT_EQ(pDefault != nullptr ? pDefault->data().toInt() : 0, L::kMenuOpen);
    }
}

// A 0 in either column means the item sends no command in that program: Download To and the two
// Upload items are desktop only, Up and Refresh are handheld only, and 0 and 17 give no command in
// either.
TEST_F(ListCtrlExTest, CommandIdsOfBothPrograms)
{
    const struct
    {
        int nItem;
        int nDesktop;
        int nHandheld;
    } kCases[] = {
        {CListCtrlEx::kMenuCopy, 57634, 57634},
        {CListCtrlEx::kMenuPaste, 57637, 57637},
        {CListCtrlEx::kMenuDownloadTo, 32804, 0},
        {CListCtrlEx::kMenuUploadFiles, 32805, 0},
        {CListCtrlEx::kMenuUploadFolder, 32806, 0},
        {CListCtrlEx::kMenuNewDirectory, 32776, 32773},
        {CListCtrlEx::kMenuRenameOrMove, 32778, 32774},
        {CListCtrlEx::kMenuDelete, 32777, 32775},
        {CListCtrlEx::kMenuChmod, 32781, 32777},
        {CListCtrlEx::kMenuProperties, 32779, 32776},
        {CListCtrlEx::kMenuIcons, 32787, 32779},
        {CListCtrlEx::kMenuList, 59410, 59410},
        {CListCtrlEx::kMenuDetails, 59411, 59411},
        {CListCtrlEx::kMenuOpen, 32840, 32860},
        {CListCtrlEx::kMenuUp, 0, 32861},
        {CListCtrlEx::kMenuRefresh, 0, 32862},
        {0, 0, 0},
        {17, 0, 0},
    };
    for (const auto& c : kCases)
    {
        EXPECT_EQ(CListCtrlEx::CommandForMenuItem(EProgramKind::Desktop, c.nItem), c.nDesktop) << c.nItem;
        EXPECT_EQ(CListCtrlEx::CommandForMenuItem(EProgramKind::Handheld, c.nItem), c.nHandheld) << c.nItem;
    }
}

TEST_F(ListCtrlExTest, ViewModesShareRowsSelectionAndIcons)
{
    CListCtrlEx& list = Make(EProgramKind::Desktop, true);
    // Large images serve the icons mode; small ones serve the other modes.
    CImageList large(CImageList::kLarge);
    CImageList small(CImageList::kSmall);
    QPixmap red(32, 32);
    red.fill(Qt::red);
    QPixmap blue(16, 16);
    blue.fill(Qt::blue);
    // The first image added gets index 0.
    ASSERT_EQ(large.Add(QIcon(red)), 0);
    ASSERT_EQ(small.Add(QIcon(blue)), 0);
    // A null icon is refused with -1.
    EXPECT_EQ(large.Add(QIcon()), -1);
    list.SetImageList(&large, CListCtrlEx::EImageList::Normal);
    list.SetImageList(&small, CListCtrlEx::EImageList::Small);
    // Inserting at row 1 moves file1.txt down to row 2. The checks at the end read that row's text
    // and its data of 11.
    const int nWithIcon = list.InsertItem(1, QStringLiteral("inserted.png"), 0);
    ASSERT_EQ(nWithIcon, 1);
    Show();

    // A new list starts in details mode, shown by a QTreeView.
    EXPECT_EQ(list.GetViewMode(), CListCtrlEx::kViewDetails);
    ASSERT_NE(qobject_cast<QTreeView*>(list.CurrentView()), nullptr);
    Select(list, {1, 4});
    // Focus is put on row 4 to check that it survives the mode changes.
    list.SetItemState(4, CListCtrlEx::kStateFocused, CListCtrlEx::kStateFocused);
    QAbstractItemView* pDetails = list.CurrentView();

    const auto icon = [](QAbstractItemView& view, int nRow)
    { return view.model()->index(nRow, 0).data(Qt::DecorationRole).value<QIcon>(); };
    // The details view shows the small image.
    EXPECT_EQ(icon(*pDetails, 1).cacheKey(), small.Icon(0).cacheKey());

    // Every other mode shows a QListView. Only the icons mode takes the large image; list and
    // small icons take the small one.
    for (const int nMode : {CListCtrlEx::kViewIcons, CListCtrlEx::kViewList, CListCtrlEx::kViewSmallIcons})
    {
        SCOPED_TRACE(nMode);
        list.SetViewMode(nMode);
        EXPECT_EQ(list.GetViewMode(), nMode);
        QAbstractItemView* pView = list.CurrentView();
        ASSERT_NE(qobject_cast<QListView*>(pView), nullptr);
        EXPECT_TRUE(pView->isVisible());
        EXPECT_FALSE(pDetails->isVisible());
        // Six rows: the five from Make plus the inserted one.
        EXPECT_EQ(pView->model()->rowCount(), 6);
        EXPECT_EQ(pView->model()->index(1, 0).data().toString(), QStringLiteral("inserted.png"));
        // The views share one selection model, so the selection never has to be copied when the
        // mode changes.
        EXPECT_EQ(pView->selectionModel(), pDetails->selectionModel());
        EXPECT_EQ(list.GetSelectedItems(), Rows({1, 4}));
        EXPECT_EQ(list.GetItemState(4, CListCtrlEx::kStateFocused), CListCtrlEx::kStateFocused);
        EXPECT_EQ(icon(*pView, 1).cacheKey(), (nMode == CListCtrlEx::kViewIcons ? large : small).Icon(0).cacheKey());
        // Row 0 was made without an image, so it has no icon in any mode.
        EXPECT_TRUE(icon(*pView, 0).isNull());
    }

    // A selection made in one mode is the selection of the others.
    pDetails->selectionModel()->select(pDetails->model()->index(2, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list.SetViewMode(CListCtrlEx::kViewDetails | 4); // only the low bits count
    EXPECT_EQ(list.GetViewMode(), CListCtrlEx::kViewDetails);
    EXPECT_EQ(list.CurrentView(), pDetails);
    // Row 2 selected earlier joins rows 1 and 4, so the selection is shared.
    EXPECT_EQ(list.GetSelectedItems(), Rows({1, 2, 4}));
    EXPECT_EQ(list.GetFirstSelectedItem(), 1);
    EXPECT_EQ(list.GetItemText(2, 0), QStringLiteral("file1.txt"));
    EXPECT_EQ(list.GetItemText(2, 1), QStringLiteral("100"));
    EXPECT_EQ(list.GetItemData(2), 11u);
}

TEST_F(ListCtrlExTest, RowsColumnsAndStates)
{
    CListCtrlEx& list = Make(EProgramKind::Handheld, false);
    EXPECT_EQ(list.GetColumnCount(), 2);
    EXPECT_EQ(list.GetColumnWidth(0), 150);
    // Column 1 exists, so setting its width succeeds.
    EXPECT_TRUE(list.SetColumnWidth(1, 61));
    EXPECT_EQ(list.GetColumnWidth(1), 61);
    // Column 2 does not exist, so the call fails.
    EXPECT_FALSE(list.SetColumnWidth(2, 10));

    // A negative row is refused with -1.
    EXPECT_EQ(list.InsertItem(-1, QStringLiteral("refused")), -1);
    EXPECT_EQ(list.InsertItem(0, QStringLiteral("first")), 0);
    // A row past the end appends: the list holds six rows at this point, so 1000 becomes row 6.
    EXPECT_EQ(list.InsertItem(1000, QStringLiteral("last")), 6);
    EXPECT_EQ(list.GetItemCount(), 7);
    // The former row 0 now sits at row 1, still with data 10.
    EXPECT_EQ(list.GetItemText(1, 0), QStringLiteral("file0.txt"));
    EXPECT_EQ(list.GetItemData(1), 10u);
    // A row inserted without an image reports -1.
    EXPECT_EQ(list.GetItemImage(0), -1);
    // Valid rows are 0 to 6, so row 7 is rejected; column 2 is rejected as well.
    EXPECT_FALSE(list.SetItemText(7, 0, QStringLiteral("no such row")));
    EXPECT_FALSE(list.SetItemText(0, 2, QStringLiteral("no such column")));
    // Reading a row that does not exist gives an empty text and 0 for the data.
    EXPECT_TRUE(list.GetItemText(7, 0).isEmpty());
    EXPECT_EQ(list.GetItemData(7), 0u);

    // Selected in any order, reported in list order.
    for (const int nRow : {5, 1, 3})
        list.SetItemState(nRow, CListCtrlEx::kStateSelected, CListCtrlEx::kStateSelected);
    list.SetItemState(3, CListCtrlEx::kStateFocused, CListCtrlEx::kStateFocused);
    EXPECT_EQ(list.GetSelectedItems(), Rows({1, 3, 5}));
    EXPECT_EQ(list.GetSelectedCount(), 3);
    EXPECT_EQ(list.GetFirstSelectedItem(), 1);
    EXPECT_EQ(list.GetItemState(3, CListCtrlEx::kStateSelected | CListCtrlEx::kStateFocused),
              CListCtrlEx::kStateSelected | CListCtrlEx::kStateFocused);
    // Deselecting row 1 makes row 3 the first selected row.
    list.SetItemState(1, 0, CListCtrlEx::kStateSelected);
    EXPECT_EQ(list.GetFirstSelectedItem(), 3);
    EXPECT_FALSE(list.SetItemState(7, CListCtrlEx::kStateSelected, CListCtrlEx::kStateSelected));

    // Row -1 clears selection and focus on every row; the next call selects all seven rows.
    list.SetItemState(-1, 0, CListCtrlEx::kStateSelected | CListCtrlEx::kStateFocused);
    EXPECT_EQ(list.GetFirstSelectedItem(), -1);
    EXPECT_EQ(list.GetItemState(3, CListCtrlEx::kStateFocused), 0u);
    list.SetItemState(-1, CListCtrlEx::kStateSelected, CListCtrlEx::kStateSelected);
    EXPECT_EQ(list.GetSelectedCount(), 7);

    // Only the rows go; the two columns stay.
    list.DeleteAllItems();
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.GetSelectedCount(), 0);
    EXPECT_EQ(list.GetColumnCount(), 2);
}

// Texts "<data>:<column>" made when asked for, counting the questions.
class CCountingSource : public IListRowSource
{
public:
    // Counts each call and formats data and column, so data 7 and column 0 give "7:0".
    QString Text(std::uint32_t nData, int nCol) const override
    {
        ++m_nAsked;
        return QStringLiteral("%1:%2").arg(nData).arg(nCol);
    }
    // Mutable because Text is const.
    mutable int m_nAsked = 0;
};

// Rows set in bulk take their texts from the source, and the row functions work on them as on any rows.
TEST_F(ListCtrlExTest, RowsFromASourceBehaveAsRows)
{
    // A standalone list, outside the form.
    CListCtrlEx list(EProgramKind::Handheld, false);
    list.InsertColumn(0, QStringLiteral("Name"));
    list.InsertColumn(1, QStringLiteral("Size"), Qt::AlignRight);
    // SetRows replaces this row, which is why the count becomes 3.
    list.InsertItem(CListCtrlEx::kAppend, QStringLiteral("gone"));
    auto pSource = std::make_shared<CCountingSource>();
    // Each row is a data and image pair; 12 with -1 has no image. The count stays 0 because the
    // texts are made only when asked for.
    list.SetRows(pSource, {{7, 0}, {3, 1}, {12, -1}});
    EXPECT_EQ(pSource->m_nAsked, 0);

    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemText(0, 0), QStringLiteral("7:0"));
    EXPECT_EQ(list.GetItemText(1, 1), QStringLiteral("3:1"));
    // The list has only columns 0 and 1.
    EXPECT_EQ(list.GetItemText(1, 2), QString()); // no such column
    EXPECT_EQ(list.GetItemData(2), 12u);
    EXPECT_EQ(list.GetItemImage(1), 1);
    EXPECT_EQ(list.GetItemImage(2), -1);
    // The view's model asks the source too: data 12 and column 1 give "12:1".
    EXPECT_EQ(list.CurrentView()->model()->index(2, 1).data().toString(), QStringLiteral("12:1"));
    // FindItem searches the texts the source supplies.
    EXPECT_EQ(list.FindItem(QStringLiteral("3:0")), 1);

    // A text or item data set on such a row makes the texts its own; its other texts stay what they were.
    EXPECT_TRUE(list.SetItemData(0, 70));
    EXPECT_EQ(list.GetItemText(0, 1), QStringLiteral("7:1"));
    EXPECT_EQ(list.GetItemData(0), 70u);
    EXPECT_TRUE(list.SetItemText(1, 1, QStringLiteral("4 KB")));
    EXPECT_EQ(list.GetItemText(1, 1), QStringLiteral("4 KB"));
    EXPECT_EQ(list.GetItemText(1, 0), QStringLiteral("3:0"));
    // Rows added one by one go among them.
    EXPECT_EQ(list.InsertItem(1, QStringLiteral("own")), 1);
    EXPECT_EQ(list.GetItemText(2, 1), QStringLiteral("4 KB"));
    EXPECT_EQ(list.GetItemText(3, 0), QStringLiteral("12:0"));
    // A column inserted later moves the texts after it, the source's too.
    list.InsertColumn(1, QStringLiteral("Time"));
    EXPECT_EQ(list.GetItemText(0, 2), QStringLiteral("7:1"));
    EXPECT_EQ(list.GetItemText(0, 1), QString());
    EXPECT_EQ(list.GetItemText(2, 2), QStringLiteral("4 KB"));

    list.DeleteAllItems();
    EXPECT_EQ(list.GetItemCount(), 0);
    // An empty bulk set leaves no rows.
    list.SetRows(pSource, {});
    EXPECT_EQ(list.GetItemCount(), 0);
}

// Names given by the rows' item data, as a listing gives them.
class CNameSource : public IListRowSource
{
public:
    explicit CNameSource(QStringList vNames) : m_vNames(std::move(vNames)) {}
    QString Text(std::uint32_t nData, int nCol) const override
    {
        // Only column 0 has text, and only for data inside the list: data 1 with {"a","b"} gives
        // "b", and anything else gives an empty string.
        return nCol == 0 && nData < static_cast<std::uint32_t>(m_vNames.size()) ? m_vNames[nData] : QString();
    }
    // Each row's data is its index into the names, with no image.
    std::vector<CListRow> Rows() const
    {
        std::vector<CListRow> v;
        for (qsizetype n = 0; n < m_vNames.size(); ++n)
            v.push_back({static_cast<std::uint32_t>(n), -1});
        return v;
    }

private:
    QStringList m_vNames;
};

TEST_F(ListCtrlExTest, TheFitColumnFitsTheNamesOfEachListingUntilTheUserSizesIt)
{
    CListCtrlEx& list = Make(EProgramKind::Desktop, true);
    // 150 is the column's least width.
    list.SetFitColumn(0, 150);
    m_form.resize(900, 400);
    m_form.show();
    // Lets the layout settle, so the viewport width is final before it is read.
    QCoreApplication::processEvents();
    const int nViewport = list.CurrentView()->viewport()->width();
    // Measures with the view's own font, the same font the column must fit.
    const auto textWidth = [&](const QString& str) { return list.CurrentView()->fontMetrics().horizontalAdvance(str); };
    const auto show = [&](const QStringList& vNames)
    {
        const auto pSource = std::make_shared<CNameSource>(vNames);
        list.SetRows(pSource, pSource->Rows());
    };

    const QString strLong = QStringLiteral("a-rather-long-name-of-a-report-made-on-2026-03-05.csv");
    show({"a", strLong, "b"});
    EXPECT_GT(list.GetColumnWidth(0), textWidth(strLong)) << "the longest name is not cut";
    // The cap is three fifths of the viewport; a viewport 880 pixels wide gives 528 after integer
    // division.
    EXPECT_LE(list.GetColumnWidth(0), nViewport * 3 / 5);
    // Short names: the column's least width.
    show({"a", "b"});
    EXPECT_EQ(list.GetColumnWidth(0), 150);
    // A name longer than the window: the other columns keep room.
    show({QString(400, QLatin1Char('w'))});
    EXPECT_EQ(list.GetColumnWidth(0), nViewport * 3 / 5);
    // Long listings are measured from a sample; a long name among many is still seen (every row here).
    QStringList vMany;
    for (int n = 0; n < 3000; ++n)
        vMany.append(QStringLiteral("f%1").arg(n));
    vMany[1234] = strLong;
    show(vMany);
    EXPECT_GT(list.GetColumnWidth(0), textWidth(strLong));

    // The program's own widths (the layout's) leave the column fitting.
    list.SetColumnWidth(0, 170);
    EXPECT_FALSE(list.IsFitColumnSizedByUser());
    show({"a", "b"});
    EXPECT_EQ(list.GetColumnWidth(0), 150);
    // The user's width stays.
    auto* pDetails = qobject_cast<QTreeView*>(list.CurrentView());
    ASSERT_NE(pDetails, nullptr);
    // Resizing the header section counts as the user's choice; later listings keep 260.
    pDetails->header()->resizeSection(0, 260);
    EXPECT_TRUE(list.IsFitColumnSizedByUser());
    show({"a", strLong});
    EXPECT_EQ(list.GetColumnWidth(0), 260);
}

// Matching is whole-text and case-insensitive, and the search starts after nStartAfter without
// wrapping. "beta" after row 2 is -1, because neither Beta (row 1) nor betamax matches. "bet" and
// the empty text find nothing; -5 searches from the top; 99 lies past the end.
TEST_F(ListCtrlExTest, FindItemIgnoresCaseAndNeverWrapsAround)
{
    CListCtrlEx list(EProgramKind::Desktop, true);
    list.InsertColumn(0, QStringLiteral("Name"));
    for (const char* pszName : {"alpha", "Beta", "beta", "betamax", "Gamma"})
        list.InsertItem(CListCtrlEx::kAppend, QString::fromLatin1(pszName));
    const struct
    {
        const char* pszText;
        int nStartAfter;
        int nFound;
    } kCases[] = {
        {"BETA", -1, 1}, {"beta", 1, 2}, {"beta", 2, -1},  {"alpha", 0, -1}, {"gamma", 3, 4},
        {"bet", -1, -1}, {"", -1, -1},   {"alpha", -5, 0}, {"gamma", 4, -1}, {"gamma", 99, -1},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(list.FindItem(QString::fromLatin1(c.pszText), c.nStartAfter), c.nFound)
            << c.pszText << " after " << c.nStartAfter;
}

TEST_F(ListCtrlExTest, EveryKeyReachesTheViewAndEnterStaysOutOfTheDialog)
{
    QDialog dialog;
    auto* pLayout = new QVBoxLayout(&dialog);
    auto* pList = new CListCtrlEx(EProgramKind::Desktop, true, &dialog);
    pLayout->addWidget(pList);
    auto* pOk = new QPushButton(QStringLiteral("OK"), &dialog);
    // OK is the default button, so an Enter that reached the dialog would accept it.
    pOk->setDefault(true);
    QObject::connect(pOk, &QPushButton::clicked, &dialog, &QDialog::accept);
    pLayout->addWidget(pOk);
    pList->InsertColumn(0, QStringLiteral("Name"));
    for (int n = 0; n < 3; ++n)
        pList->InsertItem(CListCtrlEx::kAppend, QString::number(n));
    pList->SetItemState(0, CListCtrlEx::kStateSelected | CListCtrlEx::kStateFocused,
                        CListCtrlEx::kStateSelected | CListCtrlEx::kStateFocused);
    dialog.show();

    std::vector<int> vKeys;
    // KeyDown records every key the view receives.
    QObject::connect(pList, &CListCtrlEx::KeyDown, [&](int nKey, Qt::KeyboardModifiers) { vKeys.push_back(nKey); });
    bool fRejected = false;
    QObject::connect(&dialog, &QDialog::rejected, [&] { fRejected = true; });

    const std::vector<int> kKeys = {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Backspace,
                                    Qt::Key_F2,     Qt::Key_F5,    Qt::Key_F9,     Qt::Key_Down};
    // Each key goes straight to the view, in the order of kKeys.
    for (const int nKey : kKeys)
        SendKey(*pList->CurrentView(), nKey);
    QGuiApplication::clipboard()->clear();
    // Ctrl+C should reach KeyDown too, as key C, after the others.
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QCoreApplication::sendEvent(pList->CurrentView(), &copy);

    ASSERT_EQ(vKeys.size(), kKeys.size() + 1);
    EXPECT_EQ(vKeys.back(), Qt::Key_C);
    vKeys.pop_back();
    EXPECT_EQ(vKeys, kKeys);
    // Copying is the view's command; the list puts no text of its own on the clipboard.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    // The result is still 0, so nothing accepted the dialog, and Escape did not reject it either.
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(fRejected);
    // The list still handles the keys it uses itself.
    EXPECT_EQ(pList->CurrentView()->currentIndex().row(), 1);
}

TEST_F(ListCtrlExTest, DoubleClickGivesTheRowOrNone)
{
    CListCtrlEx& list = Make(EProgramKind::Desktop, true);
    Show();
    std::vector<int> vRows;
    QObject::connect(&list, &CListCtrlEx::DoubleClicked, [&](int nRow) { vRows.push_back(nRow); });
    QAbstractItemView* pView = list.CurrentView();
    // First the centre of row 3, then empty space below the rows.
    for (const QPoint& pt :
         {pView->visualRect(pView->model()->index(3, 0)).center(), QPoint(5, pView->viewport()->height() - 5)})
    {
        QMouseEvent event(QEvent::MouseButtonDblClick, pt, pView->viewport()->mapToGlobal(pt), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pView->viewport(), &event);
    }
    // A double click on empty space reports -1.
    EXPECT_EQ(vRows, Rows({3, -1}));
}

// What reaches the list just after a message box over it closed: the repeats of the Enter that closed it, and the
// second click of a double click whose first click closed it. Neither opens the selected row.
TEST_F(ListCtrlExTest, InputBegunInAWindowThatClosedOpensNothing)
{
    CListCtrlEx& list = Make(EProgramKind::Desktop, true);
    Show();
    std::vector<int> vKeys;
    std::vector<int> vRows;
    QObject::connect(&list, &CListCtrlEx::KeyDown, [&](int nKey, Qt::KeyboardModifiers) { vKeys.push_back(nKey); });
    QObject::connect(&list, &CListCtrlEx::DoubleClicked, [&](int nRow) { vRows.push_back(nRow); });
    QAbstractItemView* pView = list.CurrentView();

    // A repeated Return first, then a fresh one; only the fresh one reaches KeyDown.
    for (const bool fRepeat : {true, false})
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), fRepeat);
        QCoreApplication::sendEvent(pView, &press);
    }
    EXPECT_EQ(vKeys, std::vector<int>{Qt::Key_Return});

    const QPoint pt = pView->visualRect(pView->model()->index(2, 0)).center();
    // A release carries no pressed buttons; every other event carries the left button.
    const auto send = [&](QEvent::Type type, quint64 nTime)
    {
        QMouseEvent event(type, pt, pView->viewport()->mapToGlobal(pt), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        event.setTimestamp(nTime);
        QCoreApplication::sendEvent(pView->viewport(), &event);
    };
    // The platform's double-click interval, so the timings below hold on any system.
    const quint64 nInterval = static_cast<quint64>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    // Only the second click of the pair reached the list (the first closed the box).
    send(QEvent::MouseButtonPress, 100000);
    send(QEvent::MouseButtonDblClick, 100000);
    send(QEvent::MouseButtonRelease, 100010);
    EXPECT_TRUE(vRows.empty());
    // Both clicks on the list.
    const quint64 nStart = 100000 + 10 * nInterval;
    send(QEvent::MouseButtonPress, nStart);
    send(QEvent::MouseButtonRelease, nStart + 10);
    send(QEvent::MouseButtonPress, nStart + nInterval / 2);
    send(QEvent::MouseButtonDblClick, nStart + nInterval / 2);
    send(QEvent::MouseButtonRelease, nStart + nInterval / 2 + 10);
    EXPECT_EQ(vRows, Rows({2}));
}

TEST_F(ListCtrlExTest, HundredThousandRowsKeepTheirOrderInEveryMode)
{
    CListCtrlEx& list = Make(EProgramKind::Desktop, true);
    list.InsertColumn(2, QStringLiteral("Time"));
    list.InsertColumn(3, QStringLiteral("Attributes"), Qt::AlignRight);
    list.InsertColumn(4, QStringLiteral("Owner"), Qt::AlignRight);
    // Removes Make's five rows, so each row's name and data equal its index.
    list.DeleteAllItems();
    Show();
    constexpr int kRows = 100000;

    for (int n = 0; n < kRows; ++n)
    {
        const int nRow = list.InsertItem(CListCtrlEx::kAppend, QStringLiteral("name%1.dat").arg(n), -1);
        list.SetItemText(nRow, 1, QStringLiteral("12.00 Kb"));
        list.SetItemText(nRow, 2, QStringLiteral("01/02/24 10:00:00"));
        list.SetItemText(nRow, 3, QStringLiteral("-rw-r--r--"));
        list.SetItemText(nRow, 4, QStringLiteral("ann"));
        list.SetItemData(nRow, static_cast<std::uint32_t>(n));
    }
    QCoreApplication::processEvents();
    // Each mode is shown and processed once, so every view lays out all the rows.
    for (const int nMode : {CListCtrlEx::kViewList, CListCtrlEx::kViewIcons, CListCtrlEx::kViewDetails})
    {
        list.SetViewMode(nMode);
        QCoreApplication::processEvents();
    }
    list.SetItemState(kRows - 1, CListCtrlEx::kStateSelected, CListCtrlEx::kStateSelected);
    // The last row exists, so scrolling to it succeeds.
    EXPECT_TRUE(list.EnsureVisible(kRows - 1));
    // Case-insensitive lookup finds the last row.
    EXPECT_EQ(list.FindItem(QStringLiteral("NAME99999.DAT")), kRows - 1);
    QCoreApplication::processEvents();

    EXPECT_EQ(list.GetItemCount(), kRows);
    EXPECT_EQ(list.GetFirstSelectedItem(), kRows - 1);
    // The data equals the row index, so the rows kept their insertion order.
    EXPECT_EQ(list.GetItemData(54321), 54321u);
    // Rows past 65535 are appended too, in order.
    EXPECT_EQ(list.GetItemText(kRows - 1, 0), QStringLiteral("name99999.dat"));
    EXPECT_EQ(list.GetItemData(70000), 70000u);
}

} // namespace
