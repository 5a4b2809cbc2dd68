#pragma once
// Temporary copies (files opened from the server, files handed to other programs) live in a folder of the
// running process inside the private temporary folder: "run-<pid>-<random>", marked as the process's by a lock it
// holds on the folder for as long as it runs. The folder goes when the program ends; one left behind by a crash
// or a kill is no longer locked (the system lets go of a dead process's locks), and the next start removes it.
// Folders of other running copies of the program stay, since they are locked.

#include <QString>

#include <functional>
#include <string>

#include <sys/types.h>

class CProcessTempFolder
{
public:
    // Makes a new folder of this process below strPrivate (a private folder of this user) and locks it; IsValid()
    // tells whether that worked.
    explicit CProcessTempFolder(const std::string& strPrivate);
    // Removes the folder with everything in it; in a child process (a fork) only lets go of it.
    ~CProcessTempFolder();
    CProcessTempFolder(const CProcessTempFolder&) = delete;
    CProcessTempFolder& operator=(const CProcessTempFolder&) = delete;

    bool IsValid() const { return m_fdLock >= 0; }
    const std::string& Path() const { return m_strPath; }
    const std::string& Private() const { return m_strPrivate; }
    // The folder is still there (nobody removed it meanwhile), and this is the process it belongs to.
    bool IsIntact() const;

    // Removes the folders below strPrivate that no running process holds: those of processes that ended without
    // removing theirs. fnBeforeRemove, when given, sees each such folder first; false leaves it where it is.
    // Returns how many went.
    static int SweepOrphans(const std::string& strPrivate,
                            const std::function<bool(const std::string&)>& fnBeforeRemove = {});

private:
    std::string m_strPrivate;
    std::string m_strPath;
    int m_fdLock = -1; // the folder, opened and locked
    pid_t m_nOwner;
};

namespace nsShell
{

// This process's own folder for temporary copies, made (and locked) on first use below PrivateTempFolder() and
// removed when the program ends. Other parts that need a place for temporary files use it too. Empty when it
// cannot be made. Any thread.
QString ProcessTempFolder();
// Removes the folders that ended processes left behind in the private temporary folder. The programs call it
// when they start. fnBeforeRemove sees each folder before it goes (to save what the user still needs from it);
// false leaves the folder for a later start.
void SweepTempFolders(const std::function<bool(const std::string&)>& fnBeforeRemove = {});

} // namespace nsShell
