#include "LinkProbe.h"

CLinkProbe::~CLinkProbe()
{
    if (m_nProbes == 0 || !m_ftp.IsConnected()) return;
    if (m_fHomeKnown && m_ftp.ChangeDirectory(m_strHome, false) == nsFTP::EResult::Accepted) return;
    // Wherever the server now is, the engine must not answer for it from memory.
    m_ftp.ForgetCurrentDirectory();
}

CLinkTarget CLinkProbe::Probe(const std::wstring& strPath)
{
    CLinkTarget target;
    // Where to come back to (a PWD only when the engine does not know it already).
    if (m_nProbes++ == 0) m_fHomeKnown = m_ftp.CurrentDirectory(m_strHome) == nsFTP::EResult::Accepted;
    if (m_ftp.ChangeDirectory(strPath, false) == nsFTP::EResult::Accepted)
    {
        target.kind = ELinkKind::Folder;
        // The engine remembers the path it was given; where the link led is only the server's to say.
        m_ftp.ForgetCurrentDirectory();
        if (m_ftp.CurrentDirectory(target.strFolder) != nsFTP::EResult::Accepted || target.strFolder.empty())
            target.strFolder = strPath;
        return target;
    }
    // A lost connection or a Cancel: the transfer that follows meets it and says so.
    if (!m_ftp.IsConnected() || m_ftp.WasCancelled()) return target;
    std::uint64_t nSize = 0;
    if (m_ftp.GetFileSize(strPath, nSize) == nsFTP::EResult::Accepted)
    {
        target.fSizeKnown = true;
        target.nSize = nSize;
    }
    // Without SIZE on the server, a link that is no folder is taken for a file: RETR will tell.
    else if (m_ftp.IsConnected() && !m_ftp.WasCancelled() && m_ftp.HasFeature(L"SIZE"))
        target.kind = ELinkKind::Nowhere;
    return target;
}
