#include "CapstanDoc.h"

CCapstanDoc::CCapstanDoc(const std::wstring& strDeviceRoot, QObject* pParent)
    : QObject(pParent), m_localFolder(strDeviceRoot)
{
    DeleteContents();
}

// The local folder goes first, then the connection, which logs off in its own destructor when still connected.
CCapstanDoc::~CCapstanDoc() = default;

void CCapstanDoc::SetTitle(const QString& strTitle)
{
    m_strTitle = strTitle;
    emit TitleChanged(m_strTitle);
}

void CCapstanDoc::DeleteContents()
{
    SetTitle(QString::fromLatin1(kDisconnectedTitle));
    if (m_connection.IsConnected()) m_connection.Disconnect();
}
