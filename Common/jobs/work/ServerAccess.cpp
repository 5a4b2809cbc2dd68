/*
 * Passes each request to the engine, adding the site's passive setting wherever a data connection
 * is opened; results other than Accepted come back as false.
 */
#include "ServerAccess.h"

bool CServerAccess::ListFolder(const std::wstring& strPath, nsFTP::TFileStatusSequence& vEntries, bool fShowLinks)
{
    return m_pFtp->ListDirectory(strPath, vEntries, m_fPassive, fShowLinks);
}

std::unique_ptr<nsSocket::IBlockingSocket> CServerAccess::OpenTransfer(const std::wstring& strPath, bool fStore)
{
    return m_pFtp->OpenTransfer(strPath, m_fPassive, fStore);
}

std::unique_ptr<nsSocket::IBlockingSocket>
CServerAccess::OpenTransferAt(const std::wstring& strPath, nsFTP::EDataCommand eCommand, std::uint64_t& nOffset)
{
    // nOffset goes by reference, so where the engine actually starts the transfer reaches the
    // caller.
    return m_pFtp->OpenTransferAt(strPath, m_fPassive, eCommand, nOffset);
}

bool CServerAccess::MakeFolderQuietly(const std::wstring& strPath)
{
    // MakeRemoteFolders ignores this result, since a folder already there also gives false.
    return m_pFtp->NewDirectory(strPath, false) == nsFTP::EResult::Accepted;
}

bool CServerAccess::RemoveFolder(const std::wstring& strPath)
{
    return m_pFtp->DeleteDirectory(strPath) == nsFTP::EResult::Accepted;
}

bool CServerAccess::DeleteRemoteFile(const std::wstring& strPath)
{
    return m_pFtp->DeleteRemoteFile(strPath) == nsFTP::EResult::Accepted;
}
