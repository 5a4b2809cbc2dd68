#include "FTPClient.h"

#include "CertificateQuestion.h"
#include "Report.h"
#include "Text.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <thread>

namespace nsFTP
{

namespace
{

using nsSocket::CBlockingSocketException;

// A blocking connect waits minutes on Linux; the platform this client grew up on gave up after about 20 s.
constexpr int kMinConnectTimeoutSec = 20;

// The seconds left until the deadline, rounded up; 0 when it has passed.
int SecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(left).count());
}

// The integer value of a line's leading digits ("220-" gives 220, no digits give 0).
long LeadingNumber(const std::wstring& strLine)
{
    long nValue = 0;
    for (wchar_t ch : strLine)
    {
        if (ch < L'0' || ch > L'9') break;
        nValue = nValue * 10 + (ch - L'0');
        if (nValue > 100000) break;
    }
    return nValue;
}

// ---- logon sequences ----

// The command lines a logon step can send.
enum class ELogonCommand
{
    User,               // "USER " + user
    Pass,               // "PASS " + password
    Acct,               // "ACCT " + account
    FwUser,             // "USER " + firewall user
    FwPass,             // "PASS " + firewall password
    Site,               // "SITE " + host
    UserAtHost,         // "USER " + user + "@" + host
    Open,               // "OPEN " + host
    FwUserAtHost,       // "USER " + firewall user + "@" + host
    UserAtHostFwUser,   // "USER " + user + "@" + host + " " + firewall user
    UserAtFwUserAtHost, // "USER " + user + "@" + firewall user + "@" + host
    PassAtFwPass,       // "PASS " + password + "@" + firewall password
};

// Where a reply leads: the number of the next step of the same sequence, or one of these.
constexpr int Done = 0; // logged on
constexpr int Fail = -1;

// One step of a logon sequence: the command it sends, and the step that a class-2 or a class-3 reply leads to.
// Every sequence starts at step 1; any other reply class ends the logon.
struct CLogonStep
{
    EFirewallType eType;
    int nStep;
    ELogonCommand eCommand;
    int nOnClass2;
    int nOnClass3;
};

using enum ELogonCommand;

// clang-format off
constexpr CLogonStep kLogonSteps[] = {
    // firewall type            step     command              class 2  class 3
    {FW_NONE,                      1,    User,                Done,    2},
    {FW_NONE,                      2,    Pass,                Done,    3},
    {FW_NONE,                      3,    Acct,                Done,    Fail},
    {FW_SITE,                      1,    FwUser,              3,       2},
    {FW_SITE,                      2,    FwPass,              3,       Fail},
    {FW_SITE,                      3,    Site,                Fail,    4}, // only class 3 goes on
    {FW_SITE,                      4,    User,                Done,    5},
    {FW_SITE,                      5,    Pass,                Done,    6},
    {FW_SITE,                      6,    Acct,                Done,    Fail},
    {FW_USER_AT_HOST_AFTER_LOGON,  1,    FwUser,              3,       2},
    {FW_USER_AT_HOST_AFTER_LOGON,  2,    FwPass,              3,       Fail},
    {FW_USER_AT_HOST_AFTER_LOGON,  3,    UserAtHost,          Done,    4},
    {FW_USER_AT_HOST_AFTER_LOGON,  4,    Pass,                Done,    5},
    {FW_USER_AT_HOST_AFTER_LOGON,  5,    Acct,                Done,    Fail},
    {FW_OPEN,                      1,    Open,                2,       2},
    {FW_OPEN,                      2,    User,                Done,    3},
    {FW_OPEN,                      3,    Pass,                Done,    4},
    {FW_OPEN,                      4,    Acct,                Done,    Fail},
    {FW_TRANSPARENT_LOGON,         1,    FwUser,              3,       2},
    {FW_TRANSPARENT_LOGON,         2,    FwPass,              3,       Fail},
    {FW_TRANSPARENT_LOGON,         3,    User,                Done,    4},
    {FW_TRANSPARENT_LOGON,         4,    Pass,                Done,    5},
    {FW_TRANSPARENT_LOGON,         5,    Acct,                Done,    Fail},
    {FW_USER_AT_HOST,              1,    UserAtHost,          Done,    2},
    {FW_USER_AT_HOST,              2,    Pass,                Done,    3},
    {FW_USER_AT_HOST,              3,    Acct,                Done,    Fail},
    {FW_FWUSER_AT_HOST,            1,    FwUserAtHost,        3,       2},
    {FW_FWUSER_AT_HOST,            2,    FwPass,              3,       Fail},
    {FW_FWUSER_AT_HOST,            3,    User,                Done,    4},
    {FW_FWUSER_AT_HOST,            4,    Pass,                Done,    5},
    {FW_FWUSER_AT_HOST,            5,    Acct,                Done,    Fail},
    {FW_USER_AT_HOST_FWUSER,       1,    UserAtHostFwUser,    Fail,    2}, // only class 3 goes on
    {FW_USER_AT_HOST_FWUSER,       2,    Pass,                Done,    3},
    {FW_USER_AT_HOST_FWUSER,       3,    Acct,                Done,    Fail},
    {FW_USER_AT_FWUSER_AT_HOST,    1,    UserAtFwUserAtHost,  Done,    2},
    {FW_USER_AT_FWUSER_AT_HOST,    2,    PassAtFwPass,        Done,    3},
    {FW_USER_AT_FWUSER_AT_HOST,    3,    Acct,                Done,    Fail},
};
// clang-format on

constexpr const CLogonStep* FindLogonStep(EFirewallType eType, int nStep)
{
    for (const CLogonStep& step : kLogonSteps)
        if (step.eType == eType && step.nStep == nStep) return &step;
    return nullptr;
}

// Every firewall type has a step 1, and every step leads to Done, Fail or a step of its own sequence.
constexpr bool LogonTableIsComplete()
{
    for (int nType = FW_NONE; nType <= FW_USER_AT_FWUSER_AT_HOST; ++nType)
        if (!FindLogonStep(static_cast<EFirewallType>(nType), 1)) return false;
    for (const CLogonStep& step : kLogonSteps)
        for (int nNext : {step.nOnClass2, step.nOnClass3})
            if (nNext != Done && nNext != Fail && !FindLogonStep(step.eType, nNext)) return false;
    return true;
}
static_assert(LogonTableIsComplete());

std::wstring LogonCommand(ELogonCommand eCommand, const CLogonParameters& logon)
{
    const std::wstring strHost = logon.HostDesignation();
    switch (eCommand)
    {
    case User:
        return L"USER " + logon.m_strUser;
    case Pass:
        return L"PASS " + logon.m_strPassword;
    case Acct:
        return L"ACCT " + logon.m_strAccount;
    case FwUser:
        return L"USER " + logon.m_strFwUser;
    case FwPass:
        return L"PASS " + logon.m_strFwPassword;
    case Site:
        return L"SITE " + strHost;
    case UserAtHost:
        return L"USER " + logon.m_strUser + L"@" + strHost;
    case Open:
        return L"OPEN " + strHost;
    case FwUserAtHost:
        return L"USER " + logon.m_strFwUser + L"@" + strHost;
    case UserAtHostFwUser:
        return L"USER " + logon.m_strUser + L"@" + strHost + L" " + logon.m_strFwUser;
    case UserAtFwUserAtHost:
        return L"USER " + logon.m_strUser + L"@" + logon.m_strFwUser + L"@" + strHost;
    case PassAtFwPass:
        return L"PASS " + logon.m_strPassword + L"@" + logon.m_strFwPassword;
    }
    return {};
}

// The directory of a PWD reply, from the text after the code and its separator. RFC 959 puts it between double
// quotes, wherever the server's own words stand, and doubles a quote inside; a reply without any double quote is
// cut at the first blank or apostrophe. Empty (unknown) when the quoted text does not end, or holds a character
// that no path on the wire can hold or that would show raw on screen: a made-up folder would be worse than none.
std::wstring DirectoryFromPwd(const std::wstring& strText)
{
    if (strText.size() < 5) return {};
    const std::wstring strRest = strText.substr(4);
    const size_t nOpen = strRest.find(L'"');
    if (nOpen != std::wstring::npos)
    {
        std::wstring strDir;
        for (size_t i = nOpen + 1; i < strRest.size(); ++i)
        {
            const wchar_t ch = strRest[i];
            // A zero byte reaches us as U+FFFD (see ReadReplyLine); CR and LF end a reply line.
            if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || ch == L'\uFFFD') return {};
            if (ch != L'"')
                strDir += ch;
            else if (i + 1 < strRest.size() && strRest[i + 1] == L'"')
                strDir += strRest[++i];
            else
                return strDir;
        }
        return {};
    }
    auto IsStop = [](wchar_t ch) { return ch == L' ' || ch == L'\''; };
    size_t nStart = 0;
    while (nStart < strRest.size() && IsStop(strRest[nStart]))
        ++nStart;
    size_t nEnd = nStart;
    while (nEnd < strRest.size() && !IsStop(strRest[nEnd]))
        ++nEnd;
    const std::wstring strDir = strRest.substr(nStart, nEnd - nStart);
    if (std::any_of(strDir.begin(), strDir.end(),
                    [](wchar_t ch) { return ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || ch == L'\uFFFD'; }))
        return {};
    return strDir;
}

// The first line of a text, at most nMax characters of it, for a message that quotes what a server sent.
std::wstring FirstLine(const std::wstring& strText, size_t nMax = 200)
{
    std::wstring strLine = strText.substr(0, std::min(strText.find_first_of(L"\r\n"), nMax));
    for (wchar_t& ch : strLine)
        if (ch < 0x20 || ch == 0x7F) ch = L'?';
    return strLine;
}

} // namespace

CFTPClient::CFTPClient(std::unique_ptr<nsSocket::IBlockingSocket> pSocket, int nTimeoutSec, unsigned nBufferSize,
                       int nReceiveDelayMs)
    : m_nTimeout(nTimeoutSec), m_nReceiveDelay(nReceiveDelayMs), m_vBuffer(nBufferSize < 2 ? 2 : nBufferSize, 0),
      m_pSocket(std::move(pSocket))
{
}

CFTPClient::~CFTPClient()
{
    if (m_fTransferRunning) m_fAbortRequested = true;
    if (IsConnected()) static_cast<void>(LogOff());
    if (m_pSocket) m_pSocket->CloseQuietly();
}

bool CFTPClient::IsConnected() const
{
    return m_pSocket && m_pSocket->GetHandle() != 0;
}

// ---- control connection ----

bool CFTPClient::OpenControl(const std::wstring& strHost, unsigned short nPort)
{
    CloseControl();
    try
    {
        // A name with characters beyond 8 bits has no form the resolver takes here: it cannot be found.
        const std::optional<std::string> strHost8 = WireFromWide(strHost);
        if (!strHost8) throw CBlockingSocketException(nsSocket::HostNotFoundMessage(strHost), EAI_NONAME);
        // The resolver cannot be interrupted: a cancel that has come already keeps it from starting.
        if (IsCancelSignalled()) throw CBlockingSocketException::Cancelled();
        std::vector<nsSocket::CSocketAddress> vAddresses;
        if (const auto addr = nsSocket::CSocketAddress::FromNumericHost(*strHost8, nPort))
            vAddresses.push_back(*addr);
        else
        {
            // The logon's time-out bounds the lookup too: a resolver may retry for much longer.
            m_pSocket->SetDeadline(m_nTimeout < 0
                                       ? std::chrono::steady_clock::time_point::max()
                                       : std::chrono::steady_clock::now() + std::chrono::seconds(m_nTimeout));
            try
            {
                vAddresses = m_pSocket->ResolveHost(*strHost8, nPort);
            }
            catch (...)
            {
                m_pSocket->SetDeadline(std::chrono::steady_clock::time_point::max());
                throw;
            }
            m_pSocket->SetDeadline(std::chrono::steady_clock::time_point::max());
        }
        // Every address in turn (IPv6 and IPv4 alike), all within one bound. Each but the last gets its share of
        // what is left, so that one address that swallows packets cannot use up the time of the others.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(std::max(kMinConnectTimeoutSec, m_nTimeout));
        for (size_t i = 0; i < vAddresses.size(); ++i)
        {
            const int nLeft = SecondsLeft(deadline);
            const int nAddressesLeft = static_cast<int>(vAddresses.size() - i);
            const int nSlice = nAddressesLeft == 1 ? nLeft : std::max(1, nLeft / nAddressesLeft);
            try
            {
                m_pSocket->Create(SOCK_STREAM, vAddresses[i].Family());
                m_pSocket->Connect(vAddresses[i], nSlice);
                break;
            }
            catch (const CBlockingSocketException& e)
            {
                m_pSocket->CloseQuietly();
                if (e.IsCancelled() || i + 1 == vAddresses.size() || SecondsLeft(deadline) == 0) throw;
            }
        }
    }
    catch (const CBlockingSocketException& e)
    {
        m_pSocket->CloseQuietly();
        if (e.IsCancelled())
            m_fCancelled = true;
        else
            ReportError(e.GetErrorText());
        return false;
    }
    return true;
}

void CFTPClient::SplitHostAndPort(const std::wstring& strHost, std::wstring& strName, unsigned short& nPort)
{
    strName = strHost;
    if (strHost.empty() || strHost[0] != L'[') return;
    const size_t nClose = strHost.find(L']');
    if (nClose == std::wstring::npos) return;
    if (nClose + 1 == strHost.size())
    {
        strName = strHost.substr(1, nClose - 1);
        return;
    }
    if (strHost[nClose + 1] != L':' || nClose + 2 == strHost.size()) return;
    unsigned long nValue = 0;
    for (size_t i = nClose + 2; i < strHost.size(); ++i)
    {
        if (strHost[i] < L'0' || strHost[i] > L'9') return;
        nValue = nValue * 10 + static_cast<unsigned long>(strHost[i] - L'0');
        if (nValue > 65535) return;
    }
    strName = strHost.substr(1, nClose - 1);
    nPort = static_cast<unsigned short>(nValue);
}

void CFTPClient::CloseControl()
{
    try
    {
        m_pSocket->Close();
        m_pRepresentation.reset();
    }
    catch (const CBlockingSocketException&)
    {
        m_pSocket->CloseQuietly();
    }
    // What was queued belonged to the old connection, and so did the working folder: an empty folder is how
    // the layers above tell that no server is there.
    m_qLines.clear();
    m_strPending.clear();
    m_strCurrentDir.clear();
}

bool CFTPClient::FailControl(const std::wstring& strText, bool fReport)
{
    if (fReport) ReportError(strText);
    m_strControlFailure = strText;
    m_pSocket->CloseQuietly();
    m_qLines.clear();
    m_strPending.clear();
    m_strCurrentDir.clear();
    return false;
}

// ---- cancel ----

namespace
{
constexpr const wchar_t* kCancelClosedText =
    L"Cancelled. The server had not answered yet, so the connection was closed: its late answer would have been "
    L"taken for the next command's. Connect again to go on.";
}

void CFTPClient::SetCancelSignal(const nsSocket::CCancelSignal* pCancel, std::chrono::milliseconds settle)
{
    m_pCancel = pCancel;
    m_settle = std::max(settle, std::chrono::milliseconds(0));
    m_fCancelled = false;
    if (m_pSocket && !m_fRecovering) m_pSocket->SetCancelSignal(pCancel);
}

bool CFTPClient::IsCancelSignalled() const
{
    return m_pCancel != nullptr && !m_fRecovering && !m_fSettling && m_pCancel->IsSignalled();
}

bool CFTPClient::CancelControl()
{
    m_fCancelled = true;
    FailControl(kCancelClosedText, false);
    ReportStatusText(kCancelClosedText);
    return false;
}

bool CFTPClient::BeginSettle()
{
    m_fCancelled = true;
    if (m_fSettling || m_settle <= std::chrono::milliseconds(0)) return false;
    m_fSettling = true;
    m_pSocket->SetCancelSignal(nullptr);
    m_pSocket->SetDeadline(std::min(m_replyDeadline, std::chrono::steady_clock::now() + m_settle));
    return true;
}

class CFTPClient::CReplyWait
{
public:
    explicit CReplyWait(CFTPClient& client) : m_client(client)
    {
        m_client.m_replyDeadline = m_client.m_nTimeout < 0
                                       ? std::chrono::steady_clock::time_point::max()
                                       : std::chrono::steady_clock::now() + std::chrono::seconds(m_client.m_nTimeout);
        m_client.m_pSocket->SetDeadline(m_client.m_replyDeadline);
    }
    ~CReplyWait()
    {
        m_client.m_replyDeadline = std::chrono::steady_clock::time_point::max();
        m_client.m_pSocket->SetDeadline(m_client.m_replyDeadline);
        if (!m_client.m_fSettling) return;
        // The reply is in (or the connection is gone): the cancel counts again for the next wait.
        m_client.m_fSettling = false;
        if (!m_client.m_fRecovering) m_client.m_pSocket->SetCancelSignal(m_client.m_pCancel);
    }
    CReplyWait(const CReplyWait&) = delete;
    CReplyWait& operator=(const CReplyWait&) = delete;

private:
    CFTPClient& m_client;
};

CFTPClient::CRecovery::CRecovery(CFTPClient& client, nsSocket::IBlockingSocket* pData)
    : m_client(client), m_fOuter(!client.m_fRecovering), m_nTimeout(client.m_nTimeout)
{
    if (pData) pData->SetCancelSignal(nullptr);
    if (!m_fOuter) return;
    m_client.m_fRecovering = true;
    m_client.m_pSocket->SetCancelSignal(nullptr);
    if (m_client.m_pCancel && m_client.m_pCancel->IsSignalled())
        m_client.m_nTimeout = std::min(m_client.m_nTimeout, kCancelRecoverySec);
}

CFTPClient::CRecovery::~CRecovery()
{
    if (!m_fOuter) return;
    m_client.m_nTimeout = m_nTimeout;
    m_client.m_fRecovering = false;
    m_client.m_pSocket->SetCancelSignal(m_client.m_pCancel);
}

// ---- commands and replies ----

bool CFTPClient::SendCommandLine(const std::wstring& strCommand, bool fReport)
{
    if (!IsConnected()) return false;
    // Nothing has gone out: the command simply does not happen, and the connection stays in step.
    if (IsCancelSignalled())
    {
        m_fCancelled = true;
        return false;
    }
    // A line break inside a name would end the command early and start another one on the server.
    if (strCommand.find_first_of(L"\r\n") != std::wstring::npos)
    {
        if (fReport)
            ReportError(L"The command was not sent: it contains a line break, which an FTP command cannot carry.");
        return false;
    }
    std::optional<std::string> strLine = WireFromWide(strCommand, m_eWireCharset);
    if (!strLine)
    {
        if (fReport)
            ReportError(m_eWireCharset == EWireCharset::Utf8
                            ? L"The command was not sent: it contains characters that UTF-8 cannot carry."
                            : L"The command was not sent: it contains characters that this connection cannot carry "
                              L"(only characters up to U+00FF can be sent; the server does not speak UTF-8).");
        return false;
    }
    *strLine += "\r\n";
    try
    {
        m_pSocket->Write(strLine->data(), static_cast<int>(strLine->size()), m_nTimeout);
    }
    catch (const CBlockingSocketException& e)
    {
        // Part of the line may have gone.
        if (e.IsCancelled()) return CancelControl();
        return FailControl(e.GetErrorText(), fReport);
    }
    return true;
}

bool CFTPClient::ReadReplyLine(std::wstring& strLine, bool fReport)
{
    strLine.clear();
    if (!IsConnected()) return false;
    for (bool fRead = false; !fRead;)
    {
        try
        {
            ReceiveReplyLines(fReport);
            fRead = true;
        }
        catch (const CBlockingSocketException& e)
        {
            if (e.IsCancelled())
            {
                // A reply is owed: wait a little longer for it without the cancel, or give the connection up.
                if (!BeginSettle()) return CancelControl();
            }
            else if (m_fSettling)
                return CancelControl(); // the settle time is over: the cancel's doing, not a failure to report
            else
                return FailControl(e.GetErrorText(), fReport);
        }
    }
    if (m_qLines.empty()) return false;
    std::string strRaw = std::move(m_qLines.front());
    m_qLines.pop_front();
    if (strRaw.size() >= 2 && strRaw.compare(strRaw.size() - 2, 2, "\r\n") == 0) strRaw.resize(strRaw.size() - 2);
    strLine = WideFromWire(strRaw, m_eWireCharset);
    // A zero byte is no character of a reply: shown as the replacement character, it cannot pass for another.
    std::replace(strLine.begin(), strLine.end(), L'\0', L'\uFFFD');
    return true;
}

void CFTPClient::ReceiveReplyLines(bool fReport)
{
    {
        // TCP has no line boundaries: keep receiving until a whole line is there.
        while (m_qLines.empty())
        {
            const int nSize = static_cast<int>(m_vBuffer.size()) - 1;
            const int nReceived = m_pSocket->Receive(m_vBuffer.data(), nSize, m_nTimeout);
            if (m_nReceiveDelay != 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_nReceiveDelay));
            if (nReceived <= 0)
            {
                // The server closed: what is left after the last line feed is a line of its own.
                if (!m_strPending.empty())
                {
                    m_qLines.push_back(std::move(m_strPending));
                    m_strPending.clear();
                    break;
                }
                FailControl(L"The server closed the connection.", fReport);
                return;
            }
            // Every byte counts, zero bytes too: the line goes on to its line feed.
            size_t nFrom = m_strPending.size();
            m_strPending.append(m_vBuffer.data(), static_cast<size_t>(nReceived));
            size_t nLineStart = 0;
            for (size_t nLf; (nLf = m_strPending.find('\n', nFrom)) != std::string::npos; nFrom = nLf + 1)
            {
                m_qLines.push_back(m_strPending.substr(nLineStart, nLf + 1 - nLineStart));
                nLineStart = nLf + 1;
            }
            m_strPending.erase(0, nLineStart);
            if (m_strPending.size() > kMaxReplySize)
            {
                FailControl(L"The server sent a reply line longer than 1 MiB. The connection was closed.", fReport);
                return;
            }
        }
    }
}

bool CFTPClient::ReadReply(CReply& reply, bool fReport)
{
    reply.Clear();
    const CReplyWait wait(*this);
    std::wstring strLine;
    if (!ReadReplyLine(strLine, fReport)) return false;
    std::wstring strText = strLine;
    // Only a code opens a multi-line reply (RFC 959, 4.2): another service's "SSH-2.0-..." banner must not have
    // us wait for a closing line that never comes.
    const auto IsDigit = [](wchar_t ch) { return ch >= L'0' && ch <= L'9'; };
    if (strLine.size() > 3 && strLine[3] == L'-' && std::all_of(strLine.begin(), strLine.begin() + 3, IsDigit))
    {
        const long nNumber = LeadingNumber(strLine);
        for (;;)
        {
            // The keep-alive promises silence, so the report flag holds for the continuation lines too.
            if (!ReadReplyLine(strLine, fReport)) return false;
            strText += L"\r\n";
            strText += strLine;
            if (strText.size() > kMaxReplySize)
                return FailControl(L"The server sent a reply longer than 1 MiB. The connection was closed.", fReport);
            if (strLine.size() > 3 && strLine[3] == L' ' && LeadingNumber(strLine) == nNumber) break;
        }
    }
    reply.Set(std::move(strText));
    if (fReport) ReportReplyText(reply.Value());
    if (reply.Code() == L"421")
    {
        // The server is closing the control connection (RFC 959), whatever command this answers: nothing more
        // may go out on it. The caller shows the reply as the refusal it is.
        FailControl(reply.Value(), false);
        ReportStatusText(L"The server closed the connection: " + FirstLine(reply.Value()));
    }
    return reply.IsCodeValid();
}

EResult CFTPClient::ClassifyReply(const CReply& reply, bool fReport)
{
    const int nClass = reply.Class();
    if (nClass == 2) return EResult::Accepted;
    if (fReport) ReportError(reply.Value());
    return nClass == 4 || nClass == 5 ? EResult::Refused : EResult::Failed;
}

bool CFTPClient::SendAndRead(const std::wstring& strCommand, CReply& reply)
{
    reply.Clear();
    if (SendCommandLine(strCommand, true) && ReadReply(reply, true)) return true;
    ReportError(reply.Value());
    return false;
}

EResult CFTPClient::SimpleCommand(const std::wstring& strCommand)
{
    CReply reply;
    if (!SendAndRead(strCommand, reply)) return EResult::Failed;
    return ClassifyReply(reply, true);
}

// ---- logon, logoff, keep-alive ----

bool CFTPClient::LogOn(const CLogonParameters& logon, int nTimeoutSec)
{
    // Checked before anything goes out: the sequence table has no entries for other values.
    if (logon.m_nFwType < FW_NONE || logon.m_nFwType > FW_USER_AT_FWUSER_AT_HOST)
    {
        ReportError(L"Unknown firewall type " + std::to_wstring(logon.m_nFwType) + L". The logon was not attempted.");
        return false;
    }
    m_logon = logon;
    m_nTimeout = nTimeoutSec;
    const bool fFirewall = logon.m_nFwType != FW_NONE;
    std::wstring strTarget;
    unsigned short nTargetPort = fFirewall ? logon.m_nFwPort : logon.m_nPort;
    SplitHostAndPort(fFirewall ? logon.m_strFwHost : logon.m_strHost, strTarget, nTargetPort);

    if (IsConnected()) static_cast<void>(LogOff()); // whatever the old server says, the new logon goes ahead
    // Nothing of the last session carries over: each server is asked afresh.
    m_eWireCharset = EWireCharset::Latin1;
    m_fProtectData = false;
    m_fExtendedPassiveRefused = false;
    m_fMachineListings = false;
    m_vFeatures.clear();
    m_strNewTrustedFingerprint.clear();
    m_fHomeFolderKnown = true;
    m_strLogonTarget = strTarget + L":" + std::to_wstring(nTargetPort);
    if (!OpenControl(strTarget, nTargetPort)) return false;
    bool fInStep = false;
    if (RunLogonSequence(strTarget, fInStep)) return true;
    // A server that refused us in good order hears QUIT; one whose replies no longer match our commands (or
    // that is no FTP server) is simply left: whatever it still has to say must never be read as the answer to a
    // later command.
    CReply reply;
    if (fInStep && SendCommandLine(L"QUIT", false)) static_cast<void>(ReadReply(reply, false));
    if (IsConnected()) FailControl({}, false);
    return false;
}

bool CFTPClient::RunLogonSequence(const std::wstring& strTarget, bool& fInStep)
{
    CReply reply;
    if (!ReadReply(reply, true))
    {
        // A line came, but no FTP reply: some other service listens on that port.
        if (IsConnected() && !reply.Value().empty())
            ReportError(L"The server at " + strTarget + L" is not an FTP server. It greeted with:\n\n" +
                        FirstLine(reply.Value()));
        else
            ReportError(reply.Value());
        return false;
    }
    if (reply.Class() != 2)
    {
        ReportError(reply.Value());
        return false;
    }
    // Before any credentials go out; the firewall sequences then run inside TLS as they are.
    fInStep = true;
    if (m_logon.m_eEncryption != EEncryption::Plain && !NegotiateTls(strTarget)) return false;

    // The table is complete (checked at compile time), so every step found here exists.
    for (const CLogonStep* pStep = FindLogonStep(m_logon.m_nFwType, 1);;)
    {
        fInStep = true;
        if (pStep->eCommand == Acct && m_logon.m_strAccount.empty())
        {
            // "ACCT " with nothing after it only earns a refusal that says less than this.
            ReportError(L"The server asks for an account (ACCT) to log on, but none is set for this site.\n\n" +
                        reply.Value());
            return false;
        }
        fInStep = false;
        if (!SendAndRead(LogonCommand(pStep->eCommand, m_logon), reply)) return false;
        const int nClass = reply.Class();
        // A preliminary reply has more to follow: no longer in step.
        fInStep = nClass != 1;
        if (nClass != 2 && nClass != 3)
        {
            ReportError(reply.Value());
            return false;
        }
        const int nNext = nClass == 2 ? pStep->nOnClass2 : pStep->nOnClass3;
        if (nNext == Done)
        {
            // What fails from here has shown itself; a refusal leaves the server in step.
            return SetUpSession() && ReadHomeFolder();
        }
        if (nNext == Fail)
        {
            ReportError(L"Logon failed.");
            return false;
        }
        pStep = FindLogonStep(m_logon.m_nFwType, nNext);
    }
}

bool CFTPClient::ReadHomeFolder()
{
    m_strCurrentDir.clear();
    CReply reply;
    // PWD is not among the commands every server must know (RFC 959, 5.1): a server that refuses it, or names no
    // folder we can use, is still logged on. Only a lost connection fails the logon here.
    if (SendCommandLine(L"PWD", true)) static_cast<void>(ReadReply(reply, true));
    if (!IsConnected()) return false;
    if (reply.Class() == 2) m_strCurrentDir = DirectoryFromPwd(reply.Value());
    if (!m_strCurrentDir.empty()) return true;
    // Every path the program sends is a full one, so the root is a place to start from that means the same to
    // the server whatever its own idea of the working folder.
    m_strCurrentDir = L"/";
    m_fHomeFolderKnown = false;
    ReportStatusText(L"The server did not say which folder it starts in; showing \"/\".");
    return true;
}

bool CFTPClient::NegotiateTls(const std::wstring& strHost)
{
    CReply reply;
    if (!SendAndRead(L"AUTH TLS", reply)) return false;
    if (reply.Code() != L"234")
    {
        // Servers say "no TLS here" in many ways (vsftpd without TLS: 530), and none of them is a reason to stay
        // away from a site that allows plain FTP. But where this site has spoken TLS before, someone in the way
        // need only refuse AUTH to read the password: that is no fall-back to make silently.
        if (m_logon.m_eEncryption == EEncryption::Required)
            ReportError(L"This site requires FTP over TLS, but the server refused it:\n\n" + reply.Value());
        else if (m_logon.m_fSpokeTls || !m_logon.m_strTrustedFingerprint.empty())
            FailControl(L"The server did not agree to FTP over TLS, although this site has used it before. Someone "
                        L"may be trying to read your password, so the logon was stopped before it was sent.\n\n" +
                            reply.Value() +
                            L"\n\nIf the server really no longer offers TLS, choose \"Only use plain FTP (insecure)\" "
                            L"in the site's properties.",
                        true);
        else
        {
            ReportStatusText(L"The server does not offer FTP over TLS: this connection is not encrypted.");
            return true;
        }
        return false;
    }
    // Whatever came after the reply came before TLS: it must not be taken for a reply inside it.
    m_qLines.clear();
    m_strPending.clear();
    try
    {
        m_pSocket->SetTlsUpTo12(m_logon.m_fTlsUpTo12);
        const std::optional<std::string> strHost8 = WireFromWide(strHost);
        m_pSocket->StartTls(strHost8.value_or(std::string()), m_nTimeout);
    }
    catch (const CBlockingSocketException& e)
    {
        if (e.IsCancelled()) return CancelControl();
        // Never plain text after a failed handshake: someone may be in the way.
        FailControl(e.GetErrorText(), true);
        return false;
    }
    if (!TrustCertificate())
    {
        FailControl(L"The certificate was not accepted.", false);
        return false;
    }
    m_pSocket->AcceptPeerCertificate();
    ReportStatusText(L"The connection is encrypted (" + m_pSocket->DescribeTls() + L").");
    return true;
}

bool CFTPClient::TrustCertificate()
{
    const nsSocket::CCertificateInfo certificate = m_pSocket->GetPeerCertificate();
    if (certificate.m_fVerified) return true;
    const std::wstring strDetails = L"Subject: " + certificate.m_strSubject + L"\nIssuer: " + certificate.m_strIssuer +
                                    L"\nValid from " + certificate.m_strValidFrom + L" until " +
                                    certificate.m_strValidUntil + L"\nSHA-256 fingerprint: " +
                                    certificate.m_strFingerprint;
    if (!m_logon.m_strTrustedFingerprint.empty())
    {
        if (nsSocket::SameFingerprint(certificate.m_strFingerprint, m_logon.m_strTrustedFingerprint)) return true;
        ReportError(L"Warning: the server's certificate has changed since you chose to always trust it for this "
                    L"site. Someone may be intercepting the connection, so it was refused.\n\nTrusted fingerprint: " +
                    m_logon.m_strTrustedFingerprint + L"\n\nThe server now shows:\n" + strDetails +
                    L"\n\nIf the server's owner has really changed it, remove the trusted certificate in the site's "
                    L"properties and connect again.");
        return false;
    }
    ICertificateQuestion* pQuestion = GetCertificateQuestion();
    if (!pQuestion)
    {
        ReportError(L"The server's certificate could not be verified (" + certificate.m_strProblem +
                    L"), so the connection was refused.\n\n" + strDetails);
        return false;
    }
    switch (pQuestion->AskAboutCertificate(certificate))
    {
    case ECertificateAnswer::AcceptOnce:
        return true;
    case ECertificateAnswer::AlwaysTrust:
        m_strNewTrustedFingerprint = certificate.m_strFingerprint;
        return true;
    case ECertificateAnswer::Refuse:
        break;
    }
    return false; // the user's own choice: nothing to tell
}

bool CFTPClient::SetUpSession()
{
    if (m_pSocket->IsTlsActive())
    {
        // RFC 4217: a buffer size of 0 (TLS frames the data itself), then every data connection protected.
        if (SimpleCommand(L"PBSZ 0") != EResult::Accepted) return false;
        if (SimpleCommand(L"PROT P") != EResult::Accepted) return false;
        m_fProtectData = true;
    }
    CReply reply;
    if (m_logon.m_fExtensions)
    {
        // A server without FEAT simply has no features to offer: its refusal is no error.
        if (!SendAndRead(L"FEAT", reply)) return false;
        if (reply.Class() == 2)
        {
            // The lines between the first and the last, each a feature after one space.
            const std::wstring& strText = reply.Value();
            size_t nStart = strText.find(L"\r\n");
            while (nStart != std::wstring::npos)
            {
                nStart += 2;
                const size_t nEnd = strText.find(L"\r\n", nStart);
                if (nEnd == std::wstring::npos) break; // the closing line
                std::wstring strLine = strText.substr(nStart, nEnd - nStart);
                while (!strLine.empty() && strLine.front() == L' ')
                    strLine.erase(0, 1);
                if (!strLine.empty()) m_vFeatures.push_back(strLine);
                nStart = nEnd;
            }
        }
    }
    if (m_logon.m_eCharset == ECharset::Utf8 || (m_logon.m_eCharset == ECharset::Auto && HasFeature(L"UTF8")))
    {
        // Servers that always speak UTF-8 may refuse to be asked; their FEAT (or the site) has said it already.
        if (!SendAndRead(L"OPTS UTF8 ON", reply)) return false;
    }
    // Servers that do not announce UTF8 mostly send UTF-8 names all the same (vsftpd on a UTF-8 system). The
    // decoding reads each name as UTF-8 when it is valid UTF-8 and byte for byte (Latin-1) otherwise, and either
    // kind goes back as the bytes it came as; only a site set to Latin-1 reads every byte as its character.
    if (m_logon.m_eCharset != ECharset::Latin1) m_eWireCharset = EWireCharset::Utf8;
    m_fMachineListings = HasFeature(L"MLST") && !m_logon.m_fListWithList;
    if (m_fMachineListings)
    {
        // The MLST feature names the facts the server offers, those it sends marked "*" (RFC 3659, 7.8). Ask for
        // those the listing shows, when they are not what it sends already; a refusal leaves what it sends.
        static const wchar_t* const kWanted[] = {L"type",       L"size",     L"modify",   L"UNIX.mode", L"UNIX.owner",
                                                 L"UNIX.group", L"UNIX.uid", L"UNIX.gid", L"unique"};
        std::wstring strOffered;
        for (const std::wstring& strFeature : m_vFeatures)
            if (strFeature.size() > 5 && HasFeatureName(strFeature, L"MLST")) strOffered = strFeature.substr(5);
        std::wstring strAsk;
        bool fChange = false;
        for (size_t nStart = 0; nStart < strOffered.size();)
        {
            size_t nEnd = strOffered.find(L';', nStart);
            if (nEnd == std::wstring::npos) nEnd = strOffered.size();
            std::wstring strFact = strOffered.substr(nStart, nEnd - nStart);
            nStart = nEnd + 1;
            const bool fSent = !strFact.empty() && strFact.back() == L'*';
            if (fSent) strFact.pop_back();
            const bool fWanted = std::any_of(std::begin(kWanted), std::end(kWanted),
                                             [&](const wchar_t* sz) { return HasFeatureName(strFact, sz); });
            if (fWanted) strAsk += strFact + L';';
            fChange |= fWanted != fSent;
        }
        if (fChange && !strAsk.empty() && !SendAndRead(L"OPTS MLST " + strAsk, reply)) return false;
    }
    return true;
}

bool CFTPClient::HasFeature(const std::wstring& strName) const
{
    return std::any_of(m_vFeatures.begin(), m_vFeatures.end(),
                       [&](const std::wstring& strFeature) { return HasFeatureName(strFeature, strName); });
}

bool CFTPClient::HasFeatureName(const std::wstring& strFeature, const std::wstring& strName)
{
    const std::wstring strWord = strFeature.substr(0, strFeature.find(L' '));
    return strWord.size() == strName.size() &&
           std::equal(strWord.begin(), strWord.end(), strName.begin(),
                      [](wchar_t a, wchar_t b) { return std::towupper(a) == std::towupper(b); });
}

EResult CFTPClient::LogOff()
{
    CReply reply;
    if (!SendAndRead(L"QUIT", reply)) return EResult::Failed;
    CloseControl();
    return ClassifyReply(reply, true);
}

EResult CFTPClient::SendKeepAlive()
{
    CReply reply;
    if (!SendCommandLine(L"PWD", false) || !ReadReply(reply, false)) return EResult::Failed;
    return ClassifyReply(reply, false);
}

// ---- folder and file commands ----

EResult CFTPClient::CurrentDirectory(std::wstring& strDirectory)
{
    if (!m_strCurrentDir.empty())
    {
        strDirectory = m_strCurrentDir;
        return EResult::Accepted;
    }
    CReply reply;
    if (!SendAndRead(L"PWD", reply)) return EResult::Failed;
    if (reply.Class() == 2) m_strCurrentDir = DirectoryFromPwd(reply.Value());
    if (m_strCurrentDir.empty())
    {
        ReportError(reply.Value());
        return EResult::Failed;
    }
    strDirectory = m_strCurrentDir;
    return EResult::Accepted;
}

EResult CFTPClient::ChangeDirectory(const std::wstring& strPath)
{
    return ChangeDirectory(strPath, true);
}

EResult CFTPClient::ChangeDirectory(const std::wstring& strPath, bool fShowRefusal)
{
    CReply reply;
    if (!SendAndRead(L"CWD " + strPath, reply)) return EResult::Failed;
    const EResult eResult = ClassifyReply(reply, fShowRefusal);
    if (eResult == EResult::Accepted) m_strCurrentDir = strPath;
    return eResult;
}

EResult CFTPClient::NewDirectory(const std::wstring& strPath, bool fShowErrors)
{
    CReply reply;
    if (!SendCommandLine(L"MKD " + strPath, true) || !ReadReply(reply, true))
    {
        if (fShowErrors) ReportError(reply.Value());
        return EResult::Failed;
    }
    return ClassifyReply(reply, fShowErrors);
}

EResult CFTPClient::DeleteDirectory(const std::wstring& strPath)
{
    return SimpleCommand(L"RMD " + strPath);
}

EResult CFTPClient::DeleteRemoteFile(const std::wstring& strPath)
{
    return SimpleCommand(L"DELE " + strPath);
}

EResult CFTPClient::RenameRemote(const std::wstring& strOldPath, const std::wstring& strNewPath)
{
    CReply reply;
    if (!SendAndRead(L"RNFR " + strOldPath, reply)) return EResult::Failed;
    if (reply.Class() != 3)
    {
        ReportError(reply.Value());
        return reply.Class() == 4 || reply.Class() == 5 ? EResult::Refused : EResult::Failed;
    }
    return SimpleCommand(L"RNTO " + strNewPath);
}

EResult CFTPClient::SendSiteCommand(const std::wstring& strArgument)
{
    return SimpleCommand(L"SITE " + strArgument);
}

} // namespace nsFTP
