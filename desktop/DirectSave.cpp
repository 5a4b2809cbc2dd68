/*
 * Does the X11 side of Direct Save for a drag: finds the window Qt's drag speaks for as the owner
 * of XdndSelection, writes the proposed name into that window's XdndDirectSave0 property, reads
 * back the URI a receiver wrote there, checks it against the local file system and deletes the
 * property afterwards. The X calls use Qt's own xcb connection unless a caller passes another;
 * without an X11 connection they report 0, false or empty and change nothing.
 */
#include "DirectSave.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace nsDirectSave
{

namespace
{

// The type of the proposed name; a receiver reads it as text/plain, so no charset goes with it.
constexpr const char* kNameType = "text/plain";
// A URI longer than any local path can be is not read further.
constexpr std::uint32_t kMaxUriLongs = (PATH_MAX + 4096) / 4;

xcb_connection_t* QtConnection()
{
    // qGuiApp is null before the application exists, and the native interface is null off xcb;
    // either gives no connection.
    auto* pX11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return pX11 != nullptr ? pX11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* pConnection, const char* pszName)
{
    // xcb allocates the reply with malloc, so the unique_ptr frees it with std::free; a failed
    // request gives no reply and XCB_ATOM_NONE, and only_if_exists 0 creates a missing atom.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> pReply(
        xcb_intern_atom_reply(pConnection,
                              xcb_intern_atom(pConnection, 0, static_cast<std::uint16_t>(qstrlen(pszName)), pszName),
                              nullptr),
        &std::free);
    return pReply ? pReply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

bool IsThisHost(const QByteArray& host)
{
    if (host.isEmpty() || host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
    char szName[HOST_NAME_MAX + 1] = {};
    // gethostname gets one byte less than the buffer, so the zeroed last byte ends the name even
    // when it is cut short.
    return ::gethostname(szName, sizeof szName - 1) == 0 && host.compare(szName, Qt::CaseInsensitive) == 0;
}

} // namespace

ETarget TargetPath(QByteArray uri, QByteArray& path, QString& strWhy)
{
    path.clear();
    // Some receivers end the text with a terminator or a line break.
    while (!uri.isEmpty() && (uri.back() == '\0' || uri.back() == '\n' || uri.back() == '\r'))
        uri.chop(1);
    constexpr QByteArrayView kScheme("file://");
    if (uri.left(kScheme.size()).toLower() != kScheme) return ETarget::NotLocal;
    const QByteArray rest = uri.mid(kScheme.size());
    const qsizetype nSlash = rest.indexOf('/');
    if (nSlash < 0) return ETarget::NotLocal;
    if (!IsThisHost(rest.left(nSlash))) return ETarget::NotLocal;
    const QByteArray encoded = rest.mid(nSlash);
    // Set before the checks so that each Invalid return below carries this text unless it is
    // replaced.
    strWhy = QStringLiteral("The file manager asked for a place that is not a file name in a folder.");
    if (encoded.contains('?') || encoded.contains('#')) return ETarget::Invalid;
    const QByteArray decoded = QByteArray::fromPercentEncoding(encoded);
    // An encoded %00 would end the path early once it is handed to stat.
    if (decoded.contains('\0')) return ETarget::Invalid;
    const QList<QByteArray> vSteps = decoded.split('/');
    // The first step is the empty one before the leading slash; every other must be a real name.
    for (qsizetype n = 1; n < vSteps.size(); ++n)
    {
        const QByteArray& step = vSteps[n];
        // "/tmp//a" splits to "", "tmp", "", "a" and fails on its empty third step; a trailing
        // slash gives an empty last step.
        if (step.isEmpty() || step == "." || step == "..") return ETarget::Invalid;
    }
    if (vSteps.size() < 2) return ETarget::Invalid;
    // "/tmp/a.txt" gives "/tmp"; "/a.txt" gives an empty folder, which stat checks as "/".
    const QByteArray folder = decoded.left(decoded.lastIndexOf('/'));
    struct stat st
    {
    };
    if (::stat(folder.isEmpty() ? "/" : folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
    {
        strWhy = QStringLiteral("The folder the file manager named is not there.");
        return ETarget::Invalid;
    }
    // lstat does not follow a link, so only a real folder at the path refuses it; a file or a link
    // there passes.
    if (::lstat(decoded.constData(), &st) == 0 && S_ISDIR(st.st_mode))
    {
        strWhy = QStringLiteral("A folder of that name is there already.");
        return ETarget::Invalid;
    }
    strWhy.clear();
    path = decoded;
    return ETarget::Local;
}

bool Available()
{
    return QGuiApplication::platformName() == u"xcb" && QtConnection() != nullptr;
}

std::uint32_t DragWindow()
{
    xcb_connection_t* pConnection = QtConnection();
    if (pConnection == nullptr) return 0;
    const xcb_atom_t selection = Atom(pConnection, "XdndSelection");
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> pReply(
        xcb_get_selection_owner_reply(pConnection, xcb_get_selection_owner(pConnection, selection), nullptr),
        &std::free);
    return pReply ? pReply->owner : 0;
}

bool Propose(std::uint32_t nWindow, const QByteArray& name, xcb_connection_t* pConnection)
{
    if (pConnection == nullptr) pConnection = QtConnection();
    if (pConnection == nullptr || nWindow == 0) return false;
    const xcb_void_cookie_t cookie = xcb_change_property_checked(
        pConnection, XCB_PROP_MODE_REPLACE, nWindow, Atom(pConnection, kFormat), Atom(pConnection, kNameType), 8,
        static_cast<std::uint32_t>(name.size()), name.constData());
    // Waits for the server's answer to the checked request; the error is freed at once and only
    // whether there was one is kept.
    xcb_generic_error_t* pError = xcb_request_check(pConnection, cookie);
    std::free(pError);
    return pError == nullptr;
}

QByteArray ReadTarget(std::uint32_t nWindow, xcb_connection_t* pConnection)
{
    if (pConnection == nullptr) pConnection = QtConnection();
    if (pConnection == nullptr || nWindow == 0) return {};
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> pReply(
        xcb_get_property_reply(pConnection,
                               xcb_get_property(pConnection, 0, nWindow, Atom(pConnection, kFormat),
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxUriLongs),
                               nullptr),
        &std::free);
    // Anything but 8-bit text, or more than a path can hold, is no URI of ours to follow.
    if (!pReply || pReply->format != 8 || pReply->bytes_after != 0) return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(pReply.get())),
                      xcb_get_property_value_length(pReply.get()));
}

void Withdraw(std::uint32_t nWindow, xcb_connection_t* pConnection)
{
    if (pConnection == nullptr) pConnection = QtConnection();
    if (pConnection == nullptr || nWindow == 0) return;
    xcb_delete_property(pConnection, nWindow, Atom(pConnection, kFormat));
    // Nothing waits for a reply here, so the flush is what sends the delete to the server.
    xcb_flush(pConnection);
}

} // namespace nsDirectSave
