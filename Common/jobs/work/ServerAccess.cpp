#include "ServerAccess.h"

bool CServerAccess::ListFolder(const std::wstring& strPath, nsFTP::TFileStatusSequence& vEntries, bool fShowLinks)
{
    return m_pFtp->ListDirectory(strPath, vEntries, m_fPassive, fShowLinks);
}

std::unique_ptr<nsSocket::IBlockingSocket> CServerAccess::OpenTransfer(const std::wstring& strPath, bool fStore)
{
    return m_pFtp->OpenTransfer(strPath, m_fPassive, fStore);
}

bool CServerAccess::MakeFolderQuietly(const std::wstring& strPath)
{
    return m_pFtp->NewDirectory(strPath, false) == nsFTP::EResult::Accepted;
}

void CServerAccess::RemoveFolder(const std::wstring& strPath)
{
    // The engine has shown a refusal; the job goes on either way.
    static_cast<void>(m_pFtp->DeleteDirectory(strPath));
}

void CServerAccess::DeleteRemoteFile(const std::wstring& strPath)
{
    static_cast<void>(m_pFtp->DeleteRemoteFile(strPath));
}
