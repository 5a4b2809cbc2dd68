#pragma once
// What this run of the program has learnt about uploads, for every job after the one that learnt it: whether a
// server lets a rename replace an existing file (uploads go to a name beside the target and are renamed over it
// only where it does), and the uploads that stopped part way. A server file proves nothing by its size: an upload
// goes on from a file on the server only where a note says this run put the beginning of this local file there.
// Shared by the workers of every job, so guarded by a lock.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

enum class ERenameReplaces
{
    Unknown, // not tried yet on this server
    Yes,
    No, // refused: uploads to this server go straight to the target
};

// The local file an upload read, and how far it got.
struct CUploadNote
{
    std::uint64_t nDevice = 0;
    std::uint64_t nInode = 0;
    std::uint64_t nSize = 0;
    std::int64_t nModifiedNs = 0;
    std::uint64_t nSent = 0; // bytes the system took for the server
};

class CUploadNotes
{
public:
    static CUploadNotes& Instance();

    // strServer: as PartialServerName gives it.
    ERenameReplaces RenameReplaces(const std::string& strServer) const;
    void SetRenameReplaces(const std::string& strServer, ERenameReplaces eReplaces);

    // strStored: the server path an upload wrote to.
    void Remember(const std::string& strServer, const std::wstring& strStored, const CUploadNote& note);
    std::optional<CUploadNote> Find(const std::string& strServer, const std::wstring& strStored) const;
    void Forget(const std::string& strServer, const std::wstring& strStored);

private:
    static std::string Key(const std::string& strServer, const std::wstring& strStored);

    mutable std::mutex m_mutex;
    std::map<std::string, ERenameReplaces> m_mapRename;
    std::map<std::string, CUploadNote> m_mapNotes;
};
