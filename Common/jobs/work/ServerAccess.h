#pragma once
// What a job needs of the server: the engine of the connection and the site's passive setting. The job's worker
// is the only user of the engine while the job runs (its dialog holds the connection meanwhile), so this is a
// plain reference, not an owner.

#include "ftp/FTPClient.h"

#include <cstdint>
#include <memory>
#include <string>

class CServerAccess
{
public:
    CServerAccess(nsFTP::CFTPClient& ftp, bool fPassive) : m_pFtp(&ftp), m_fPassive(fPassive) {}

    // The listing of a remote folder; false when the engine could not list it (it has told the user why).
    // fShowLinks: in a listing that marks links (see CFTPClient::ListDirectory).
    bool ListFolder(const std::wstring& strPath, nsFTP::TFileStatusSequence& vEntries, bool fShowLinks = false);
    // RETR (or STOR when fStore) in Image type; null when the engine could not start it.
    std::unique_ptr<nsSocket::IBlockingSocket> OpenTransfer(const std::wstring& strPath, bool fStore);
    // The same from an offset (see CFTPClient::OpenTransferAt): nOffset comes back as where the transfer begins.
    std::unique_ptr<nsSocket::IBlockingSocket> OpenTransferAt(const std::wstring& strPath, nsFTP::EDataCommand eCommand,
                                                              std::uint64_t& nOffset);
    // MKD without any message: an existing folder, or any refusal, is not the user's business here.
    bool MakeFolderQuietly(const std::wstring& strPath);
    // RMD and DELE; the engine shows a refusal itself. True when the server did it.
    bool RemoveFolder(const std::wstring& strPath);
    bool DeleteRemoteFile(const std::wstring& strPath);

    nsFTP::CFTPClient& Engine() const { return *m_pFtp; }
    bool IsPassive() const { return m_fPassive; }

private:
    nsFTP::CFTPClient* m_pFtp;
    bool m_fPassive;
};
