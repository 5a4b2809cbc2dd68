#include "FTPClient.h"

#include "Report.h"
#include "Text.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace nsFTP
{

namespace
{

using nsSocket::CBlockingSocketException;

// A blocking connect waits minutes on Linux; the platform this client grew up on gave up after about 20 s.
constexpr int kMinConnectTimeoutSec = 20;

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

// The directory of a PWD reply, from the text after the code and its separator. RFC 959 quotes it and doubles
// quotes inside; unquoted replies are cut at the first blank or quote.
std::wstring DirectoryFromPwd(const std::wstring& strText)
{
    if (strText.size() < 5) return {};
    const std::wstring strRest = strText.substr(4);
    if (!strRest.empty() && strRest[0] == L'"')
    {
        std::wstring strDir;
        for (size_t i = 1; i < strRest.size(); ++i)
        {
            if (strRest[i] != L'"')
                strDir += strRest[i];
            else if (i + 1 < strRest.size() && strRest[i + 1] == L'"')
                strDir += strRest[++i];
            else
                return strDir;
        }
        // No closing quote: fall through to the plain rule below.
    }
    auto IsStop = [](wchar_t ch) { return ch == L' ' || ch == L'\'' || ch == L'"'; };
    size_t nStart = 0;
    while (nStart < strRest.size() && IsStop(strRest[nStart]))
        ++nStart;
    size_t nEnd = nStart;
    while (nEnd < strRest.size() && !IsStop(strRest[nEnd]))
        ++nEnd;
    return strRest.substr(nStart, nEnd - nStart);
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
        m_pSocket->Create(SOCK_STREAM);
        // A name with characters beyond 8 bits has no form the resolver takes here: it cannot be found.
        const std::optional<std::string> strHost8 = WireFromWide(strHost);
        if (!strHost8) throw CBlockingSocketException(nsSocket::HostNotFoundMessage(strHost), EAI_NONAME);
        sockaddr_in addr{};
        in_addr ip{};
        if (inet_aton(strHost8->c_str(), &ip) != 0)
        {
            addr.sin_family = AF_INET;
            addr.sin_port = htons(nPort);
            addr.sin_addr = ip;
        }
        else
        {
            addr = m_pSocket->ResolveHost(*strHost8, nPort);
        }
        m_pSocket->Connect(addr, std::max(kMinConnectTimeoutSec, m_nTimeout));
    }
    catch (const CBlockingSocketException& e)
    {
        ReportError(e.GetErrorText());
        m_pSocket->CloseQuietly();
        return false;
    }
    return true;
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

bool CFTPClient::SendCommandLine(const std::wstring& strCommand, bool fReport)
{
    if (!IsConnected()) return false;
    // A line break inside a name would end the command early and start another one on the server.
    if (strCommand.find_first_of(L"\r\n") != std::wstring::npos)
    {
        if (fReport)
            ReportError(L"The command was not sent: it contains a line break, which an FTP command cannot carry.");
        return false;
    }
    std::optional<std::string> strLine = WireFromWide(strCommand);
    if (!strLine)
    {
        if (fReport)
            ReportError(L"The command was not sent: it contains characters that an FTP connection cannot carry "
                        L"(only characters up to U+00FF can be sent).");
        return false;
    }
    *strLine += "\r\n";
    try
    {
        m_pSocket->Write(strLine->data(), static_cast<int>(strLine->size()), m_nTimeout);
    }
    catch (const CBlockingSocketException& e)
    {
        return FailControl(e.GetErrorText(), fReport);
    }
    return true;
}

bool CFTPClient::ReadReplyLine(std::wstring& strLine, bool fReport)
{
    strLine.clear();
    if (!IsConnected()) return false;
    try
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
                return FailControl(L"The server closed the connection.", fReport);
            }
            m_vBuffer[static_cast<size_t>(nReceived)] = '\0';
            // A zero byte ends the text of this receive.
            const size_t nText = std::strlen(m_vBuffer.data());
            size_t nFrom = m_strPending.size();
            m_strPending.append(m_vBuffer.data(), nText);
            size_t nLineStart = 0;
            for (size_t nLf; (nLf = m_strPending.find('\n', nFrom)) != std::string::npos; nFrom = nLf + 1)
            {
                m_qLines.push_back(m_strPending.substr(nLineStart, nLf + 1 - nLineStart));
                nLineStart = nLf + 1;
            }
            m_strPending.erase(0, nLineStart);
            if (m_strPending.size() > kMaxReplySize)
                return FailControl(L"The server sent a reply line longer than 1 MiB. The connection was closed.",
                                   fReport);
        }
    }
    catch (const CBlockingSocketException& e)
    {
        return FailControl(e.GetErrorText(), fReport);
    }
    std::string strRaw = std::move(m_qLines.front());
    m_qLines.pop_front();
    if (strRaw.size() >= 2 && strRaw.compare(strRaw.size() - 2, 2, "\r\n") == 0) strRaw.resize(strRaw.size() - 2);
    strLine = WideFromWire(strRaw);
    return true;
}

bool CFTPClient::ReadReply(CReply& reply, bool fReport)
{
    reply.Clear();
    std::wstring strLine;
    if (!ReadReplyLine(strLine, fReport)) return false;
    std::wstring strText = strLine;
    if (strLine.size() > 3 && strLine[3] == L'-')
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
    const std::wstring& strTarget = fFirewall ? logon.m_strFwHost : logon.m_strHost;
    const unsigned short nTargetPort = fFirewall ? logon.m_nFwPort : logon.m_nPort;

    if (IsConnected()) static_cast<void>(LogOff()); // whatever the old server says, the new logon goes ahead
    if (!OpenControl(strTarget, nTargetPort)) return false;

    CReply reply;
    if (!ReadReply(reply, true) || reply.Class() != 2)
    {
        ReportError(reply.Value());
        return false;
    }

    // The table is complete (checked at compile time), so every step found here exists.
    for (const CLogonStep* pStep = FindLogonStep(logon.m_nFwType, 1);;)
    {
        if (!SendAndRead(LogonCommand(pStep->eCommand, m_logon), reply)) return false;
        const int nClass = reply.Class();
        if (nClass != 2 && nClass != 3)
        {
            ReportError(reply.Value());
            return false;
        }
        const int nNext = nClass == 2 ? pStep->nOnClass2 : pStep->nOnClass3;
        if (nNext == Done)
        {
            m_strCurrentDir.clear();
            std::wstring strDir;
            return CurrentDirectory(strDir) == EResult::Accepted;
        }
        if (nNext == Fail)
        {
            ReportError(L"Logon failed.");
            return false;
        }
        pStep = FindLogonStep(logon.m_nFwType, nNext);
    }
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
    const EResult eResult = SimpleCommand(L"CWD " + strPath);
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
