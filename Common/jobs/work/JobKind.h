#pragma once
// The kinds of transfer job. Callers hand these numbers to the progress dialog, so they never change.

enum EJobKind : int
{
    JOB_UPLOAD = 777,        // local files and folders to the server
    JOB_DOWNLOAD = 778,      // server files and folders to a local folder
    JOB_DELETE_REMOTE = 779, // files and folders on the server
    JOB_DELETE_LOCAL = 780,  // local files and folders
};

inline bool IsKnownJobKind(int nKind)
{
    return nKind >= JOB_UPLOAD && nKind <= JOB_DELETE_LOCAL;
}
