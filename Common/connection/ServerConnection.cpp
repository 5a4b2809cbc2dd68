#include "ServerConnection.h"

#include "ServerCall.h"
#include "ftp/Report.h"
#include "sites/PasswordDlg.h"
#include "sites/PasswordStore.h"
#include "sites/SiteStore.h"

#include "ftp/TextHelpers.h"
#include "platform/StatusPanes.h"
#include "platform/WaitCursor.h"

#include <QApplication>
#include <QString>

#include <algorithm>
#include <array>
#include <cwchar>
#include <cwctype>
#include <deque>
#include <unordered_map>

namespace
{

// What the engine says while it logs off: reply texts go on to the status line as ever; errors wait until the
// outcome of the QUIT is known.
class CLogOffReport : public nsFTP::IReport
{
public:
    explicit CLogOffReport(nsFTP::IReport* pNext) : m_pNext(pNext) {}
    void ShowError(const std::wstring& strText) override { m_vErrors.push_back(strText); }
    void ShowReplyText(const std::wstring& strText) override
    {
        if (m_pNext != nullptr) m_pNext->ShowReplyText(strText);
    }
    void ShowStatusText(const std::wstring& strText) override
    {
        if (m_pNext != nullptr) m_pNext->ShowStatusText(strText);
    }
    std::vector<std::wstring> m_vErrors;

private:
    nsFTP::IReport* m_pNext;
};

void ClearCountPanes()
{
    for (int nPane = 1; nPane <= 3; ++nPane)
        nsUi::SetStatusPaneText(nPane, QString());
    nsUi::SetStatusPaneText(CStatusBarPanes::kListingNotePane, QString());
}

std::wstring Trim(const std::wstring& str)
{
    size_t nStart = 0;
    while (nStart < str.size() && std::iswspace(str[nStart]))
        ++nStart;
    size_t nEnd = str.size();
    while (nEnd > nStart && std::iswspace(str[nEnd - 1]))
        --nEnd;
    return str.substr(nStart, nEnd - nStart);
}

// C library wide-character comparison without regard to case (wcscasecmp), on shared texts: the lower case of
// every 8-bit character is looked up once per sort instead of once per character compared. A byte that a name
// carries as an escape (it was not UTF-8) compares as the Latin-1 character it is shown as.
class CNoCaseLess
{
public:
    CNoCaseLess()
    {
        for (unsigned ch = 0; ch < m_aLower.size(); ++ch)
        {
            m_aLower[ch] = std::towlower(static_cast<wint_t>(ch));
            if (m_aLower[ch] > 0xFF) m_fNarrowLower = false;
        }
    }

    bool operator()(const nsFTP::CSharedText& a, const nsFTP::CSharedText& b) const
    {
        if (a.IsNarrow() && b.IsNarrow()) return Less(a.Narrow(), b.Narrow());
        const size_t nLength = std::min(a.size(), b.size());
        for (size_t i = 0; i < nLength; ++i)
        {
            const wint_t chA = Lower(a[i]), chB = Lower(b[i]);
            if (chA != chB || chA == 0) return chA < chB;
        }
        return a.size() < b.size() && Lower(b[nLength]) != 0;
    }

    // The first kPrefixLength folded bytes of the name, one byte each from the top of nPrefix on, so that
    // prefixes order as the names do where they differ; false when a character or its lower case lies beyond
    // 8 bits.
    static constexpr size_t kPrefixLength = 11;
    bool Prefix(const nsFTP::CSharedText& text, std::uint8_t (&aPrefix)[kPrefixLength]) const
    {
        if (!m_fNarrowLower) return false;
        const bool fNarrow = text.IsNarrow();
        const std::string_view str = fNarrow ? text.Narrow() : std::string_view();
        const size_t nSize = text.size();
        bool fEnded = false;
        for (size_t i = 0; i < kPrefixLength; ++i)
        {
            // At the end, and past a NUL, where the comparison ends too: zeros.
            wint_t ch = 0;
            if (!fEnded && i < nSize)
            {
                if (fNarrow)
                    ch = m_aLower[static_cast<unsigned char>(str[i])];
                else if (const int nByte = Byte(text[i]); nByte >= 0)
                    ch = m_aLower[static_cast<size_t>(nByte)];
                else
                    return false;
            }
            fEnded = ch == 0;
            aPrefix[i] = static_cast<std::uint8_t>(ch);
        }
        return true;
    }

private:
    // The 8-bit character a character is, or stands for: names that are not UTF-8 carry their bytes as escapes
    // (nsFTP::ReadableName), and sort as they read. -1 for any other.
    static int Byte(wchar_t ch)
    {
        if (ch >= 0 && ch <= 0xFF) return static_cast<int>(ch);
        if (ch >= nsFTP::kFirstByteEscape && ch <= nsFTP::kLastByteEscape) return static_cast<int>(ch - 0xF700);
        return -1;
    }

    wint_t Lower(wchar_t ch) const
    {
        const int nByte = Byte(ch);
        return nByte >= 0 ? m_aLower[static_cast<size_t>(nByte)] : std::towlower(static_cast<wint_t>(ch));
    }

    // Ends at the first NUL, as the C library's comparison of terminated strings does.
    bool Less(std::string_view a, std::string_view b) const
    {
        const size_t nLength = std::min(a.size(), b.size());
        for (size_t i = 0; i < nLength; ++i)
        {
            const wint_t chA = m_aLower[static_cast<unsigned char>(a[i])];
            const wint_t chB = m_aLower[static_cast<unsigned char>(b[i])];
            if (chA != chB || chA == 0) return chA < chB;
        }
        return a.size() < b.size() && b[nLength] != '\0';
    }

    std::array<wint_t, 256> m_aLower;
    bool m_fNarrowLower = true;
};

// The records in listing order: folders first, then names without regard to case. A million records are too
// many to compare by following every name to its characters, and to move about one by one: the sort runs over
// 16-byte keys (the folder flag, the first eleven folded bytes of the name, the record's position) and reads the
// names only where those agree; then each record moves once, straight to its place.
std::vector<CListingRecord> SortedListing(std::deque<CListingRecord>& dqRecords)
{
    const CNoCaseLess less;
    struct CKey
    {
        std::uint64_t nHigh; // folders 0, files 1 in the top byte, then seven bytes of the name
        std::uint32_t nLow;  // four more bytes of the name
        std::uint32_t nIndex;
    };
    std::vector<CKey> vKeys;
    vKeys.reserve(dqRecords.size());
    for (size_t i = 0; i < dqRecords.size(); ++i)
    {
        std::uint8_t aPrefix[CNoCaseLess::kPrefixLength];
        if (!less.Prefix(dqRecords[i].m_strDisplayName, aPrefix))
        {
            // A name with other characters beyond 8 bits: too rare to be worth a key.
            std::vector<CListingRecord> vListing(std::make_move_iterator(dqRecords.begin()),
                                                 std::make_move_iterator(dqRecords.end()));
            std::sort(vListing.begin(), vListing.end(),
                      [&less](const CListingRecord& a, const CListingRecord& b)
                      {
                          if (a.m_nDirectory != b.m_nDirectory) return a.m_nDirectory > b.m_nDirectory;
                          return less(a.m_strDisplayName, b.m_strDisplayName);
                      });
            return vListing;
        }
        CKey key{dqRecords[i].m_nDirectory ? 0u : 1u, 0, static_cast<std::uint32_t>(i)};
        for (size_t n = 0; n < 7; ++n)
            key.nHigh = key.nHigh << 8 | aPrefix[n];
        for (size_t n = 7; n < CNoCaseLess::kPrefixLength; ++n)
            key.nLow = key.nLow << 8 | aPrefix[n];
        vKeys.push_back(key);
    }
    std::sort(vKeys.begin(), vKeys.end(),
              [&less, &dqRecords](const CKey& a, const CKey& b)
              {
                  if (a.nHigh != b.nHigh) return a.nHigh < b.nHigh;
                  if (a.nLow != b.nLow) return a.nLow < b.nLow;
                  return less(dqRecords[a.nIndex].m_strDisplayName, dqRecords[b.nIndex].m_strDisplayName);
              });
    std::vector<CListingRecord> vListing;
    vListing.reserve(vKeys.size());
    for (const CKey& key : vKeys)
        vListing.push_back(std::move(dqRecords[key.nIndex]));
    return vListing;
}

// The password of a site that keeps it in the keyring, asked of the user when the keyring will not give it (it
// stayed locked, has lost the entry, or no keyring answers). False when the user cancels.
bool PasswordFromKeyring(const CSiteRecord& site, std::wstring& strPassword)
{
    const CPasswordStore::CAnswer answer = CPasswordStore::Read(site.GetLabel());
    if (answer.eResult == CPasswordStore::EResult::Done)
    {
        strPassword = answer.strPassword;
        return true;
    }
    QWidget* pParent = QApplication::activeModalWidget();
    CPasswordDlg dlg(
        QStringLiteral("The keyring did not give the password of the site \"%1\".\n\nPassword for %2 on %3:")
            .arg(QString::fromStdWString(site.GetLabel()), QString::fromStdWString(site.GetLogin()),
                 QString::fromStdWString(site.GetHost())),
        pParent != nullptr ? pParent : QApplication::activeWindow());
    if (dlg.exec() != QDialog::Accepted) return false;
    strPassword = dlg.Password().toStdWString();
    return true;
}

} // namespace

namespace
{

// What the links of one listing lead to, where the listing itself says: a UNIX line's target that names a plain
// entry of the same folder, or (proftpd's MLSD) a link's "unique" fact that is a plain entry's. A link to a file
// is then shown and opened as a file; any other stays what the listing made it (a folder) until a transfer asks.
class CLinkKinds
{
public:
    void Note(std::size_t nIndex, const CListingRecord& record, const nsFTP::CFTPFileStatus& status)
    {
        const std::wstring strId = status.m_nIdKnown != 0 ? std::wstring(status.m_strId) : std::wstring();
        if (record.m_nLink == 0)
        {
            const CKind kind{record.m_nDirectory != 0, record.m_nSize};
            m_mapByName.emplace(record.m_strDisplayName.Wide(), kind);
            if (!strId.empty()) m_mapById.emplace(strId, kind);
        }
        else
        {
            m_vLinks.push_back({nIndex, strId});
        }
    }
    void Settle(std::deque<CListingRecord>& dqRecords) const
    {
        for (const auto& [nIndex, strId] : m_vLinks)
        {
            CListingRecord& record = dqRecords[nIndex];
            const std::wstring strRaw = record.m_strRawName.Wide();
            const size_t nArrow = strRaw.find(L" -> ");
            const std::wstring strTarget = nArrow == std::wstring::npos ? std::wstring() : strRaw.substr(nArrow + 4);
            const auto itName = strTarget.empty() || strTarget.find(L'/') != std::wstring::npos
                                    ? m_mapByName.end()
                                    : m_mapByName.find(strTarget);
            const CKind* pKind = itName != m_mapByName.end() ? &itName->second : nullptr;
            if (pKind == nullptr && !strId.empty())
            {
                const auto itId = m_mapById.find(strId);
                if (itId != m_mapById.end()) pKind = &itId->second;
            }
            if (pKind == nullptr) continue;
            record.m_nDirectory = pKind->fFolder ? 1 : 0;
            // The file's size, not that of the link's own text.
            if (!pKind->fFolder) record.m_nSize = pKind->nSize;
        }
    }

private:
    struct CKind
    {
        bool fFolder;
        std::int64_t nSize;
    };
    std::unordered_map<std::wstring, CKind> m_mapByName;
    std::unordered_map<std::wstring, CKind> m_mapById;
    std::vector<std::pair<std::size_t, std::wstring>> m_vLinks;
};

} // namespace

CServerConnection::CServerConnection() : CServerConnection(std::make_unique<nsSocket::CBlockingSocket>()) {}

CServerConnection::CServerConnection(std::unique_ptr<nsSocket::IBlockingSocket> pControl)
    : m_pControlSocket(pControl.get()), m_ftp(std::move(pControl))
{
    // Nothing connected yet: the copy of the site is all zeros, not the defaults of a new site.
    m_site.Bytes().fill(0);
}

CServerConnection::~CServerConnection()
{
    // Directly: no event loop should run while the program is being taken apart.
    if (IsConnected()) static_cast<void>(m_ftp.LogOff());
    ClearCountPanes();
}

bool CServerConnection::CallServer(const QString& strWhat, const std::function<void()>& fnCall,
                                   const std::atomic<std::uint64_t>* pEntries)
{
    return CServerCall::Run(*this, strWhat, fnCall, nullptr, pEntries) == CServerCall::EOutcome::Completed;
}

bool CServerConnection::Connect(const CSiteRecord& site)
{
    // Settings that cannot be read are those of a site stored before they existed; the logon says the rest.
    return Connect(site, CSiteStore().LoadSettings(site.GetLabel()));
}

bool CServerConnection::Connect(const CSiteRecord& site, const CSiteSettings& settings)
{
    return LogOn(site, settings, true);
}

bool CServerConnection::ConnectUnstored(const CSiteRecord& site, const CSiteSettings& settings)
{
    return LogOn(site, settings, false);
}

bool CServerConnection::LogOn(const CSiteRecord& site, const CSiteSettings& settings, bool fStored)
{
    m_fLossTold = false;
    // Before the wait cursor: the desktop may ask to unlock the keyring, and the user may be asked.
    std::wstring strPassword = site.GetPassword();
    if (!site.GetAnonymous() && strPassword.empty() && settings.m_fPasswordInKeyring &&
        !PasswordFromKeyring(site, strPassword))
        return false; // the user's choice: nothing to tell
    CWaitCursor wait;
    ClearCountPanes();
    m_logon.m_strHost = site.GetHost();
    m_logon.m_nPort = static_cast<std::uint16_t>(site.GetPort() & 0xFFFF);
    m_logon.m_strAccount.clear();
    if (site.GetAnonymous())
    {
        m_logon.m_strUser = L"anonymous";
        m_logon.m_strPassword = kAnonymousPassword;
    }
    else
    {
        m_logon.m_strUser = site.GetLogin();
        m_logon.m_strPassword = strPassword;
    }
    m_logon.m_eEncryption = settings.m_eEncryption;
    m_logon.m_eCharset = settings.m_eCharset;
    m_logon.m_fExtensions = true;
    m_logon.m_fListWithList = settings.m_fListWithList;
    m_logon.m_strTrustedFingerprint = settings.m_strTrustedFingerprint;
    m_logon.m_fSpokeTls = settings.m_fSpokeTls;
    // Stored as unsigned; anything beyond what a wait can count in milliseconds waits that long at most.
    const int nTimeout = static_cast<int>(std::min<std::uint32_t>(site.GetTimeout(), 2'000'000));
    bool fLoggedOn = false;
    CallServer(QStringLiteral("Connecting to %1...").arg(QString::fromStdWString(site.GetHost())),
               [&] { fLoggedOn = m_ftp.LogOn(m_logon, nTimeout); });
    if (!fLoggedOn)
    {
        // A refused logon leaves the server's session open (the engine's choice, so that its caller may go on);
        // here it would count as connected while nobody is logged on, and Connect would stay unavailable.
        Disconnect();
        return false;
    }
    if (fStored && !m_ftp.GetNewlyTrustedFingerprint().empty())
    {
        std::wstring strError;
        if (!CSiteStore().SaveTrustedFingerprint(site.GetLabel(), m_ftp.GetNewlyTrustedFingerprint(), &strError))
            nsFTP::ReportError(strError + L"\n\nThe certificate is trusted for this connection only.");
    }
    if (fStored && m_ftp.IsEncrypted() && !settings.m_fSpokeTls)
    {
        std::wstring strError;
        if (!CSiteStore().SaveSpokeTls(site.GetLabel(), &strError))
            nsFTP::ReportError(strError + L"\n\nA later logon to this site may fall back to plain FTP without "
                                          L"warning if the server refuses TLS.");
    }
    m_site = site;
    m_strHomeFolder = GetCurrentFolder();
    m_ftp.SetRestartAllowed(false);
    nsFTP::ReportStatusText(SecurityText());
    return true;
}

std::wstring CServerConnection::SecurityText() const
{
    if (!IsConnected()) return {};
    return m_ftp.IsEncrypted() ? L"Connected with FTP over TLS: the session is encrypted."
                               : L"Connected with plain FTP: the session is not encrypted.";
}

void CServerConnection::Disconnect()
{
    if (IsConnected())
        CallServer(QStringLiteral("Disconnecting..."),
                   [this]
                   {
                       // A server that has gone already is no news to someone leaving it; a refused QUIT is told.
                       CLogOffReport report(nsFTP::GetReport());
                       nsFTP::EResult eResult = nsFTP::EResult::Failed;
                       {
                           const nsFTP::CThreadReport scope(report);
                           eResult = m_ftp.LogOff();
                       }
                       if (eResult != nsFTP::EResult::Refused) return;
                       for (const std::wstring& strError : report.m_vErrors)
                           nsFTP::ReportError(strError);
                   });
    ClearCountPanes();
}

bool CServerConnection::IsConnected() const
{
    return m_ftp.IsConnected();
}

std::wstring CServerConnection::GetCurrentFolder()
{
    std::wstring strFolder;
    nsFTP::EResult eResult = nsFTP::EResult::Failed;
    // The folder is known most of the time: then no server is asked, and no worker is needed.
    if (m_ftp.KnowsCurrentDirectory())
        eResult = m_ftp.CurrentDirectory(strFolder);
    else if (IsConnected())
        CallServer(QStringLiteral("Asking the server for its folder..."),
                   [&] { eResult = m_ftp.CurrentDirectory(strFolder); });
    if (eResult != nsFTP::EResult::Accepted) return {};
    return strFolder;
}

bool CServerConnection::ChangeFolder(const std::wstring& strPath, bool fShowRefusal)
{
    bool fChanged = false;
    CallServer(QStringLiteral("Changing the folder..."),
               [&] { fChanged = m_ftp.ChangeDirectory(strPath, fShowRefusal) == nsFTP::EResult::Accepted; });
    if (!fChanged) return false;
    // A relative path is relative to the folder the server was in: listing it again from the new one would miss,
    // so the full path comes from the server.
    if (strPath.empty() || strPath[0] != L'/') m_ftp.ForgetCurrentDirectory();
    return true;
}

void CServerConnection::OpenStartFolder(const std::wstring& strStart)
{
    if (!IsConnected()) return;
    std::wstring strPath = Trim(strStart);
    if (strPath.empty()) return;
    std::replace(strPath.begin(), strPath.end(), L'\\', L'/');
    // The home folder's own path leads into it; only a whole path component counts, so that "/home/annex" is
    // not taken for "ex" below "/home/ann".
    const std::wstring& strHome = m_strHomeFolder;
    if (!strHome.empty() && strPath.size() >= strHome.size() &&
        wcsncasecmp(strPath.c_str(), strHome.c_str(), strHome.size()) == 0 &&
        (strPath.size() == strHome.size() || strHome.back() == L'/' || strPath[strHome.size()] == L'/'))
        strPath.erase(0, strHome.size());
    if (!strPath.empty() && strPath[0] == L'/') strPath.erase(0, 1);
    strPath = Trim(strPath);
    if (strPath.empty()) return;
    // One wait for both: on the worker, ChangeFolder runs there.
    CallServer(QStringLiteral("Opening the start folder..."),
               [&]
               {
                   if (!ChangeFolder(JoinRemotePath(strHome, strPath))) ChangeFolder(strHome);
               });
}

CListingRecord CServerConnection::MakeRecord(const nsSP::RCIPtr<nsFTP::CFTPFileStatus>& pStatus)
{
    return MakeRecord(*pStatus);
}

CListingRecord CServerConnection::MakeRecord(const nsFTP::CFTPFileStatus& status)
{
    CListingRecord record;
    record.m_nLink = !status.m_strAttributes.empty() && status.m_strAttributes[0] == L'l' ? 1 : 0;
    record.m_strRawName = status.m_strName;
    record.m_strDisplayName = status.m_strName;
    if (record.m_nLink)
    {
        const size_t nArrow = status.m_strName.find(L" -> ");
        if (nArrow != nsFTP::CSharedText::npos) record.m_strDisplayName = status.m_strName.Left(nArrow);
    }
    record.m_nDirectory = status.m_fIsDirectory ? 1 : 0;
    record.m_nSize = status.m_nSize;
    // The listing's time is an instant (seconds since 1970 UTC); keep it as one. Display converts it to local
    // time, once.
    record.m_ftModified = FileTimeFromUnixSeconds(status.m_tModified);
    record.m_strFolderPath = status.m_strPath;
    record.m_strAttributes = status.m_strAttributes;
    record.m_strOwner = status.m_strOwner;
    // Only folders need it, and a listing holds many more files.
    if (status.m_fIsDirectory && status.m_nIdKnown != 0) record.m_strUniqueId = status.m_strId;
    return record;
}

namespace
{

// Holds back the errors of a listing, so that the caller decides where they go; the rest passes on.
class CHeldErrors : public nsFTP::IReport
{
public:
    void ShowError(const std::wstring& strText) override { m_vErrors.push_back(strText); }
    void ShowReplyText(const std::wstring& strText) override
    {
        if (nsFTP::IReport* p = nsFTP::GetReport()) p->ShowReplyText(strText);
    }
    void ShowStatusText(const std::wstring& strText) override
    {
        if (nsFTP::IReport* p = nsFTP::GetReport()) p->ShowStatusText(strText);
    }
    const std::vector<std::wstring>& Errors() const { return m_vErrors; }

private:
    std::vector<std::wstring> m_vErrors;
};

// One line for the status bar.
std::wstring OneLine(std::wstring strText)
{
    for (wchar_t& ch : strText)
        if (ch == L'\r' || ch == L'\n') ch = L' ';
    for (size_t n; (n = strText.find(L"  ")) != std::wstring::npos;)
        strText.erase(n, 1);
    return strText;
}

} // namespace

bool CServerConnection::ReadListing()
{
    CWaitCursor wait;
    // Read and sorted on the worker, into a listing of its own: the rows on screen are painted from m_vListing
    // meanwhile. The old listing stays until the new one is complete: a listing the server breaks off, or that
    // the user cancels, tells nothing about the folder, and an empty list would.
    std::vector<CListingRecord> vListing;
    std::wstring strFolder;
    bool fListed = false;
    bool fCutShort = false;
    CHeldErrors held;
    // Counted as they come, for the busy dialog of a slow listing.
    std::atomic<std::uint64_t> nEntries{0};
    CallServer(
        QStringLiteral("Reading the folder..."),
        [&]
        {
            const nsFTP::CThreadReport report(held);
            // Records arrive before their number is known: a deque grows without moving them, and the
            // listing made from it has exactly the size it needs.
            std::deque<CListingRecord> dqRecords;
            CLinkKinds kinds;
            const auto fnEntry = [&dqRecords, &kinds, &nEntries](nsFTP::CFTPFileStatus& status)
            {
                nEntries.fetch_add(1, std::memory_order_relaxed);
                // "." and "..", and names that cannot be one entry of this folder ("", "../", "/"): joined
                // to the folder, they would name it or a folder above, and open, delete or rename that
                // instead.
                CListingRecord record = MakeRecord(status);
                const nsFTP::CSharedText& strName = record.m_strDisplayName;
                if (strName.IsNarrow() ? !IsSafeServerName(strName.Narrow()) : !IsSafeServerName(strName.Wide()))
                    return;
                kinds.Note(dqRecords.size(), record, status);
                dqRecords.push_back(std::move(record));
            };
            strFolder = GetCurrentFolder();
            if (!m_ftp.ListDirectory(strFolder, fnEntry, m_site.GetPassive())) return;
            kinds.Settle(dqRecords);
            fCutShort = IsCutShortReply(m_ftp.GetLastFinalReply());
            vListing = SortedListing(dqRecords);
            fListed = true;
        },
        &nEntries);
    if (!fListed)
    {
        const bool fKeep =
            IsConnected() && !m_vListing.empty() && !strFolder.empty() && strFolder == m_strListingFolder;
        if (fKeep)
        {
            nsFTP::ReportStatusText(L"The folder could not be read again; the list shows it as it was before." +
                                    (held.Errors().empty() ? std::wstring() : L" " + OneLine(held.Errors().back())));
            return false;
        }
        for (const std::wstring& strError : held.Errors())
            nsFTP::ReportError(strError);
        m_vListing = {};
        m_strListingFolder.clear();
        m_fListingCutShort = false;
        ++m_nListingGeneration;
        return false;
    }
    for (const std::wstring& strError : held.Errors())
        nsFTP::ReportError(strError);
    m_vListing = std::move(vListing);
    m_strListingFolder = strFolder;
    m_fListingCutShort = fCutShort;
    ++m_nListingGeneration;
    return !m_vListing.empty();
}

bool CServerConnection::IsCutShortReply(const std::wstring& strReply)
{
    // Servers word it in their own way; what they share is the word.
    std::wstring strLower = strReply;
    for (wchar_t& ch : strLower)
        ch = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(ch)));
    return strLower.find(L"truncated") != std::wstring::npos;
}

bool CServerConnection::ListFolder(const std::wstring& strPath, nsFTP::TFileStatusSequence& vEntries)
{
    bool fListed = false;
    CallServer(QStringLiteral("Reading the folder..."),
               [&] { fListed = m_ftp.ListDirectory(strPath, vEntries, m_site.GetPassive()); });
    return fListed;
}

std::unique_ptr<nsSocket::IBlockingSocket> CServerConnection::OpenTransfer(const std::wstring& strPath, bool fStore)
{
    return m_ftp.OpenTransfer(strPath, m_site.GetPassive(), fStore);
}

bool CServerConnection::MakeFolder(const std::wstring& strPath, bool fShowErrors)
{
    bool fMade = false;
    CallServer(QStringLiteral("Making the folder..."),
               [&] { fMade = m_ftp.NewDirectory(strPath, fShowErrors) == nsFTP::EResult::Accepted; });
    return fMade;
}

void CServerConnection::RemoveFolder(const std::wstring& strPath)
{
    // The engine has shown any refusal; callers look at the listing afterwards.
    CallServer(QStringLiteral("Removing the folder..."), [&] { static_cast<void>(m_ftp.DeleteDirectory(strPath)); });
}

void CServerConnection::DeleteRemoteFile(const std::wstring& strPath)
{
    CallServer(QStringLiteral("Deleting the file..."), [&] { static_cast<void>(m_ftp.DeleteRemoteFile(strPath)); });
}

void CServerConnection::KeepAlive()
{
    if (!IsConnected() || !m_site.GetKeepAlive()) return;
    // Held by the probe until its reply is in; a worker that wants the connection meanwhile waits for it.
    CConnectionOwner::CHold hold = m_owner.Take(CConnectionOwner::EHolder::KeepAlive, true);
    if (!hold) return;
    // The probe would take the server's unasked words for its reply and swallow them.
    if (ControlHasUnreadData()) return;
    // A probe: whatever it meets, nobody is told. It runs like any other call, so that a server that does not
    // answer it cannot freeze the window either.
    CServerCall::Run(m_ftp, QStringLiteral("Checking the connection..."),
                     [this] { static_cast<void>(m_ftp.SendKeepAlive()); });
}

bool CServerConnection::ControlHasUnreadData() const
{
    if (!IsConnected()) return false;
    try
    {
        return m_pControlSocket->HasPendingData();
    }
    catch (const nsSocket::CBlockingSocketException&)
    {
        // The wait itself failed: the socket is no use any more, and the logoff will find out what it says.
        return true;
    }
}

bool CServerConnection::CloseIfServerLeft()
{
    if (m_owner.IsHeld() || !ControlHasUnreadData()) return false;
    // QUIT meets the close (or the words that came before it) and the engine reports that; the socket is closed
    // either way.
    nsFTP::EResult eResult = nsFTP::EResult::Failed;
    CallServer(QStringLiteral("Disconnecting..."), [&] { eResult = m_ftp.LogOff(); });
    if (eResult == nsFTP::EResult::Accepted)
        nsFTP::ReportError(L"The server sent something that no command had asked for, so the connection was closed.");
    ClearCountPanes();
    return true;
}
