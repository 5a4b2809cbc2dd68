/*
 * Accepts drops of local files onto a list control's item views and turns them into an upload list
 * handed to a callback. Register installs this object as the event filter of every item-view
 * viewport under the list, and Revoke removes it; Revoke also runs before each new Register and on
 * destruction. The verdict of a drag is made once at its entry and kept in m_effect, which the
 * move events reuse and which drop and leave reset. ProcessDrop checks the data again, builds the
 * list with MakeUploadList, which stats each path, and passes it to the callback.
 */
#include "MyDropTarget.h"

#include "connection/ListCtrlEx.h"
#include "connection/ServerConnection.h"
#include "jobs/UploadDlg.h"
#include "jobs/work/LocalPath.h"
#include "jobs/work/TransferList.h"
#include "platform/DroppedFiles.h"

#include <QAbstractItemView>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QListView>
#include <QTreeView>

#include <sys/stat.h>

CMyDropTarget::CMyDropTarget(CServerConnection& connection, FPostUpload fnPostUpload, QObject* pParent)
    : QObject(pParent), m_connection(connection), m_fnPostUpload(std::move(fnPostUpload))
{
}

CMyDropTarget::~CMyDropTarget()
{
    // Viewports that outlive this object keep no filter that points at it.
    Revoke();
}

void CMyDropTarget::Register(CListCtrlEx& list)
{
    // Only the new list's viewports stay watched: the old ones lose the filter and stop accepting
    // drops.
    Revoke();
    m_pList = &list;
    // Every mode's view: the drop lands on whichever is shown.
    for (QAbstractItemView* pView : list.findChildren<QAbstractItemView*>())
    {
        QWidget* pViewport = pView->viewport();
        pViewport->setAcceptDrops(true);
        pViewport->installEventFilter(this);
        // A QPointer turns null when its viewport is destroyed, and Revoke skips those.
        m_vWatched.append(pViewport);
    }
}

void CMyDropTarget::Revoke()
{
    for (const QPointer<QWidget>& pWatched : m_vWatched)
    {
        if (!pWatched) continue;
        pWatched->removeEventFilter(this);
        pWatched->setAcceptDrops(false);
    }
    m_vWatched.clear();
    m_pList = nullptr;
}

bool CMyDropTarget::IsRegistered() const
{
    return m_pList != nullptr;
}

Qt::DropAction CMyDropTarget::EffectFor(const QMimeData* pData)
{
    return nsDropped::HoldsLocalFiles(pData) ? Qt::CopyAction : Qt::IgnoreAction;
}

bool CMyDropTarget::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // After Revoke, or once the list is gone (the QPointer is null), every event passes through
    // untouched.
    if (!m_pList) return false;
    auto* pViewport = qobject_cast<QWidget*>(pWatched);
    switch (pEvent->type())
    {
    case QEvent::DragEnter:
    {
        auto* pEnter = static_cast<QDragEnterEvent*>(pEvent);
        m_effect = EffectFor(pEnter->mimeData());
        QWidget* pWindow = m_pList->window();
        pWindow->raise();
        pWindow->activateWindow();
        m_pList->setFocus();
        if (m_effect == Qt::CopyAction)
        {
            pEnter->setDropAction(Qt::CopyAction);
            pEnter->accept();
            // The position is in viewport coordinates; mapTo converts it into the list's, which
            // HitTest and SelectRowAt take.
            SelectRowAt(pViewport->mapTo(m_pList, pEnter->position().toPoint()));
        }
        else
        {
            pEnter->ignore();
        }
        // The event is consumed either way, so the view's own drag handling never sees it.
        return true;
    }
    case QEvent::DragMove:
    {
        auto* pMove = static_cast<QDragMoveEvent*>(pEvent);
        // The entry's verdict is reused instead of asking for the mime data again.
        if (m_effect != Qt::CopyAction)
        {
            pMove->ignore();
            return true;
        }
        pMove->setDropAction(Qt::CopyAction);
        pMove->accept();
        SelectRowAt(pViewport->mapTo(m_pList, pMove->position().toPoint()));
        return true;
    }
    case QEvent::Drop:
    {
        auto* pDrop = static_cast<QDropEvent*>(pEvent);
        // The data is checked again rather than trusting m_effect, so Paste can take the same
        // call.
        const Qt::DropAction effect = ProcessDrop(*pDrop->mimeData());
        // Cleared so the next drag starts without a verdict.
        m_effect = Qt::IgnoreAction;
        if (effect == Qt::CopyAction)
        {
            pDrop->setDropAction(Qt::CopyAction);
            pDrop->accept();
        }
        else
        {
            pDrop->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        // A move that arrives without a fresh entry is then refused.
        m_effect = Qt::IgnoreAction;
        return true;
    default:
        return false;
    }
}

void CMyDropTarget::SelectRowAt(const QPoint& ptList)
{
    const int nRow = m_pList->HitTest(ptList);
    // Row -1 addresses every row: selection and focus are cleared from all rows, and a miss
    // (HitTest below 0) leaves no row selected.
    m_pList->SetItemState(-1, 0, CListCtrlEx::kStateSelected | CListCtrlEx::kStateFocused);
    if (nRow >= 0) m_pList->SetItemState(nRow, CListCtrlEx::kStateSelected, CListCtrlEx::kStateSelected);
}

Qt::DropAction CMyDropTarget::ProcessDrop(const QMimeData& data)
{
    if (EffectFor(&data) != Qt::CopyAction) return Qt::IgnoreAction;
    std::unique_ptr<CTransferList> pList = MakeUploadList(m_connection, nsDropped::LocalPaths(data));
    // Nothing left to upload (every path gone) needs no job.
    if (m_fnPostUpload && (pList->Size() > 0 || !pList->GetLeftOut().empty())) m_fnPostUpload(std::move(pList));
    return Qt::CopyAction;
}

std::unique_ptr<CTransferList> CMyDropTarget::MakeUploadList(CServerConnection& connection,
                                                             const QList<QByteArray>& vPaths)
{
    std::unique_ptr<CTransferList> pList = NewTransferList(&connection);
    // The path is copied, so trimming leaves vPaths as it is; trailing slashes go but a lone "/"
    // stays, so "/a/b//" becomes "/a/b".
    for (QByteArray path : vPaths)
    {
        // "/a/b/" names the folder b.
        while (path.size() > 1 && path.endsWith('/'))
            path.chop(1);
        struct stat st
        {
        };
        // stat follows links, so a link to a folder counts as a folder; a path that fails stat is
        // skipped without a word.
        if (path.isEmpty() || ::stat(path.constData(), &st) != 0) continue;
        const qsizetype nSlash = path.lastIndexOf('/');
        // The name is the text after the last slash: "/a/b" gives "b"; "/" and a path with no
        // slash are their own name.
        const QByteArray name = nSlash >= 0 && path.size() > 1 ? path.mid(nSlash + 1) : path;
        // Folders get size 0; the time comes from the modification timespec.
        pList->Add(S_ISDIR(st.st_mode), WideFromLocalBytes(name.toStdString()), WideFromLocalBytes(path.toStdString()),
                   S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size),
                   FileTimeTicksFromTimespec(st.st_mtim));
    }
    return pList;
}
