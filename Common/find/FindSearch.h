#pragma once
// One search of the find dialog, run on the dialog's search thread while the dialog holds the connection: the
// connection's current listing first, then, when asked, every folder below it, depth first in listing order.
// It touches no widget; what it finds and where it is go to its sink, which must return at once.
//
// Bounds: a link that leads back to its own folder or one above it is not entered, nor is a folder whose
// identity (the MLSD "unique" fact, where the listing gives it) is that of a folder already on the way down from
// the start, nor one already searched (known by its path, by where the server says a link led, or by that
// identity); a link that is no folder (CWD refused) is only a name to match, and neither is the content of folders more
// than kMaxWalkDepth levels down (the folder walks' limit), so that a tree with links in it always ends, and soon: two
// links back in one folder would otherwise branch 2^32 ways before the depth limit stops them. A folder that cannot be
// listed is skipped without a word to the user: the engine's reports on this thread are kept in the summary instead,
// for the dialog to tell once at the end what was left out, and, when the connection was lost on the way, why.

#include "find/work/FindMatch.h"
#include "jobs/work/Event.h"
#include "jobs/work/LinkProbe.h"
#include "jobs/work/WalkedFolders.h"

#include <memory>
#include <string>
#include <vector>

class CListingRecord;
class CServerConnection;

class IFindSink
{
public:
    virtual ~IFindSink() = default;
    // The full path of the entry about to be examined, for the progress line.
    virtual void Examining(const std::wstring& strPath) = 0;
    // A match, with the folder it was found in (the parent path its row shows).
    virtual void Found(const std::wstring& strParent, const CListingRecord& record) = 0;
};

// What a search left out and why.
struct CFindSummary
{
    // Enough names to find the folders by; a count tells the rest.
    static constexpr std::size_t kNamedUnreadable = 5;

    int nUnreadable = 0;                   // folders that could not be listed
    std::vector<std::wstring> vUnreadable; // their paths, the first few of them (kNamedUnreadable)
    int nLinkLoops = 0;                    // links that lead back to their folder or above
    int nNotFollowed = 0;                  // links to folders searched already
    int nTooDeep = 0;                      // folders whose content lies beyond the depth limit
    bool fConnectionLost = false;
    std::wstring strLastError; // the engine's last error text on the search thread
};

class CFindSearch
{
public:
    // The stop event is only read (IsSet): a stop takes effect before the next entry is examined. A listing under
    // way ends only when the caller has bound the event's cancel signal to the engine (nsFTP::CCancelScope).
    CFindSearch(CServerConnection& connection, CFindCriteria criteria, const CEvent& stop, IFindSink& sink);

    // True when the search came to the end of the current listing; false when it was stopped.
    bool Run();
    const CFindSummary& Summary() const { return m_summary; }

private:
    bool SearchFolder(const std::wstring& strFolder, int nDepth);
    // fTakenIn: the folder was noted as walked before its listing was examined (see TakeIn).
    bool Examine(const std::wstring& strParent, const CListingRecord& record, int nDepth, bool fTakenIn);
    // Notes a plain folder of a listing as walked, before any link of that listing is followed; false when it is
    // none, or known already (then it is not entered).
    bool TakeIn(const CListingRecord& record);
    // Whether the folder a record names is listed, counting what is not.
    bool ShouldEnter(const CListingRecord& record, int nDepth);

    CServerConnection& m_connection;
    const CFindCriteria m_criteria;
    const CFindMatcher m_matcher;
    const CEvent& m_stop;
    IFindSink& m_sink;
    CFindSummary m_summary;
    // The identities of the folders entered from the start down to the one being listed (empty where unknown).
    std::vector<std::wstring> m_vPathIds;
    // Where the server says those folders are (a folder reached by a link: where the link led).
    std::vector<std::wstring> m_vPathFolders;
    // Every folder entered so far: none is searched twice.
    CWalkedFolders m_walked;
    // Asks the server what a link leads to; made at the first link, gone (the server back in its folder) at the
    // end of Run.
    std::unique_ptr<CLinkProbe> m_pProbe;
};
