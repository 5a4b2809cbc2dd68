#pragma once
// Deciding whether a saved copy goes back to the server, and sending it: a fresh listing of the copy's folder tells
// whether the server's file changed since it was opened, the question says so ("<name> has changed. Upload it to
// <server path>?": Yes, No, or always for this file this session), and the upload is the ordinary upload job
// behind its progress dialog; the folder shown is read again when it is the file's folder.

#include "platform/ProgramKind.h"

#include <cstdint>
#include <set>
#include <string>

class CServerConnection;
class IOpenedCopiesHost;
class QWidget;
struct COpenedCopy;

class CCopyUpload
{
public:
    // The questions belong to the view's window and take the program kind's form.
    CCopyUpload(CServerConnection& connection, IOpenedCopiesHost& host, QWidget& view, EProgramKind kind);
    CCopyUpload(const CCopyUpload&) = delete;
    CCopyUpload& operator=(const CCopyUpload&) = delete;

    // A copy whose content differs from what the server was last known to have: the question and the upload, as
    // a command of the view.
    void AskAndUpload(COpenedCopy& copy);

private:
    // From a fresh listing of the copy's folder: the server's file as it is now; Unknown when the listing failed.
    enum class EServerState
    {
        Same,
        Changed,
        Gone,
        Unknown,
    };
    EServerState LookAtServer(const COpenedCopy& copy, std::int64_t& nSize, std::uint64_t& nModified);
    bool Upload(const COpenedCopy& copy);
    QWidget* DialogParent() const;

    CServerConnection& m_connection;
    IOpenedCopiesHost& m_host;
    QWidget& m_view;
    const EProgramKind m_kind;
    // Server files (server key and path) whose saves are uploaded without a question, for this session.
    std::set<std::wstring> m_setAlways;
};
