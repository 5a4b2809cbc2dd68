#include "FindSearch.h"

#include "connection/ServerConnection.h"
#include "ftp/Report.h"
#include "ftp/TextHelpers.h"
#include "jobs/work/FolderWalk.h"
#include "jobs/work/LocalPath.h"

#include <algorithm>

namespace
{

constexpr std::wstring_view kLinkArrow = L" -> ";

// The engine's reports on the search thread: errors are kept for the summary, replies go to the status line as
// usual.
class CSearchReport final : public nsFTP::IReport
{
public:
    explicit CSearchReport(CFindSummary& summary) : m_summary(summary) {}

    void ShowError(const std::wstring& strText) override { m_summary.strLastError = strText; }
    void ShowReplyText(const std::wstring& strText) override
    {
        if (nsFTP::IReport* p = nsFTP::GetReport()) p->ShowReplyText(strText);
    }
    void ShowStatusText(const std::wstring& strText) override
    {
        if (nsFTP::IReport* p = nsFTP::GetReport()) p->ShowStatusText(strText);
    }

private:
    CFindSummary& m_summary;
};

} // namespace

CFindSearch::CFindSearch(CServerConnection& connection, CFindCriteria criteria, const CEvent& stop, IFindSink& sink)
    : m_connection(connection), m_criteria(std::move(criteria)),
      m_matcher(m_criteria.strText, m_criteria.fMatchCase, m_criteria.fWholeWord), m_stop(stop), m_sink(sink)
{
}

bool CFindSearch::Run()
{
    CSearchReport report(m_summary);
    const nsFTP::CThreadReport redirect(report);
    const bool fWasConnected = m_connection.IsConnected();
    const std::wstring strFolder = m_connection.GetCurrentFolder();
    m_walked.Add(strFolder, {});
    m_vPathFolders.assign(1, strFolder);
    // Nothing changes the listing while the dialog holds the connection: the view behind the modal dialog only
    // reads it.
    bool fCompleted = true;
    const std::vector<CListingRecord>& vListing = m_connection.GetListing();
    std::vector<bool> vTakenIn;
    for (const CListingRecord& record : vListing)
        vTakenIn.push_back(TakeIn(record));
    for (std::size_t n = 0; n < vListing.size(); ++n)
    {
        const CListingRecord& record = vListing[n];
        if (!Examine(strFolder, record, 0, vTakenIn[n]))
        {
            fCompleted = false;
            break;
        }
    }
    // Back to the view's folder, where a link probe left another one.
    m_pProbe.reset();
    m_summary.fConnectionLost = fWasConnected && !m_connection.IsConnected();
    return fCompleted;
}

bool CFindSearch::SearchFolder(const std::wstring& strFolder, int nDepth)
{
    if (!m_connection.IsConnected()) return true;
    nsFTP::TFileStatusSequence vEntries;
    if (!m_connection.ListFolder(strFolder, vEntries))
    {
        // A listing the stop cut short is no folder that could not be listed.
        if (m_stop.IsSet()) return false;
        if (m_connection.IsConnected())
        {
            ++m_summary.nUnreadable;
            if (m_summary.vUnreadable.size() < CFindSummary::kNamedUnreadable)
                m_summary.vUnreadable.push_back(strFolder);
        }
        return true;
    }
    // The plain folders are taken in first: a link to one of them, listed before it, is then not followed, and
    // the folder is searched under its own name.
    std::vector<CListingRecord> vRecords;
    std::vector<bool> vTakenIn;
    for (const auto& pStatus : vEntries)
    {
        if (pStatus->m_strName == L"." || pStatus->m_strName == L"..") continue;
        vRecords.push_back(CServerConnection::MakeRecord(pStatus));
        vTakenIn.push_back(TakeIn(vRecords.back()));
    }
    for (std::size_t n = 0; n < vRecords.size(); ++n)
        if (!Examine(strFolder, vRecords[n], nDepth, vTakenIn[n])) return false;
    return true;
}

bool CFindSearch::TakeIn(const CListingRecord& record)
{
    if (!m_criteria.fSubfolders || record.m_nDirectory == 0 || record.m_nLink != 0) return false;
    const std::wstring strName = record.m_strDisplayName;
    if (!IsSafeServerName(strName)) return false;
    const std::wstring strWhere = JoinRemotePath(m_vPathFolders.back(), strName);
    if (m_walked.Knows(strWhere, record.m_strUniqueId)) return false;
    m_walked.Add(strWhere, record.m_strUniqueId);
    return true;
}

bool CFindSearch::Examine(const std::wstring& strParent, const CListingRecord& record, int nDepth, bool fTakenIn)
{
    if (m_stop.IsSet()) return false;
    const std::wstring strRawName = record.m_strRawName;
    m_sink.Examining(JoinRemotePath(record.m_strFolderPath, strRawName));
    if (m_matcher.Matches(strRawName)) m_sink.Found(strParent, record);
    if (!m_criteria.fSubfolders || record.m_nDirectory == 0 || !ShouldEnter(record, nDepth)) return true;
    // The display name: a link's raw name carries its target, which is no part of its path.
    const std::wstring strPath = JoinRemotePath(record.m_strFolderPath, record.m_strDisplayName);
    std::wstring strWhere = JoinRemotePath(m_vPathFolders.back(), record.m_strDisplayName);
    if (record.m_nLink != 0)
    {
        if (!m_pProbe) m_pProbe = std::make_unique<CLinkProbe>(m_connection.GetEngine());
        CLinkTarget target = m_pProbe->Probe(strPath);
        if (m_stop.IsSet()) return false;
        if (target.kind != ELinkKind::Folder) return true;
        strWhere = std::move(target.strFolder);
        if (CWalkedFolders::IsSameOrAbove(strWhere, m_vPathFolders.back()))
        {
            ++m_summary.nLinkLoops;
            return true;
        }
    }
    if (!fTakenIn)
    {
        if (m_walked.Knows(strWhere, record.m_strUniqueId))
        {
            ++m_summary.nNotFollowed;
            return true;
        }
        m_walked.Add(strWhere, record.m_strUniqueId);
    }
    m_vPathIds.push_back(record.m_strUniqueId);
    m_vPathFolders.push_back(std::move(strWhere));
    const bool fGoOn = SearchFolder(strPath, nDepth + 1);
    m_vPathFolders.pop_back();
    m_vPathIds.pop_back();
    return fGoOn;
}

bool CFindSearch::ShouldEnter(const CListingRecord& record, int nDepth)
{
    const std::wstring strName = record.m_strDisplayName;
    // A name that is no single path component ("..", "a/b" from an odd server) would lead somewhere else.
    if (!IsSafeServerName(strName)) return false;
    if (record.m_nLink != 0)
    {
        const size_t nArrow = record.m_strRawName.find(kLinkArrow);
        if (nArrow != nsFTP::CSharedText::npos &&
            LinkLeadsAbove(record.m_strFolderPath, record.m_strRawName.Wide().substr(nArrow + kLinkArrow.size())))
        {
            ++m_summary.nLinkLoops;
            return false;
        }
    }
    // pyftpdlib, for one, shows a link to a folder as the folder itself, with the folder's identity.
    if (!record.m_strUniqueId.empty() &&
        std::find(m_vPathIds.begin(), m_vPathIds.end(), record.m_strUniqueId.Wide()) != m_vPathIds.end())
    {
        ++m_summary.nLinkLoops;
        return false;
    }
    if (nDepth >= kMaxWalkDepth)
    {
        ++m_summary.nTooDeep;
        return false;
    }
    return true;
}
