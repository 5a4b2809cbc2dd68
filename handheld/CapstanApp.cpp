#include "CapstanApp.h"

#include "CapstanDoc.h"
#include "CapstanView.h"
#include "LocalOperations.h"
#include "MainFrame.h"
#include "TouchInput.h"
#include "jobs/work/LocalPath.h"
#include "platform/CommandActions.h"
#include "sites/CertificateDlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <sys/stat.h>

CCapstanApp::CCapstanApp() = default;

CCapstanApp::~CCapstanApp()
{
    // The frame and its view go before the document they work on.
    m_pFrame.reset();
    m_pDoc.reset();
}

bool CCapstanApp::InitInstance()
{
    // Sockets need no set-up of their own here. Qt's own settings, if it keeps any, go under the maker's name.
    QCoreApplication::setOrganizationName(QStringLiteral("Ravelin"));
    nsTouch::InstallTouchSupport();
    // Without it, a certificate that does not verify is refused with a message instead of asked about.
    InstallCertificateQuestion();

    // The new, empty document ("Disconnected"), the main window and the view.
    m_pDoc = std::make_unique<CCapstanDoc>(m_strDeviceRoot.empty() ? StartFolder() : m_strDeviceRoot);
    m_pFrame = std::make_unique<CMainFrame>();
    m_pView = new CCapstanView(*m_pDoc, m_keepAlive);
    m_pFrame->SetView(m_pView, m_pView, {&m_pView->RemoteList(), &m_pView->LocalList()});
    m_pFrame->SetDocumentTitle(m_pDoc->GetTitle());
    QObject::connect(m_pDoc.get(), &CCapstanDoc::TitleChanged, m_pFrame.get(), &CMainFrame::SetDocumentTitle);
    QObject::connect(m_pView, &CCapstanView::CommandStateChanged, &m_pFrame->Actions(), &CCommandActions::UpdateAll);
    QObject::connect(m_pFrame.get(), &CMainFrame::NewDocument, m_pFrame.get(), [this] { OnFileNew(); });
    // Copies of server files changed and not uploaded are not let go at close without asking.
    m_pView->OpenedCopies().GuardClose(*m_pFrame);
    QObject::connect(m_pFrame.get(), &CMainFrame::Closing, m_pDoc.get(), &CCapstanDoc::DeleteContents);

    m_pView->OnInitialUpdate();
    m_pFrame->ShowAtStart();

    // Sent, not posted: the site manager opens before anything else happens.
    m_pFrame->Actions().OnCommand(nsIds::kConnect);
    return true;
}

void CCapstanApp::OnFileNew()
{
    m_pDoc->DeleteContents();
    m_pView->OnInitialUpdate();
}

std::wstring CCapstanApp::StartFolder()
{
    const std::optional<std::string> strLast = CLocalOperations::LastShownFolder();
    struct stat st
    {
    };
    if (strLast && !strLast->empty() && ::stat(strLast->c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return WideFromLocalBytes(*strLast);
    const QByteArray home = QFile::encodeName(QDir::homePath());
    if (!home.isEmpty() && ::stat(home.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return WideFromLocalBytes(home.toStdString());
    return L"/";
}
