#pragma once
// Reading a local folder: every entry with what the jobs need to know about it.

#include <cstdint>
#include <string>
#include <vector>

struct CLocalEntry
{
    std::wstring strName;
    // What the entry leads to: a symbolic link counts as what it points at (a dangling link as a file).
    bool fDirectory = false;
    // The entry itself: true for a symbolic link, whatever it points at.
    bool fLink = false;
    // What it leads to is neither a file nor a folder: a FIFO, a socket or a device. Reading one can block for ever
    // or have effects of its own, so transfers never open them.
    bool fSpecial = false;
    // A link that leads nowhere: its target is missing, or the chain of links never ends (a link to itself).
    bool fBroken = false;
    std::uint64_t nSize = 0;
    std::uint64_t nModified = 0; // FILETIME ticks, UTC
    std::uint64_t nDevice = 0;
    std::uint64_t nInode = 0;
};

// Every entry of the folder, "." and ".." included, in the order the file system returns them. False (with
// errno set) when the folder cannot be opened.
bool ReadLocalFolder(const std::string& strFolder, std::vector<CLocalEntry>& vEntries);

// The same facts for one path; false (with errno set) when it does not exist.
bool StatLocalPath(const std::string& strPath, CLocalEntry& entry);
