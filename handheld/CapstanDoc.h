#pragma once
// Capstan's document: the program's one server connection and the device folder of the local pane, and the
// title the main window shows ("Disconnected", or the site manager's "<label> (<host>:<port>)"). There is no file
// to open or save: the document stands for the connection.

#include "LocalFolderState.h"
#include "connection/ServerConnection.h"

#include <QObject>
#include <QString>

#include <string>

class CCapstanDoc : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* kDisconnectedTitle = "Disconnected";

    // Starts as a new document: title "Disconnected", nothing connected, the local pane at the device's root.
    explicit CCapstanDoc(const std::wstring& strDeviceRoot = L"/", QObject* pParent = nullptr);
    ~CCapstanDoc() override;

    CServerConnection& GetConnection() { return m_connection; }
    CLocalFolderState& GetLocalFolder() { return m_localFolder; }
    const QString& GetTitle() const { return m_strTitle; }
    void SetTitle(const QString& strTitle);

    // Back to the empty document: title "Disconnected", then a logoff (QUIT) when a server is connected. Run for
    // a new document, after the view's own disconnection, and when the program closes. The local pane keeps its
    // folder.
    void DeleteContents();

signals:
    void TitleChanged(const QString& strTitle);

private:
    CServerConnection m_connection;
    CLocalFolderState m_localFolder;
    QString m_strTitle;
};
