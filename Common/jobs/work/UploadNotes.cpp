#include "UploadNotes.h"

#include "LocalPath.h"

CUploadNotes& CUploadNotes::Instance()
{
    static CUploadNotes notes;
    return notes;
}

ERenameReplaces CUploadNotes::RenameReplaces(const std::string& strServer) const
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_mapRename.find(strServer);
    return it == m_mapRename.end() ? ERenameReplaces::Unknown : it->second;
}

void CUploadNotes::SetRenameReplaces(const std::string& strServer, ERenameReplaces eReplaces)
{
    const std::lock_guard lock(m_mutex);
    m_mapRename[strServer] = eReplaces;
}

std::string CUploadNotes::Key(const std::string& strServer, const std::wstring& strStored)
{
    // No server name holds a NUL.
    return strServer + '\0' + LocalBytesFromWide(strStored);
}

void CUploadNotes::Remember(const std::string& strServer, const std::wstring& strStored, const CUploadNote& note)
{
    const std::lock_guard lock(m_mutex);
    m_mapNotes[Key(strServer, strStored)] = note;
}

std::optional<CUploadNote> CUploadNotes::Find(const std::string& strServer, const std::wstring& strStored) const
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_mapNotes.find(Key(strServer, strStored));
    if (it == m_mapNotes.end()) return {};
    return it->second;
}

void CUploadNotes::Forget(const std::string& strServer, const std::wstring& strStored)
{
    const std::lock_guard lock(m_mutex);
    m_mapNotes.erase(Key(strServer, strStored));
}
