#pragma once
// What a server link leads to, asked of the server itself: a listing seldom says. A UNIX LIST line may name the
// target, but in the server's own file system; MLSD marks a link without naming anything. CWD into it tells a
// folder (and PWD where the server says that folder is), SIZE a file; a link that takes neither leads nowhere.
//
// The probes move the server's working folder; the probe moves it back to where it was when it is destroyed, so
// that the view's folder is the same after a walk as before.

#include "ftp/FTPClient.h"

#include <cstdint>
#include <string>

enum class ELinkKind
{
    File,
    Folder,
    Nowhere, // dangling, or nothing this session may read
};

struct CLinkTarget
{
    ELinkKind kind = ELinkKind::File;
    // A folder: the path the server gives it after CWD (its own spelling, links resolved where the server does);
    // the link's path when PWD is refused.
    std::wstring strFolder;
    // A file: its size, when SIZE answered.
    bool fSizeKnown = false;
    std::uint64_t nSize = 0;
};

class CLinkProbe
{
public:
    explicit CLinkProbe(nsFTP::CFTPClient& ftp) : m_ftp(ftp) {}
    ~CLinkProbe();
    CLinkProbe(const CLinkProbe&) = delete;
    CLinkProbe& operator=(const CLinkProbe&) = delete;

    CLinkTarget Probe(const std::wstring& strPath);
    // How many links were asked about.
    int Count() const { return m_nProbes; }

private:
    nsFTP::CFTPClient& m_ftp;
    int m_nProbes = 0;
    bool m_fHomeKnown = false;
    std::wstring m_strHome;
};
