#pragma once
// Bollard's document: the program's one server connection, and the title the main window shows for it
// ("Disconnected", or the site manager's "<label> (<host>:<port>)"). There is no file to open or save: the
// document stands for the connection.

#include "connection/ServerConnection.h"

#include <QObject>
#include <QString>

class CBollardDoc : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* kDisconnectedTitle = "Disconnected";

    // Starts as a new document: title "Disconnected", nothing connected.
    explicit CBollardDoc(QObject* pParent = nullptr);
    ~CBollardDoc() override;

    CServerConnection& GetConnection() { return m_connection; }
    const QString& GetTitle() const { return m_strTitle; }
    void SetTitle(const QString& strTitle);

    // Back to the empty document: title "Disconnected", then a logoff (QUIT) when a server is connected. Run
    // after the view's own disconnection, and when the program closes.
    void DeleteContents();

signals:
    void TitleChanged(const QString& strTitle);

private:
    CServerConnection m_connection;
    QString m_strTitle;
};
