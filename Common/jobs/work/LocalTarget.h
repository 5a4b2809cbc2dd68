#pragma once
// The folders a download writes into. The destination folder is the user's choice and may itself be reached
// through links; below it nothing is: each level is opened relative to the one above without following a link,
// so that a link at the destination, whether it was there before or appears while the job runs, is never
// entered. Files arrive in partial files (CPartialFile) inside the folders opened here.

#include <string>

class CLocalTarget
{
public:
    explicit CLocalTarget(std::string strDestination);
    ~CLocalTarget();
    CLocalTarget(const CLocalTarget&) = delete;
    CLocalTarget& operator=(const CLocalTarget&) = delete;

    // The folder strRelative below the destination ("" for the destination itself; parts joined with "/"), made
    // level by level where missing, the destination included. The descriptor stays this object's, valid until the
    // next call. -1 with errno set when a level cannot be made or opened, is a link (ELOOP) or no folder (ENOTDIR).
    int OpenFolder(const std::string& strRelative);

private:
    void CloseOpen();

    const std::string m_strDestination;
    // Files come breadth-first, many from one folder: the last folder opened stays open.
    std::string m_strOpen;
    int m_fdOpen = -1;
};
