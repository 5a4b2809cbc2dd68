#pragma once
// Files and folders that a file manager drops onto the remote list: uploaded into the folder row under the
// pointer, or into the current folder over a file row or empty space. Registered with the list while connected.
//
// During the drag the row under the pointer is selected, so that the user sees where the files go; the view's
// upload takes the first selected row as the target when it is a folder. Data that carries Bollard's own marker
// (rows dragged from our own list) is refused: the no-drop cursor.
//
// Paste takes the same way with the clipboard's list.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class CListCtrlEx;
class CServerConnection;
class CTransferList;
class QMimeData;

class CMyDropTarget : public QObject
{
    Q_OBJECT

public:
    // Takes a list to upload; the view runs it after the drop has completed (posted).
    using FPostUpload = std::function<void(std::unique_ptr<CTransferList>)>;

    CMyDropTarget(CServerConnection& connection, FPostUpload fnPostUpload, QObject* pParent = nullptr);
    ~CMyDropTarget() override;

    // Drops onto the list's views are taken from now on, until Revoke.
    void Register(CListCtrlEx& list);
    void Revoke();
    bool IsRegistered() const;

    // What a drop of pData would do: copy for a list of local files that is not our own, otherwise nothing.
    static Qt::DropAction EffectFor(const QMimeData* pData);
    // The drop processing (drop and Paste): the list's paths that still exist become an upload list, which is
    // posted; paths that are gone are passed over without a word. Copy, even when none was found; nothing
    // for data that is no list of local files.
    Qt::DropAction ProcessDrop(const QMimeData& data);

    // An upload list of local paths (bytes, whole): folder flag, name as relative path, the path itself, size
    // and time from the file system. Paths that do not exist are left out.
    static std::unique_ptr<CTransferList> MakeUploadList(CServerConnection& connection,
                                                         const QList<QByteArray>& vPaths);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    // Clears the selection and selects the row under the point (list coordinates), if any.
    void SelectRowAt(const QPoint& ptList);

    CServerConnection& m_connection;
    FPostUpload m_fnPostUpload;
    QPointer<CListCtrlEx> m_pList;
    QList<QPointer<QWidget>> m_vWatched;
    // The verdict of the drag under way, made once at its entry: asking a foreign program for its list at
    // every move would cost a round trip each time.
    Qt::DropAction m_effect = Qt::IgnoreAction;
};
