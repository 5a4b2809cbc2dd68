#pragma once
// The FTP engine: one object per server connection. Every operation is synchronous and blocks the calling
// thread until the server has answered or the operation has failed; failures are shown to the user through the
// report interface (Report.h) by the engine itself, so callers add no messages of their own.
//
// Command operations return an EResult (Accepted for class 2, Refused for class 4 or 5, Failed otherwise).
// After every data command the client is back in step with the server: the reply that ends it has been read, or
// the control connection has been closed and the user told so. One thread at a time uses a client; there are no
// locks.

#include "BlockingSocket.h"
#include "FTPFileStatus.h"
#include "LogonParameters.h"
#include "RCIPtr.h"
#include "Reply.h"
#include "Representation.h"
#include "Result.h"
#include "Text.h"
#include "TransferNotification.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nsFTP
{

// The data commands, numbered as the engine stores them.
enum EDataCommand : std::int32_t
{
    DC_LIST = 0,
    DC_NLST = 1,
    DC_RETR = 2,
    DC_STOR = 3,
    DC_STOU = 4,
    DC_APPE = 5,
    DC_MLSD = 6, // machine listing (RFC 3659)
};

using TFileStatusSequence = std::vector<nsSP::RCIPtr<CFTPFileStatus>>;
// Takes one listing entry; the record is the callee's to take from, and is cleared before the next line.
using TListingEntryFunction = std::function<void(CFTPFileStatus& status)>;

class CFTPClient
{
public:
    // Reply texts beyond this size are refused: a server that never ends its reply must not eat our memory.
    static constexpr size_t kMaxReplySize = 1024 * 1024;
    // A listing that never ends must not take all memory either: neither in bytes nor in entries (a server can
    // send millions of tiny lines well within the bytes).
    static constexpr std::int64_t kMaxListingSize = std::int64_t{256} * 1024 * 1024;
    static constexpr std::int64_t kMaxListingEntries = 2'000'000;
    // A listing may be long and slow, but each this many bytes of it must come within one time-out.
    static constexpr int kListingProgressBytes = 1024;
    // After a cancel, the replies the server still owes for an aborted transfer are awaited this long at most.
    static constexpr int kCancelRecoverySec = 2;

    explicit CFTPClient(std::unique_ptr<nsSocket::IBlockingSocket> pSocket, int nTimeoutSec = 10,
                        unsigned nBufferSize = 2048, int nReceiveDelayMs = 0);
    virtual ~CFTPClient();
    CFTPClient(const CFTPClient&) = delete;
    CFTPClient& operator=(const CFTPClient&) = delete;

    bool IsConnected() const;
    bool LogOn(const CLogonParameters& logon, int nTimeoutSec);
    EResult LogOff();
    // PWD without any message or status text; the cached directory is not touched.
    EResult SendKeepAlive();

    EResult CurrentDirectory(std::wstring& strDirectory);
    EResult ChangeDirectory(const std::wstring& strPath);
    // The same; a refusal is shown only when fShowRefusal (failures of the connection always are): for a caller
    // that only tries whether a path can be entered.
    EResult ChangeDirectory(const std::wstring& strPath, bool fShowRefusal);
    // The next CurrentDirectory asks the server (PWD) instead of returning the path of the last accepted CWD; for a
    // caller whose CWD was relative and who needs the folder's full path.
    void ForgetCurrentDirectory() { m_strCurrentDir.clear(); }
    // CurrentDirectory would answer without asking the server.
    bool KnowsCurrentDirectory() const { return !m_strCurrentDir.empty(); }
    EResult NewDirectory(const std::wstring& strPath, bool fShowErrors);
    EResult DeleteDirectory(const std::wstring& strPath);
    EResult DeleteRemoteFile(const std::wstring& strPath);
    EResult RenameRemote(const std::wstring& strOldPath, const std::wstring& strNewPath);
    EResult SendSiteCommand(const std::wstring& strArgument);

    // ---- data transfers ----
    // Lists the folder (MLSD where the session uses it, else LIST) into the sequence; on failure the sequence is
    // left as it was. fShowLinks asks for LIST even so: servers may describe a link in MLSD as what it points at
    // (pyftpdlib does), while a UNIX LIST line marks it, and a delete must never walk through one.
    bool ListDirectory(const std::wstring& strPath, TFileStatusSequence& vEntries, bool fPassive,
                       bool fShowLinks = false);
    // Lists the folder as above and hands every entry to fnEntry as soon as its line has arrived, in the server's
    // order. Dates are read against the moment the listing starts and the local zone as it is then. On false
    // the entries already handed out belong to a broken listing.
    bool ListDirectory(const std::wstring& strPath, const TListingEntryFunction& fnEntry, bool fPassive,
                       bool fShowLinks = false);
    // Starts RETR (or STOR when fUpload) in Image type; the caller owns the data socket until CloseTransfer.
    std::unique_ptr<nsSocket::IBlockingSocket> OpenTransfer(const std::wstring& strPath, bool fPassive, bool fUpload);
    // The same for DC_RETR, DC_STOR or DC_APPE, resuming at nOffset: with an offset, REST goes out right before RETR or
    // STOR. A server that refuses REST costs no data: a download starts from the beginning (nOffset comes back 0),
    // an upload appends with APPE instead (the caller has learnt from GetFileSize that the server's file ends at
    // nOffset). APPE takes no REST; its offset is the caller's own bookkeeping.
    std::unique_ptr<nsSocket::IBlockingSocket> OpenTransferAt(const std::wstring& strPath, bool fPassive,
                                                              EDataCommand eCommand, std::uint64_t& nOffset);
    // SIZE in Image type: the exact byte count of a server file. Quiet: many servers lack SIZE, and the callers
    // have a way on without it.
    EResult GetFileSize(const std::wstring& strPath, std::uint64_t& nSize);
    // The server restarts transfers within a stream: its FEAT lists "REST STREAM" (RFC 3659).
    bool CanRestartStream() const;
    // One receive of at most nSize bytes; nReceived is 0 at the end of the file. False after a transport failure.
    bool ReadTransfer(nsSocket::IBlockingSocket& data, char* pBuffer, int nSize, int& nReceived);
    // Sends all nSize bytes. False after a transport failure.
    bool WriteTransfer(nsSocket::IBlockingSocket& data, const char* pBuffer, int nSize, int& nSent);
    // Zero copy for the open interface on a plain connection in Image type: up to nMax bytes from the data
    // connection straight into the file hFile at its position (ReceiveToFile) or from hFile at its position to the
    // connection (SendFromFile). Unsupported (TLS, another type, or the kernel or file system refuses) moves
    // nothing: ReadTransfer and WriteTransfer go on from there. FileFailed leaves errno set for the caller to tell;
    // Failed is a transport failure, told as ReadTransfer and WriteTransfer tell it. End: the data (download) or
    // the file (upload) has ended.
    nsSocket::EFileMove ReceiveToFile(nsSocket::IBlockingSocket& data, int hFile, int nMax, int& nMoved);
    nsSocket::EFileMove SendFromFile(nsSocket::IBlockingSocket& data, int hFile, int nMax, int& nMoved);
    // Ends an OpenTransfer, also after a failed read or write; true when the final reply is of class 2 and no read
    // or write failed. A download closed before its end, or an upload after AbortTransfer, is stopped on the
    // server (ABOR) without waiting for the rest of its data; false then.
    bool CloseTransfer(std::unique_ptr<nsSocket::IBlockingSocket> pData);
    // During a closed-loop transfer: asks it to stop (Accepted at once); during an open one: its CloseTransfer
    // aborts it. Otherwise: sends ABOR.
    EResult AbortTransfer();
    // The closed loop: opens the data connection, moves everything between it and the notification, closes
    // it and checks the final reply.
    bool RunDataCommand(ITransferNotification& notification, EDataCommand eCommand, const std::wstring& strPath,
                        const CRepresentation& representation, bool fPassive);
    bool IsTransferRunning() const { return m_fTransferRunning; }
    // The reply that ended the last data command (a listing, a transfer); empty when none could be read. Servers
    // say more there than the code: pure-ftpd, for one, that it cut a listing short.
    const std::wstring& GetLastFinalReply() const { return m_strLastFinalReply; }

    // ---- what this session found (valid after a successful LogOn) ----
    // The control connection runs over TLS, and so do data connections (PROT P).
    bool IsEncrypted() const { return m_pSocket && m_pSocket->IsTlsActive(); }
    // Names go as UTF-8 (those read byte for byte go back as their bytes); false when the site says Latin-1.
    bool IsUtf8() const { return m_eWireCharset == EWireCharset::Utf8; }
    // Folders are listed with MLSD.
    bool UsesMachineListings() const { return m_fMachineListings; }
    // The features the server listed in its FEAT reply (each line without its leading space), empty when it was
    // not asked or refused.
    const std::vector<std::wstring>& GetFeatures() const { return m_vFeatures; }
    bool HasFeature(const std::wstring& strName) const;
    // The feature line's first word (or the whole text) is the name, letter case aside.
    static bool HasFeatureName(const std::wstring& strFeature, const std::wstring& strName);
    // The server named the folder it started in; false when it would not say and the session starts at "/".
    bool IsHomeFolderKnown() const { return m_fHomeFolderKnown; }
    // The fingerprint the user chose to always trust during the last logon; empty when there was no such choice.
    // The caller stores it with the site.
    const std::wstring& GetNewlyTrustedFingerprint() const { return m_strNewTrustedFingerprint; }
    // The certificate the control connection's server showed; empty while no TLS runs. Further connections to the
    // same server check theirs against it instead of asking the user again.
    nsSocket::CCertificateInfo GetPeerCertificate() const
    {
        return IsEncrypted() ? m_pSocket->GetPeerCertificate() : nsSocket::CCertificateInfo{};
    }

    // ---- cancel ----
    // The signal (not owned; null: none) that ends every wait of this client at once, on the control connection
    // and on its data connections. A cancel is no failure: nothing is shown for it, and the operation returns as
    // failed with WasCancelled() true. Afterwards the client is in step with the server, or it has closed the
    // control connection and said so on the status line:
    // - before a command goes out: the command does not happen;
    // - while a reply is owed: the reply is still awaited for at most settle (a command whose reply is under way
    //   then ends in step), else the connection is closed;
    // - while a transfer or listing moves data: it is aborted (ABOR) and the replies the server owes are read
    //   within kCancelRecoverySec, as after any abort.
    // Set while no operation runs (CCancelScope does that for a scope).
    void SetCancelSignal(const nsSocket::CCancelSignal* pCancel,
                         std::chrono::milliseconds settle = std::chrono::milliseconds(0));
    const nsSocket::CCancelSignal* GetCancelSignal() const { return m_pCancel; }
    std::chrono::milliseconds GetCancelSettle() const { return m_settle; }
    // An operation since the signal was set met it.
    bool WasCancelled() const { return m_fCancelled; }

    int GetTimeout() const { return m_nTimeout; }
    void SetMaxListingSize(std::int64_t nBytes) { m_nMaxListingSize = nBytes; }
    void SetMaxListingEntries(std::int64_t nEntries) { m_nMaxListingEntries = nEntries; }
    const CLogonParameters& GetLogonParameters() const { return m_logon; }
    void SetRestartAllowed(bool fAllowed) { m_fRestartAllowed = fAllowed; }
    bool IsRestartAllowed() const { return m_fRestartAllowed; }

protected:
    bool OpenControl(const std::wstring& strHost, unsigned short nPort);
    void CloseControl();
    bool SendCommandLine(const std::wstring& strCommand, bool fReport);
    bool ReadReplyLine(std::wstring& strLine, bool fReport);
    // Receives until at least one whole line is queued; throws what the socket throws. A close or an oversized
    // line drops the connection (and is told when fReport) with nothing queued.
    void ReceiveReplyLines(bool fReport);
    bool ReadReply(CReply& reply, bool fReport);
    EResult ClassifyReply(const CReply& reply, bool fReport);

    EResult SetRepresentation(const CRepresentation& representation);
    // The address (host order) and port of a PASV reply.
    EResult RequestPassive(std::uint32_t& nAddress, unsigned short& nPort);
    EResult SendPortCommand(const std::wstring& strAddress, unsigned short nPort);
    // Only a connection from the control connection's peer is taken; others are closed while the wait goes on.
    // pnRestartAt: see OpenTransferAt.
    bool OpenActiveData(EDataCommand eCommand, const std::wstring& strPath, nsSocket::IBlockingSocket& data,
                        std::uint64_t* pnRestartAt = nullptr);
    bool OpenPassiveData(EDataCommand eCommand, const std::wstring& strPath, nsSocket::IBlockingSocket& data,
                         std::uint64_t* pnRestartAt = nullptr);
    // The line of a data command; empty for an unknown number.
    static std::wstring DataCommandLine(EDataCommand eCommand, const std::wstring& strPath);
    // Parses the address and port out of a PASV reply text; false when the text has no usable group.
    static bool ParsePassiveReply(const std::wstring& strText, std::uint32_t& nAddress, unsigned short& nPort);
    // The port of an EPSV reply, "(|||6446|)"; false when the text has none.
    static bool ParseExtendedPassiveReply(const std::wstring& strText, unsigned short& nPort);
    // A host field as users write it: "[::1]" and "[::1]:2121" give the bare address, and the latter its port.
    static void SplitHostAndPort(const std::wstring& strHost, std::wstring& strName, unsigned short& nPort);

    // Sends a command and reads its reply, both with reporting; on failure shows what reply text came.
    bool SendAndRead(const std::wstring& strCommand, CReply& reply);
    // The common pattern of the single-reply commands: send, read, classify with reporting.
    EResult SimpleCommand(const std::wstring& strCommand);

private:
    // How the data moved by a closed loop ended.
    enum class ELoopEnd
    {
        Completed,
        Aborted, // on request; the server has not been told yet
        Failed,  // a transport failure, shown and the data connection dropped
    };

    // From the greeting to the home folder; false when the logon failed (shown), the connection maybe still open
    // and, with fInStep, its last reply read and no more owed.
    bool RunLogonSequence(const std::wstring& strTarget, bool& fInStep);
    // PWD after the logon; false only when the connection was lost meanwhile.
    bool ReadHomeFolder();
    enum class EActiveWait
    {
        Connection, // the listener has a connection to take
        Reply,      // the control connection has something to read: the server gave up on connecting
        TimedOut,
    };
    // While the server is to connect to our listener, watches the control connection as well. Throws the
    // cancellation, or what poll throws.
    EActiveWait WaitForActiveData(nsSocket::IBlockingSocket& listener, std::chrono::steady_clock::time_point deadline);
    // AUTH TLS and the handshake, as the site's encryption asks; false when the logon cannot go on.
    bool NegotiateTls(const std::wstring& strHost);
    // Whether to go on with a certificate: verified, remembered for the site, or accepted by the user.
    bool TrustCertificate();
    // What follows the logon sequence: PBSZ and PROT on an encrypted connection, FEAT, OPTS UTF8.
    bool SetUpSession();
    // The port of a passive data connection: EPSV first where extended commands are on, PASV otherwise or
    // after the server refused EPSV. fExtended: the port came from EPSV.
    bool RequestDataPort(unsigned short& nPort, bool& fExtended);
    // Before a data connection under TLS 1.3: when it could only offer a ticket used before, logs on again
    // (TLS 1.2 where the server speaks it) and returns to the folder. False when that failed (shown).
    bool EnsureFreshTlsTicket();
    // Readies a data connection that has just been opened: buffered, and with the TLS handshake when data
    // connections are protected.
    bool ProtectDataConnection(nsSocket::IBlockingSocket& data);
    bool UseExtendedCommands() const;

    // Makes the server's representation the wanted one, sending TYPE only when it changes.
    bool EnsureRepresentation(const CRepresentation& representation);
    // Sends the data command and expects a preliminary (class 1) reply; REST before it, see OpenTransferAt.
    bool StartDataCommand(EDataCommand eCommand, const std::wstring& strPath, std::uint64_t* pnRestartAt = nullptr);
    // Moves the data of a data command between the connection and the notification, until the end, an abort
    // request or a failure.
    ELoopEnd TransferLoop(nsSocket::IBlockingSocket& data, ITransferNotification& notification, EDataCommand eCommand);
    // The reply that ends a data command, after any preliminary ones; true for class 2. A reply of another class
    // is shown when fShowRefusal (after a failure that has been shown already, it is not). When no reply can be
    // read, the control connection is closed and the user told so: a reply left unread would be taken for the
    // next command's.
    bool ReadFinalReply(bool fShowRefusal);
    // The reply that ends a command, after any preliminary ones, of whatever class; false when none could be read
    // (the connection then closed and the user told so, unless the line read merely had no valid code).
    bool ReadEndingReply(CReply& reply);
    // Stops a data command on the server when the transfer was given up (a Cancel) or its data connection never
    // came: ABOR, the data connection (if any) closed at once, then back in step (ResyncControl).
    void AbortDataCommand(nsSocket::IBlockingSocket* pData);
    // After a data command was broken off, servers differ in what they still send (the command's end, ABOR's
    // answer, statistics, or nothing at all), so no count of replies can be waited for. NOOP's answer comes
    // after all of it: everything up to a 200 is read away. Drops the connection only when that fails.
    bool ResyncControl();
    // A transport failure while data moves: tells the user and drops the data connection.
    bool FailDataTransfer(nsSocket::IBlockingSocket& data, const std::wstring& strText);
    // The user's cancel while data moves: drops the data connection without a word. Returns false.
    bool CancelDataTransfer(nsSocket::IBlockingSocket& data);
    // Fails the read: tells the user (when reporting) and drops the connection.
    bool FailControl(const std::wstring& strText, bool fReport);
    // Drops the control connection (when the read has not already) because the server's replies can no longer
    // be matched to the commands, and tells the user why.
    void GiveUpControl(const std::wstring& strReason);

    // The cancel is set and counts now (not while the replies of an abort are read).
    bool IsCancelSignalled() const;
    // A cancel met with a reply owed and no time to wait for it: closes the control connection, says so on the
    // status line. Returns false.
    bool CancelControl();
    // Goes on reading a reply whose wait the cancel ended, without the cancel, for at most the settle time; false
    // when there is none (or this reply has had it already).
    bool BeginSettle();
    // After a cancel (or an abort), the replies still owed are read without the cancel and, when the user has
    // cancelled, within kCancelRecoverySec.
    class CRecovery;
    friend class CRecovery;
    // One reply, however slowly it trickles in, within one time-out.
    class CReplyWait;
    friend class CReplyWait;

    std::wstring m_strCurrentDir;
    int m_nTimeout;
    int m_nReceiveDelay;
    std::wstring m_strEol = L"\r\n";
    std::vector<char> m_vBuffer;
    // Whether zero copy may carry the open transfer's bytes: plain, and in Image type.
    bool CanMoveWithoutCopy(const nsSocket::IBlockingSocket& data) const;
    // A zero-copy step that threw: the transfer is given up (said as a Cancel, or as its failure).
    nsSocket::EFileMove FailFileMove(nsSocket::IBlockingSocket& data, const nsSocket::CBlockingSocketException& e);
    std::deque<std::string> m_qLines;
    std::unique_ptr<CRepresentation> m_pRepresentation;
    std::unique_ptr<nsSocket::IBlockingSocket> m_pSocket;
    // Read on the user-interface thread while a worker transfers: atomic so the sanitizer has nothing to say.
    std::atomic<bool> m_fTransferRunning{false};
    std::atomic<bool> m_fAbortRequested{false};
    // The open transfer failed on our side (shown already): its final reply is taken quietly.
    bool m_fTransferFailed = false;
    // The open transfer is an upload; a download whose end has been read.
    bool m_fTransferUpload = false;
    bool m_fTransferAtEnd = false;
    bool m_fRestartAllowed = true;
    CLogonParameters m_logon;

    std::int64_t m_nMaxListingSize = kMaxListingSize;
    std::int64_t m_nMaxListingEntries = kMaxListingEntries;
    // Received text after the last line feed: a line that has not fully arrived yet.
    std::string m_strPending;
    // Why the control connection was last dropped, for the text that says so.
    std::wstring m_strControlFailure;
    std::wstring m_strLastFinalReply;

    // ---- per session ----
    EWireCharset m_eWireCharset = EWireCharset::Latin1;
    // PROT P was accepted: every data connection starts TLS.
    bool m_fProtectData = false;
    // The server refused EPSV: PASV for the rest of the session.
    bool m_fExtendedPassiveRefused = false;
    bool m_fMachineListings = false;
    bool m_fHomeFolderKnown = true;
    // Host and port of the last logon; and of a server that refused a logon with TLS 1.2 at most.
    std::wstring m_strLogonTarget;
    std::wstring m_strTls13OnlyTarget;
    std::vector<std::wstring> m_vFeatures;
    std::wstring m_strNewTrustedFingerprint;

    // ---- cancel ----
    const nsSocket::CCancelSignal* m_pCancel = nullptr;
    std::chrono::milliseconds m_settle{0};
    bool m_fCancelled = false;
    // The open transfer's wait was broken off by the cancel signal: its close aborts it.
    bool m_fTransferCancelled = false;
    // The rest of a reply is read after a cancel; the reply's own limit still holds.
    bool m_fSettling = false;
    bool m_fRecovering = false;
    std::chrono::steady_clock::time_point m_replyDeadline = std::chrono::steady_clock::time_point::max();
};

class CFTPClient::CRecovery
{
public:
    // pData: the transfer's data connection, which is closed meanwhile; may be null.
    CRecovery(CFTPClient& client, nsSocket::IBlockingSocket* pData);
    ~CRecovery();
    CRecovery(const CRecovery&) = delete;
    CRecovery& operator=(const CRecovery&) = delete;

private:
    CFTPClient& m_client;
    bool m_fOuter;
    int m_nTimeout;
};

// Gives a client a cancel signal (and the time a cancelled command may still take to get its reply) for the
// scope's life, then the ones it had before. Made and ended on the thread that uses the client; only the signal
// itself is touched by other threads.
class CCancelScope
{
public:
    CCancelScope(CFTPClient& client, const nsSocket::CCancelSignal& cancel,
                 std::chrono::milliseconds settle = std::chrono::milliseconds(0))
        : m_client(client), m_pPrevious(client.GetCancelSignal()), m_previousSettle(client.GetCancelSettle())
    {
        m_client.SetCancelSignal(&cancel, settle);
    }
    ~CCancelScope() { m_client.SetCancelSignal(m_pPrevious, m_previousSettle); }
    CCancelScope(const CCancelScope&) = delete;
    CCancelScope& operator=(const CCancelScope&) = delete;

private:
    CFTPClient& m_client;
    const nsSocket::CCancelSignal* m_pPrevious;
    std::chrono::milliseconds m_previousSettle;
};

} // namespace nsFTP
