// CFTPClient: data connections (passive and active), the closed transfer loop, listings and the open transfer
// interface used by the jobs.

#include "FTPClient.h"

#include "ListParser.h"
#include "MachineListing.h"
#include "Report.h"

#include <arpa/inet.h>
#include <poll.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <utility>

namespace nsFTP
{

namespace
{

using nsSocket::CBlockingSocketException;

// Parses a listing while it arrives and hands each entry on at once, up to the entry cap.
class CListingSink : public CLineSink
{
public:
    // fMachine: the lines are MLSD facts, not LIST lines.
    CListingSink(const std::wstring& strPath, std::int64_t nMaxEntries, const TListingEntryFunction& fnEntry,
                 EWireCharset eCharset, bool fMachine)
        : m_parser(static_cast<std::int64_t>(std::time(nullptr)), eCharset), m_machineParser(eCharset),
          m_strPath(strPath), m_nMaxEntries(nMaxEntries), m_fnEntry(fnEntry), m_fMachine(fMachine)
    {
    }

    std::wstring GetStopReason() const override
    {
        if (!m_fFull) return {};
        return L"The server's listing has more than " + std::to_wstring(m_nMaxEntries) +
               L" entries. It was not read to the end.";
    }

protected:
    void OnLine(std::string_view strLine) override
    {
        if (m_fFull || !Parse(strLine)) return;
        if (m_nEntries == m_nMaxEntries)
        {
            m_fFull = true;
            return;
        }
        ++m_nEntries;
        m_status.m_strPath = m_strPath;
        m_fnEntry(m_status);
    }

private:
    bool Parse(std::string_view strLine)
    {
        // Both parsers read the bytes and decode each text on its own, so that a name is read as UTF-8 or byte
        // for byte by what it holds, whatever the other columns hold.
        return m_fMachine ? m_machineParser.Parse(strLine, m_status) : m_parser.Parse(strLine, m_status);
    }

    CListParser m_parser;
    CMachineListParser m_machineParser;
    CFTPFileStatus m_status;
    // Made once: every entry shares it.
    CSharedText m_strPath;
    std::int64_t m_nMaxEntries;
    std::int64_t m_nEntries = 0;
    bool m_fFull = false;
    const TListingEntryFunction& m_fnEntry;
    bool m_fMachine;
};

bool IsReceiveCommand(EDataCommand eCommand)
{
    return eCommand == DC_LIST || eCommand == DC_NLST || eCommand == DC_RETR || eCommand == DC_MLSD;
}

// A server may send several preliminary replies before the final one; more than this many is not a server
// that will ever finish.
constexpr int kMaxPreliminaryReplies = 8;

// Closes a data connection; a failing close still lets go of the handle, and gives the text that says why (empty
// when it closed in order). Over TLS the close sends what was still waiting to go, so a failure can mean data
// lost.
std::wstring CloseData(nsSocket::IBlockingSocket& data)
{
    try
    {
        data.Close();
    }
    catch (const CBlockingSocketException& e)
    {
        data.CloseQuietly();
        return e.GetErrorText();
    }
    return {};
}

} // namespace

std::wstring CFTPClient::DataCommandLine(EDataCommand eCommand, const std::wstring& strPath)
{
    switch (eCommand)
    {
    case DC_LIST:
        return strPath.empty() ? L"LIST" : L"LIST " + strPath;
    case DC_NLST:
        return strPath.empty() ? L"NLST" : L"NLST " + strPath;
    case DC_RETR:
        return L"RETR " + strPath;
    case DC_STOR:
        return L"STOR " + strPath;
    case DC_STOU:
        return L"STOU " + strPath;
    case DC_APPE:
        return L"APPE " + strPath;
    case DC_MLSD:
        return strPath.empty() ? L"MLSD" : L"MLSD " + strPath;
    default:
        return {};
    }
}

// ---- representation ----

EResult CFTPClient::SetRepresentation(const CRepresentation& representation)
{
    std::wstring strLine;
    switch (representation.m_nType)
    {
    case CRepresentation::ASCII:
        strLine = L"TYPE A";
        break;
    case CRepresentation::EBCDIC:
        strLine = L"TYPE E";
        break;
    case CRepresentation::Image:
        strLine = L"TYPE I";
        break;
    case CRepresentation::Local:
        // Bytes of 8 bits: the only size that this client's byte streams can carry.
        strLine = L"TYPE L 8";
        break;
    default:
        return EResult::Failed;
    }
    const std::wstring strTypeOnly = strLine;
    if (representation.m_nType == CRepresentation::ASCII || representation.m_nType == CRepresentation::EBCDIC)
    {
        switch (representation.m_nFormat)
        {
        case CRepresentation::NonPrint:
            strLine += L" N";
            break;
        case CRepresentation::TelnetFormat:
            strLine += L" T";
            break;
        case CRepresentation::CarriageControl:
            strLine += L" C";
            break;
        default:
            break;
        }
    }
    if (strLine == strTypeOnly) return SimpleCommand(strLine);
    // Non-print is the default format, and some servers refuse to hear it named ("TYPE A N" gets 504 from
    // them): then ask for the type alone before telling the user anything.
    CReply reply;
    if (!SendAndRead(strLine, reply)) return EResult::Failed;
    if (reply.Class() == 5 && representation.m_nFormat == CRepresentation::NonPrint) return SimpleCommand(strTypeOnly);
    return ClassifyReply(reply, true);
}

bool CFTPClient::EnsureRepresentation(const CRepresentation& representation)
{
    // What a server assumes after logon.
    if (!m_pRepresentation) m_pRepresentation = std::make_unique<CRepresentation>();
    if (*m_pRepresentation == representation) return true;
    if (SetRepresentation(representation) != EResult::Accepted) return false;
    // A failed TYPE may have closed the connection and with it the representation.
    if (!m_pRepresentation) m_pRepresentation = std::make_unique<CRepresentation>();
    *m_pRepresentation = representation;
    return true;
}

// ---- passive and active mode ----

bool CFTPClient::ParsePassiveReply(const std::wstring& strText, std::uint32_t& nAddress, unsigned short& nPort)
{
    int nState = 0;
    int nCounter = 4;
    std::uint32_t nNumber = 0;
    std::uint32_t nAddr = 0;
    std::uint32_t nPortValue = 0;
    for (wchar_t ch : strText)
    {
        const bool fDigit = ch >= L'0' && ch <= L'9';
        switch (nState)
        {
        case 0:
            if (ch == L'(') nState = 1;
            break;
        case 1:
            if (fDigit)
                nNumber = nNumber * 10 + static_cast<std::uint32_t>(ch - L'0');
            else if (ch == L',')
            {
                if (nNumber > 255) return false;
                --nCounter;
                if (nCounter == 0)
                {
                    nAddr += nNumber;
                    nState = 2;
                }
                else
                {
                    nAddr += nNumber << (8 * nCounter);
                }
                nNumber = 0;
            }
            else
                return false;
            break;
        case 2:
            if (fDigit)
                nNumber = nNumber * 10 + static_cast<std::uint32_t>(ch - L'0');
            else if (ch == L',')
            {
                if (nNumber > 255) return false;
                nPortValue = nNumber << 8;
                nNumber = 0;
                nState = 3;
            }
            else
                return false;
            break;
        case 3:
            if (fDigit)
                nNumber = nNumber * 10 + static_cast<std::uint32_t>(ch - L'0');
            else if (ch == L')')
            {
                if (nNumber > 255) return false;
                nPortValue += nNumber;
                nState = 4;
            }
            else
                return false;
            break;
        default:
            break;
        }
        // Keep the running number bounded on absurd input; the groups are bytes anyway.
        if (nNumber > 0xFFFFFF) nNumber = 0xFFFFFF;
        if (nState == 4) break;
    }
    if (nState != 4) return false;
    nAddress = nAddr;
    nPort = static_cast<unsigned short>(nPortValue);
    return true;
}

EResult CFTPClient::RequestPassive(std::uint32_t& nAddress, unsigned short& nPort)
{
    CReply reply;
    if (!SendAndRead(L"PASV", reply)) return EResult::Failed;
    if (reply.Class() != 2) return ClassifyReply(reply, true);
    if (ParsePassiveReply(reply.Value(), nAddress, nPort)) return EResult::Accepted;
    // A number beyond a byte is no address or port at all; reading past it would aim the connection anywhere.
    ReportError(L"The server's answer to PASV is malformed: it does not name an address and a port as six numbers "
                L"from 0 to 255 in parentheses, so no data connection could be opened.\n\n" +
                reply.Value());
    return EResult::Failed;
}

bool CFTPClient::ParseExtendedPassiveReply(const std::wstring& strText, unsigned short& nPort)
{
    // "(" then the delimiter three times, the port, the delimiter again and ")": (|||6446|).
    const size_t nOpen = strText.find(L'(');
    if (nOpen == std::wstring::npos || nOpen + 1 >= strText.size()) return false;
    const wchar_t chDelimiter = strText[nOpen + 1];
    if (chDelimiter < 33 || chDelimiter > 126 || (chDelimiter >= L'0' && chDelimiter <= L'9')) return false;
    size_t i = nOpen + 1;
    for (int n = 0; n < 3; ++n, ++i)
        if (i >= strText.size() || strText[i] != chDelimiter) return false;
    unsigned long nValue = 0;
    const size_t nDigits = i;
    for (; i < strText.size() && strText[i] >= L'0' && strText[i] <= L'9'; ++i)
    {
        nValue = nValue * 10 + static_cast<unsigned long>(strText[i] - L'0');
        if (nValue > 65535) return false;
    }
    if (i == nDigits || nValue == 0 || i + 1 >= strText.size() || strText[i] != chDelimiter || strText[i + 1] != L')')
        return false;
    nPort = static_cast<unsigned short>(nValue);
    return true;
}

bool CFTPClient::UseExtendedCommands() const
{
    // A server that announces EPSV gets it first; one that announces nothing more than RFC 959 gets PASV, as it
    // always did, without a refused command on the way.
    if (m_logon.m_fExtensions && HasFeature(L"EPSV")) return true;
    // PASV and PORT cannot name an IPv6 address.
    nsSocket::CSocketAddress peer;
    try
    {
        m_pSocket->GetPeerAddress(peer);
    }
    catch (const CBlockingSocketException&)
    {
        return false;
    }
    return peer.IsIPv6();
}

bool CFTPClient::RequestDataPort(unsigned short& nPort, bool& fExtended)
{
    fExtended = false;
    if (!m_fExtendedPassiveRefused && UseExtendedCommands())
    {
        CReply reply;
        if (!SendAndRead(L"EPSV", reply)) return false;
        if (reply.Class() == 4 || reply.Class() == 5)
        {
            // Not only servers of old (500-502) refuse it: some answer 425 or 550 for a command they will not
            // do in this setting. PASV from now on; a 421 has closed the connection, and PASV finds that.
            if (!IsConnected()) return ClassifyReply(reply, true) == EResult::Accepted;
            m_fExtendedPassiveRefused = true;
        }
        else if (reply.Class() != 2)
            return ClassifyReply(reply, true) == EResult::Accepted;
        else if (ParseExtendedPassiveReply(reply.Value(), nPort))
        {
            fExtended = true;
            return true;
        }
        else
        {
            ReportError(reply.Value());
            return false;
        }
    }
    std::uint32_t nAddress = 0;
    return RequestPassive(nAddress, nPort) == EResult::Accepted;
}

bool CFTPClient::ProtectDataConnection(nsSocket::IBlockingSocket& data)
{
    // Data moves in blocks of a KiB or two: the socket reads ahead and gathers, so that it does not cost a system
    // call or two per block.
    data.SetBuffered(true);
    if (!m_fProtectData) return true;
    try
    {
        data.StartDataTls(m_nTimeout);
        return true;
    }
    catch (const CBlockingSocketException& e)
    {
        data.CloseQuietly();
        if (e.IsCancelled())
        {
            m_fCancelled = true;
            AbortDataCommand(&data);
            return false;
        }
        ReportError(e.GetErrorText());
    }
    // The server has taken the command: its word on the failed data connection is still to come.
    ReadFinalReply(false);
    return false;
}

EResult CFTPClient::SendPortCommand(const std::wstring& strAddress, unsigned short nPort)
{
    std::wstring strLine =
        L"PORT " + strAddress + L"," + std::to_wstring((nPort >> 8) & 0xFF) + L"," + std::to_wstring(nPort & 0xFF);
    for (wchar_t& ch : strLine)
        if (ch == L'.') ch = L',';
    return SimpleCommand(strLine);
}

bool CFTPClient::StartDataCommand(EDataCommand eCommand, const std::wstring& strPath, std::uint64_t* pnRestartAt)
{
    CReply reply;
    if (pnRestartAt != nullptr && *pnRestartAt > 0 && (eCommand == DC_RETR || eCommand == DC_STOR))
    {
        // Right before the command: some servers forget a REST marker when another command comes between.
        if (!SendAndRead(L"REST " + std::to_wstring(*pnRestartAt), reply)) return false;
        if (reply.Class() != 3)
        {
            if (reply.Class() != 4 && reply.Class() != 5)
            {
                ReportError(reply.Value());
                return false;
            }
            // Refused: a download takes the whole file, an upload appends to the server's end (the same place).
            if (eCommand == DC_RETR)
                *pnRestartAt = 0;
            else
                eCommand = DC_APPE;
        }
    }
    if (!SendAndRead(DataCommandLine(eCommand, strPath), reply)) return false;
    if (reply.Class() == 1) return true;
    ReportError(reply.Value());
    return false;
}

bool CFTPClient::OpenPassiveData(EDataCommand eCommand, const std::wstring& strPath, nsSocket::IBlockingSocket& data,
                                 std::uint64_t* pnRestartAt)
{
    unsigned short nPort = 0;
    bool fExtended = false;
    if (!RequestDataPort(nPort, fExtended)) return false;
    for (;;)
    {
        try
        {
            // The reply's address is the server's word only: a hostile server could aim us at any host. The data
            // connection goes to the host we are already talking to, at the port the reply names.
            nsSocket::CSocketAddress addr;
            m_pSocket->GetPeerAddress(addr);
            addr.SetPort(nPort);
            data.Create(SOCK_STREAM, addr.Family());
            data.Connect(addr, m_nTimeout);
            break;
        }
        catch (const CBlockingSocketException& e)
        {
            // No data command has gone out: the server owes nothing.
            data.CloseQuietly();
            if (e.IsCancelled())
            {
                m_fCancelled = true;
                return false;
            }
            // Behind some firewalls and NATs the port EPSV names cannot be reached while PASV's can: one try
            // with PASV, which then serves the rest of the session.
            if (fExtended)
            {
                fExtended = false;
                std::uint32_t nAddress = 0;
                if (RequestPassive(nAddress, nPort) != EResult::Accepted) return false;
                m_fExtendedPassiveRefused = true;
                continue;
            }
            ReportError(e.GetErrorText());
            return false;
        }
    }
    if (!StartDataCommand(eCommand, strPath, pnRestartAt))
    {
        data.CloseQuietly();
        return false;
    }
    // TLS on the data connection once the server has taken the command: some servers start their side only then.
    return ProtectDataConnection(data);
}

bool CFTPClient::OpenActiveData(EDataCommand eCommand, const std::wstring& strPath, nsSocket::IBlockingSocket& data,
                                std::uint64_t* pnRestartAt)
{
    std::unique_ptr<nsSocket::IBlockingSocket> pListener = m_pSocket->NewInstance();
    if (!pListener) return false;
    std::wstring strAddress;
    unsigned short nPort = 0;
    nsSocket::CSocketAddress server;
    nsSocket::CSocketAddress local;
    try
    {
        // Listen on the address the server knows us by (the one PORT names), not on every interface.
        m_pSocket->GetLocalAddress(local);
        m_pSocket->GetPeerAddress(server);
        nsSocket::CSocketAddress addrBind = local;
        addrBind.SetPort(0);
        pListener->Create(SOCK_STREAM, local.Family());
        pListener->Bind(addrBind);
        nsSocket::CSocketAddress bound;
        pListener->GetLocalAddress(bound);
        nPort = bound.Port();
        pListener->Listen();
        const std::string strText = local.HostText();
        strAddress.assign(strText.begin(), strText.end());
    }
    catch (const CBlockingSocketException& e)
    {
        ReportError(e.GetErrorText());
        pListener->CloseQuietly();
        return false;
    }
    // PORT carries IPv4 only; EPRT names the family (RFC 2428).
    const EResult ePort = local.IsIPv6()
                              ? SimpleCommand(L"EPRT |2|" + strAddress + L"|" + std::to_wstring(nPort) + L"|")
                              : SendPortCommand(strAddress, nPort);
    if (ePort != EResult::Accepted || !StartDataCommand(eCommand, strPath, pnRestartAt))
    {
        pListener->CloseQuietly();
        return false;
    }
    bool fAccepted = false;
    bool fServerSpoke = false;
    try
    {
        // Anyone who can reach the announced port could connect first and hand us a forged listing or file, or
        // take an upload: only the server's own address is let in. A server that never connects back must not
        // hold the user for ever either, strangers or not.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(m_nTimeout, 0));
        while (!fAccepted && !fServerSpoke)
        {
            const EActiveWait eWait = WaitForActiveData(*pListener, deadline);
            if (eWait == EActiveWait::TimedOut) break;
            if (eWait == EActiveWait::Reply)
            {
                fServerSpoke = true;
                break;
            }
            nsSocket::CSocketAddress peer;
            if (!pListener->Accept(data, peer, 0)) continue;
            fAccepted = peer.SameHost(server);
            if (!fAccepted) data.CloseQuietly();
        }
        if (!fAccepted && !fServerSpoke)
        {
            errno = ETIMEDOUT;
            throw CBlockingSocketException(L"The server did not open the data connection in time (accept timeout).");
        }
    }
    catch (const CBlockingSocketException& e)
    {
        if (!e.IsCancelled())
            ReportError(e.GetErrorText());
        else
        {
            pListener->CloseQuietly();
            m_fCancelled = true;
            AbortDataCommand(&data);
            return false;
        }
    }
    pListener->CloseQuietly();
    if (fServerSpoke)
    {
        // The server gave up before it ever connected (425, 421, ...): its reply ends the command, and says why.
        CReply reply;
        if (ReadEndingReply(reply)) ReportError(reply.Value());
        return false;
    }
    // The server has taken the command (its preliminary reply came) and may still be trying to connect, for as
    // long as it likes: stop it rather than wait for its final reply.
    if (!fAccepted)
    {
        AbortDataCommand(nullptr);
        return false;
    }
    // The server connected, but we are the TLS client all the same (RFC 4217).
    return ProtectDataConnection(data);
}

CFTPClient::EActiveWait CFTPClient::WaitForActiveData(nsSocket::IBlockingSocket& listener,
                                                      std::chrono::steady_clock::time_point deadline)
{
    for (;;)
    {
        // A reply read ahead with the preliminary one, or held inside TLS, shows on no descriptor. It may well be
        // the end of a transfer whose connection is already waiting to be taken: the listener is looked at first.
        const bool fReplyWaiting = !m_qLines.empty() || m_pSocket->HasPendingData();
        if (IsCancelSignalled()) throw CBlockingSocketException::Cancelled();
        const int nCancel = m_pCancel != nullptr && !m_fRecovering ? m_pCancel->GetHandle() : -1;
        pollfd aFds[3] = {{listener.GetHandle(), POLLIN, 0}, {m_pSocket->GetHandle(), POLLIN, 0}, {nCancel, POLLIN, 0}};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int nWaitMs = fReplyWaiting ? 0 : static_cast<int>(std::clamp<long long>(left.count(), 0, 2'000'000'000));
        nsSocket::NotifyActivity();
        const int n = ::poll(aFds, nCancel >= 0 ? 3 : 2, nWaitMs);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw CBlockingSocketException(L"poll() failed.");
        if (n > 0 && aFds[2].revents != 0) throw CBlockingSocketException::Cancelled();
        // The server's connection first: when both are there, the reply may be the transfer's own end.
        if (n > 0 && aFds[0].revents != 0) return EActiveWait::Connection;
        if (fReplyWaiting || (n > 0 && aFds[1].revents != 0)) return EActiveWait::Reply;
        if (n == 0) return EActiveWait::TimedOut;
    }
}

// ---- the closed loop ----

bool CFTPClient::FailDataTransfer(nsSocket::IBlockingSocket& data, const std::wstring& strText)
{
    m_fTransferRunning = false;
    ReportError(strText);
    data.CloseQuietly();
    return false;
}

bool CFTPClient::CancelDataTransfer(nsSocket::IBlockingSocket& data)
{
    m_fCancelled = true;
    m_fTransferCancelled = true;
    m_fTransferRunning = false;
    data.CloseQuietly();
    return false;
}

CFTPClient::ELoopEnd CFTPClient::TransferLoop(nsSocket::IBlockingSocket& data, ITransferNotification& notification,
                                              EDataCommand eCommand)
{
    m_fTransferRunning = true;
    const int nBuffer = static_cast<int>(m_vBuffer.size());
    try
    {
        if (IsReceiveCommand(eCommand))
        {
            const bool fListing = eCommand == DC_LIST || eCommand == DC_NLST || eCommand == DC_MLSD;
            // A listing may be long and slow, but each KiB of it must come within one time-out: a server trickling
            // a byte now and then would otherwise hold it (and whoever waits for it) for as long as it likes.
            const auto NextDeadline = [this]
            {
                return m_nTimeout < 0 ? std::chrono::steady_clock::time_point::max()
                                      : std::chrono::steady_clock::now() + std::chrono::seconds(m_nTimeout);
            };
            if (fListing) data.SetDeadline(NextDeadline());
            std::int64_t nTotal = 0;
            int nSinceDeadline = 0;
            for (int nReceived;
                 !m_fAbortRequested && (nReceived = data.Receive(m_vBuffer.data(), nBuffer, m_nTimeout)) > 0;)
            {
                nTotal += nReceived;
                nSinceDeadline += nReceived;
                if (fListing && nSinceDeadline >= kListingProgressBytes)
                {
                    nSinceDeadline = 0;
                    data.SetDeadline(NextDeadline());
                }
                std::wstring strStop;
                if (fListing && nTotal > m_nMaxListingSize)
                    strStop = L"The server's listing is larger than " +
                              std::to_wstring(m_nMaxListingSize / (1024 * 1024)) + L" MiB. It was not read to the end.";
                else
                {
                    notification.DataReceived(m_vBuffer.data(), nReceived);
                    strStop = notification.GetStopReason();
                }
                if (!strStop.empty())
                {
                    // The common path after a failed loop reads the server's answer to the broken transfer.
                    FailDataTransfer(data, strStop);
                    return ELoopEnd::Failed;
                }
            }
        }
        else
        {
            for (;;)
            {
                int nCount = 0;
                notification.FillSendBuffer(m_vBuffer.data(), nBuffer, nCount);
                if (m_fAbortRequested || nCount <= 0) break;
                data.Write(m_vBuffer.data(), std::min(nCount, nBuffer), m_nTimeout);
            }
        }
    }
    catch (const CBlockingSocketException& e)
    {
        if (e.IsCancelled())
        {
            m_fCancelled = true;
            m_fTransferRunning = false;
            return ELoopEnd::Aborted;
        }
        // A reset in the middle of a listing is the server's doing (it dropped the connection), not ours; the
        // number alone tells the user nothing.
        const bool fListing = eCommand == DC_LIST || eCommand == DC_NLST || eCommand == DC_MLSD;
        FailDataTransfer(data, fListing && e.GetErrorCode() == ECONNRESET
                                   ? std::wstring(L"The server closed the connection while sending the folder.")
                                   : e.GetErrorText());
        return ELoopEnd::Failed;
    }
    m_fTransferRunning = false;
    return m_fAbortRequested ? ELoopEnd::Aborted : ELoopEnd::Completed;
}

namespace
{

// Lets status texts through and keeps errors back: for an attempt whose failure is no news to the user.
class CQuietErrors : public IReport
{
public:
    void ShowError(const std::wstring&) override {}
    void ShowReplyText(const std::wstring& strText) override
    {
        if (IReport* p = GetReport()) p->ShowReplyText(strText);
    }
    void ShowStatusText(const std::wstring& strText) override
    {
        if (IReport* p = GetReport()) p->ShowStatusText(strText);
    }
};

} // namespace

bool CFTPClient::EnsureFreshTlsTicket()
{
    if (!m_fProtectData || m_pSocket->CanResumeTlsFreshly()) return true;
    // Under TLS 1.3 a data connection resumes the control connection's session with a ticket, and some servers
    // (proftpd) take each ticket once and hand out new ones only on connections they write to: after a few
    // uploads none is left, and a data connection that cannot resume is refused. A new logon brings a new
    // session: with TLS 1.2 where the server speaks it (its session resumes as often as needed), else with 1.3
    // and fresh tickets. The folder and the certificate the user accepted carry over.
    const std::wstring strFolder = m_strCurrentDir;
    CLogonParameters logon = m_logon;
    const std::wstring strFingerprint = m_pSocket->GetPeerCertificate().m_strFingerprint;
    if (!strFingerprint.empty()) logon.m_strTrustedFingerprint = strFingerprint;
    ReportStatusText(L"The server has no unused TLS 1.3 ticket left for a data connection: logging on again.");
    bool fLoggedOn = false;
    if (!logon.m_fTlsUpTo12 && m_strTls13OnlyTarget != m_strLogonTarget)
    {
        logon.m_fTlsUpTo12 = true;
        CQuietErrors quietReport;
        const CThreadReport report(quietReport);
        fLoggedOn = LogOn(logon, m_nTimeout);
        if (!fLoggedOn) m_strTls13OnlyTarget = m_strLogonTarget;
        logon.m_fTlsUpTo12 = false;
    }
    if (!fLoggedOn && !LogOn(logon, m_nTimeout)) return false;
    if (!strFolder.empty() && strFolder != m_strCurrentDir) return ChangeDirectory(strFolder) == EResult::Accepted;
    return true;
}

bool CFTPClient::RunDataCommand(ITransferNotification& notification, EDataCommand eCommand, const std::wstring& strPath,
                                const CRepresentation& representation, bool fPassive)
{
    if (m_fTransferRunning || !IsConnected()) return false;
    if (!EnsureFreshTlsTicket()) return false;
    if (!EnsureRepresentation(representation)) return false;
    std::unique_ptr<nsSocket::IBlockingSocket> pData = m_pSocket->NewInstance();
    if (!pData) return false;
    const bool fOpened =
        fPassive ? OpenPassiveData(eCommand, strPath, *pData) : OpenActiveData(eCommand, strPath, *pData);
    if (!fOpened)
    {
        pData->CloseQuietly();
        return false;
    }
    const ELoopEnd eEnd = TransferLoop(*pData, notification, eCommand);
    if (eEnd == ELoopEnd::Aborted)
    {
        AbortDataCommand(pData.get());
        return false;
    }
    const std::wstring strCloseFailure = CloseData(*pData);
    if (eEnd == ELoopEnd::Completed && strCloseFailure.empty()) return ReadFinalReply(true);
    if (eEnd == ELoopEnd::Completed) ReportError(strCloseFailure);
    // The failure has been shown; the server's word on it (426, say) is taken so that it is not read as the reply
    // to the next command.
    ReadFinalReply(false);
    return false;
}

void CFTPClient::AbortDataCommand(nsSocket::IBlockingSocket* pData)
{
    // Also after the user's cancel: the server's word on the abort is still owed, within a short bound.
    const CRecovery recovery(*this, pData);
    m_fAbortRequested = false;
    // ABOR goes out while the data connection is still open, so that the server takes its end for the abort it
    // is (the end of an upload looks like the end of the file otherwise); it is closed before any reply is
    // awaited, so that a server blocked on it is free to answer. None of what the server says is news to the
    // caller, who asked for the abort or has been told why the data connection failed.
    const bool fSent = SendCommandLine(L"ABOR", true);
    if (pData) pData->CloseAtOnce();
    if (fSent) ResyncControl();
}

bool CFTPClient::ResyncControl()
{
    if (!SendCommandLine(L"NOOP", false))
    {
        GiveUpControl({}); // says why the send failed
        return false;
    }
    // Bounded: a server that answers everything with something else is not one to stay with.
    constexpr int kMaxReplies = 16;
    for (int n = 0; n < kMaxReplies; ++n)
    {
        CReply reply;
        const bool fRead = ReadReply(reply, false);
        if (!reply.Value().empty()) ReportReplyText(reply.Value());
        if (!IsConnected())
        {
            GiveUpControl({}); // the read has dropped the connection and kept the reason
            return false;
        }
        if (fRead && reply.Code() == L"200") return true;
    }
    GiveUpControl(L"The server did not answer NOOP.");
    return false;
}

EResult CFTPClient::AbortTransfer()
{
    if (m_fTransferRunning)
    {
        m_fAbortRequested = true;
        return EResult::Accepted;
    }
    m_fAbortRequested = false;
    return SimpleCommand(L"ABOR");
}

bool CFTPClient::ListDirectory(const std::wstring& strPath, const TListingEntryFunction& fnEntry, bool fPassive,
                               bool fShowLinks)
{
    const EDataCommand eCommand = m_fMachineListings && !fShowLinks ? DC_MLSD : DC_LIST;
    CListingSink sink(strPath, m_nMaxListingEntries, fnEntry, m_eWireCharset, eCommand == DC_MLSD);
    if (!RunDataCommand(sink, eCommand, strPath, CRepresentation{CRepresentation::ASCII, CRepresentation::NonPrint},
                        fPassive))
        return false;
    sink.Finish();
    const std::wstring strStop = sink.GetStopReason();
    if (strStop.empty()) return true;
    ReportError(strStop);
    return false;
}

bool CFTPClient::ListDirectory(const std::wstring& strPath, TFileStatusSequence& vEntries, bool fPassive,
                               bool fShowLinks)
{
    TFileStatusSequence vListed;
    const auto fnEntry = [&vListed](CFTPFileStatus& status)
    { vListed.push_back(nsSP::MakeRCIPtr<CFTPFileStatus>(std::move(status))); };
    if (!ListDirectory(strPath, fnEntry, fPassive, fShowLinks)) return false;
    vEntries.swap(vListed);
    return true;
}

// ---- the open interface ----

std::unique_ptr<nsSocket::IBlockingSocket> CFTPClient::OpenTransfer(const std::wstring& strPath, bool fPassive,
                                                                    bool fUpload)
{
    std::uint64_t nOffset = 0;
    return OpenTransferAt(strPath, fPassive, fUpload ? DC_STOR : DC_RETR, nOffset);
}

std::unique_ptr<nsSocket::IBlockingSocket> CFTPClient::OpenTransferAt(const std::wstring& strPath, bool fPassive,
                                                                      EDataCommand eCommand, std::uint64_t& nOffset)
{
    if (eCommand != DC_RETR && eCommand != DC_STOR && eCommand != DC_APPE) return nullptr;
    if (!EnsureFreshTlsTicket()) return nullptr;
    std::unique_ptr<nsSocket::IBlockingSocket> pData = m_pSocket->NewInstance();
    if (!pData) return nullptr;
    if (!EnsureRepresentation(CRepresentation{CRepresentation::Image, CRepresentation::NonPrint})) return nullptr;
    const bool fOpened = fPassive ? OpenPassiveData(eCommand, strPath, *pData, &nOffset)
                                  : OpenActiveData(eCommand, strPath, *pData, &nOffset);
    if (!fOpened)
    {
        pData->CloseQuietly();
        return nullptr;
    }
    m_fTransferFailed = false;
    m_fTransferCancelled = false;
    m_fTransferUpload = eCommand != DC_RETR;
    m_fTransferAtEnd = false;
    m_fTransferRunning = true;
    return pData;
}

EResult CFTPClient::GetFileSize(const std::wstring& strPath, std::uint64_t& nSize)
{
    // In ASCII type a server may count the bytes as they would travel, line ends converted.
    if (!EnsureRepresentation(CRepresentation{CRepresentation::Image, CRepresentation::NonPrint}))
        return EResult::Failed;
    CReply reply;
    if (!SendAndRead(L"SIZE " + strPath, reply)) return EResult::Failed;
    if (reply.Class() != 2) return ClassifyReply(reply, false);
    // "213 <digits>"; anything else is no size we can use.
    const std::wstring& strText = reply.Value();
    if (reply.Code() != L"213" || strText.size() < 5 || strText[3] != L' ') return EResult::Failed;
    std::uint64_t nValue = 0;
    size_t i = 4;
    for (; i < strText.size() && strText[i] >= L'0' && strText[i] <= L'9'; ++i)
    {
        const auto nDigit = static_cast<std::uint64_t>(strText[i] - L'0');
        if (nValue > (UINT64_MAX - nDigit) / 10) return EResult::Failed;
        nValue = nValue * 10 + nDigit;
    }
    if (i == 4 || (i < strText.size() && strText[i] != L'\r' && strText[i] != L' ')) return EResult::Failed;
    nSize = nValue;
    return EResult::Accepted;
}

bool CFTPClient::CanRestartStream() const
{
    for (const std::wstring& strFeature : m_vFeatures)
    {
        if (!HasFeatureName(strFeature, L"REST")) continue;
        // "REST STREAM": the word after the name, letter case aside.
        std::wstring strMode = strFeature.substr(std::min(strFeature.size(), size_t{5}));
        while (!strMode.empty() && strMode.front() == L' ')
            strMode.erase(0, 1);
        strMode = strMode.substr(0, strMode.find(L' '));
        if (HasFeatureName(strMode, L"STREAM")) return true;
    }
    return false;
}

bool CFTPClient::ReadTransfer(nsSocket::IBlockingSocket& data, char* pBuffer, int nSize, int& nReceived)
{
    nReceived = 0;
    if (nSize <= 0) return true;
    try
    {
        nReceived = data.Receive(pBuffer, nSize, m_nTimeout);
        if (nReceived == 0) m_fTransferAtEnd = true;
    }
    catch (const CBlockingSocketException& e)
    {
        m_fTransferFailed = true;
        if (e.IsCancelled()) return CancelDataTransfer(data);
        return FailDataTransfer(data, e.GetErrorText());
    }
    return true;
}

bool CFTPClient::WriteTransfer(nsSocket::IBlockingSocket& data, const char* pBuffer, int nSize, int& nSent)
{
    nSent = 0;
    if (nSize <= 0) return true;
    try
    {
        nSent = data.Write(pBuffer, nSize, m_nTimeout);
    }
    catch (const CBlockingSocketException& e)
    {
        m_fTransferFailed = true;
        if (e.IsCancelled()) return CancelDataTransfer(data);
        return FailDataTransfer(data, e.GetErrorText());
    }
    return true;
}

bool CFTPClient::CanMoveWithoutCopy(const nsSocket::IBlockingSocket& data) const
{
    // ASCII and EBCDIC change line ends on the way; TLS has to pass every byte through this process anyway.
    return !data.IsTlsActive() && m_pRepresentation &&
           (m_pRepresentation->m_nType == CRepresentation::Image ||
            m_pRepresentation->m_nType == CRepresentation::Local);
}

nsSocket::EFileMove CFTPClient::ReceiveToFile(nsSocket::IBlockingSocket& data, int hFile, int nMax, int& nMoved)
{
    nMoved = 0;
    if (!CanMoveWithoutCopy(data)) return nsSocket::EFileMove::Unsupported;
    try
    {
        const nsSocket::EFileMove eMove = data.ReceiveToFile(hFile, nMax, m_nTimeout, nMoved);
        if (eMove == nsSocket::EFileMove::End) m_fTransferAtEnd = true;
        return eMove;
    }
    catch (const CBlockingSocketException& e)
    {
        return FailFileMove(data, e);
    }
}

nsSocket::EFileMove CFTPClient::SendFromFile(nsSocket::IBlockingSocket& data, int hFile, int nMax, int& nMoved)
{
    nMoved = 0;
    if (!CanMoveWithoutCopy(data)) return nsSocket::EFileMove::Unsupported;
    try
    {
        return data.SendFromFile(hFile, nMax, m_nTimeout, nMoved);
    }
    catch (const CBlockingSocketException& e)
    {
        return FailFileMove(data, e);
    }
}

nsSocket::EFileMove CFTPClient::FailFileMove(nsSocket::IBlockingSocket& data, const CBlockingSocketException& e)
{
    m_fTransferFailed = true;
    if (e.IsCancelled())
        CancelDataTransfer(data);
    else
        FailDataTransfer(data, e.GetErrorText());
    return nsSocket::EFileMove::Failed;
}

bool CFTPClient::CloseTransfer(std::unique_ptr<nsSocket::IBlockingSocket> pData)
{
    if (!pData) return true;
    // Also after the user's cancel: the server's word on the transfer is still owed.
    const CRecovery recovery(*this, pData.get());
    m_fTransferRunning = false;
    // An abort asked for meanwhile meant this transfer, which ends here; it must not stop the next one.
    const bool fAbortAsked = m_fAbortRequested.exchange(false);
    bool fFailed = m_fTransferFailed;
    m_fTransferFailed = false;
    const bool fCancelled = std::exchange(m_fTransferCancelled, false);
    // A download left before its end was given up (a Cancel, or no place to put it): closing it in order would
    // mean reading the rest (over TLS, until the server's close_notify) and waiting for a final reply that some
    // servers never send. An upload cannot tell its caller's stop from its end, so the caller says so. A wait
    // that the user's cancel broke off is such an end too, whichever way the data went.
    if (fCancelled || (!fFailed && (m_fTransferUpload ? fAbortAsked : !m_fTransferAtEnd)))
    {
        AbortDataCommand(pData.get());
        return false;
    }
    const std::wstring strCloseFailure = CloseData(*pData);
    pData.reset();
    if (!fFailed && !strCloseFailure.empty())
    {
        ReportError(strCloseFailure);
        fFailed = true;
    }
    // After a failed read or write the server's word is taken (so that the next command gets its own reply), but
    // it cannot make the transfer a success: a server that lost the data connection may still say 226.
    return ReadFinalReply(!fFailed) && !fFailed;
}

bool CFTPClient::ReadFinalReply(bool fShowRefusal)
{
    CReply reply;
    const bool fRead = ReadEndingReply(reply);
    m_strLastFinalReply = fRead ? reply.Value() : std::wstring();
    if (fRead && reply.Class() == 2) return true;
    // A refusal (421 among them, which has closed the connection), or a line without a valid code (the
    // connection stays: that line has been taken).
    if (fShowRefusal && (fRead || IsConnected())) ReportError(reply.Value());
    return false;
}

bool CFTPClient::ReadEndingReply(CReply& reply)
{
    reply.Clear();
    // Gone already: the reason has been shown, and there is nothing left to be out of step with.
    if (!IsConnected()) return false;
    for (int nPreliminary = 0;; ++nPreliminary)
    {
        // Read without reporting, so that a failure is told once, below, in words that say what it means.
        const bool fRead = ReadReply(reply, false);
        if (!reply.Value().empty()) ReportReplyText(reply.Value());
        if (!fRead)
        {
            if (!IsConnected()) GiveUpControl({}); // the read has dropped the connection and kept the reason
            return false;
        }
        if (reply.Class() != 1) return true;
        if (nPreliminary == kMaxPreliminaryReplies)
        {
            GiveUpControl(L"The server sent one preliminary reply after another.");
            return false;
        }
    }
}

void CFTPClient::GiveUpControl(const std::wstring& strReason)
{
    if (IsConnected()) FailControl(strReason, false);
    std::wstring strText = L"The server did not end the transfer with a reply. The connection to the server has been "
                           L"closed, so that no later command can take that reply for its own; please connect again.";
    if (!m_strControlFailure.empty()) strText += L"\n\n" + m_strControlFailure;
    ReportError(strText);
}

} // namespace nsFTP
