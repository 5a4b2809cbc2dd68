#include "BollardApp.h"

#include "BollardDoc.h"
#include "BollardView.h"
#include "MainFrame.h"
#include "StagingFolder.h"
#include "platform/CommandActions.h"

#include <QCoreApplication>
#include <QMetaObject>

CBollardApp::CBollardApp() = default;

CBollardApp::~CBollardApp()
{
    // The frame and its view go before the document they work on.
    m_pFrame.reset();
    m_pDoc.reset();
    // The local copies of remote files handed to file managers.
    nsStaging::Remove();
}

bool CBollardApp::InitInstance()
{
    // Sockets, drag-and-drop and the widgets need no set-up of their own here. Qt's own settings, if it keeps
    // any, go under the maker's name.
    QCoreApplication::setOrganizationName(QStringLiteral("Ravelin"));

    // The new, empty document ("Disconnected"), the main window and the view.
    m_pDoc = std::make_unique<CBollardDoc>();
    m_pFrame = std::make_unique<CMainFrame>();
    m_pView = new CBollardView(*m_pDoc, m_keepAlive);
    m_pFrame->SetView(m_pView, m_pView, &m_pView->List());
    m_pFrame->SetDocumentTitle(m_pDoc->GetTitle());
    QObject::connect(m_pDoc.get(), &CBollardDoc::TitleChanged, m_pFrame.get(), &CMainFrame::SetDocumentTitle);
    QObject::connect(m_pView, &CBollardView::CommandStateChanged, &m_pFrame->Actions(), &CCommandActions::UpdateAll);
    // Copies of server files changed and not uploaded are not let go at close without asking.
    m_pView->OpenedCopies().GuardClose(*m_pFrame);
    // At close: the layout is saved first, then the document logs out of a connected server.
    QObject::connect(m_pFrame.get(), &CMainFrame::Closing, m_pDoc.get(), &CBollardDoc::DeleteContents);

    m_pFrame->AttachFilterControls(m_pDoc->GetConnection());
    m_pFrame->RestoreLayout();
    m_pFrame->show();

    // Posted: the site manager opens, or the address is opened, once the event loop runs.
    CMainFrame* pFrame = m_pFrame.get();
    if (!m_strStartAddress.isEmpty())
    {
        CBollardView* pView = m_pView;
        QMetaObject::invokeMethod(
            pView, [pView, strAddress = m_strStartAddress] { pView->OpenAddress(strAddress); }, Qt::QueuedConnection);
        return true;
    }
    QMetaObject::invokeMethod(
        pFrame, [pFrame] { pFrame->Actions().OnCommand(nsIds::kConnect); }, Qt::QueuedConnection);
    return true;
}
