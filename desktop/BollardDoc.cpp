#include "BollardDoc.h"

CBollardDoc::CBollardDoc(QObject* pParent) : QObject(pParent)
{
    DeleteContents();
}

// The connection logs off in its own destructor when it is still connected.
CBollardDoc::~CBollardDoc() = default;

void CBollardDoc::SetTitle(const QString& strTitle)
{
    m_strTitle = strTitle;
    emit TitleChanged(m_strTitle);
}

void CBollardDoc::DeleteContents()
{
    SetTitle(QString::fromLatin1(kDisconnectedTitle));
    if (m_connection.IsConnected()) m_connection.Disconnect();
}
