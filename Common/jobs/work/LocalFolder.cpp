#include "LocalFolder.h"

#include "LocalPath.h"
#include "TransferList.h"

#include "ftp/TextHelpers.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace
{

struct CDirCloser
{
    void operator()(DIR* pDir) const { ::closedir(pDir); }
};

void FillFromStat(const struct stat& st, CLocalEntry& entry)
{
    entry.fDirectory = S_ISDIR(st.st_mode);
    entry.fSpecial = !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
    entry.nSize = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    entry.nModified = FileTimeTicksFromTimespec(st.st_mtim);
    entry.nDevice = static_cast<std::uint64_t>(st.st_dev);
    entry.nInode = static_cast<std::uint64_t>(st.st_ino);
}

} // namespace

bool StatLocalPath(const std::string& strPath, CLocalEntry& entry)
{
    struct stat st
    {
    };
    if (::lstat(strPath.c_str(), &st) != 0) return false;
    entry.fLink = S_ISLNK(st.st_mode);
    // A link is described by what it points at; a broken one stays a link, marked.
    if (entry.fLink)
    {
        struct stat target
        {
        };
        if (::stat(strPath.c_str(), &target) == 0)
            st = target;
        else
            entry.fBroken = true;
    }
    FillFromStat(st, entry);
    return true;
}

bool ReadLocalFolder(const std::string& strFolder, std::vector<CLocalEntry>& vEntries)
{
    const std::unique_ptr<DIR, CDirCloser> pDir(::opendir(strFolder.c_str()));
    if (!pDir) return false;
    for (;;)
    {
        errno = 0;
        const dirent* pEntry = ::readdir(pDir.get());
        if (pEntry == nullptr) break;
        CLocalEntry entry;
        entry.strName = WideFromLocalBytes(pEntry->d_name);
        // An entry that vanished since the folder was read is still named; it has no size or time.
        StatLocalPath(JoinLocalPath(strFolder, std::string(pEntry->d_name)), entry);
        vEntries.push_back(std::move(entry));
    }
    return true;
}
