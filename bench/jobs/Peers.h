#pragma once
// What the transfer benchmarks put beside the program in the same run: curl and lftp from Debian, each started as
// a process of its own against the same server, timed from start to end with the CPU time it spent.

#include "Digest.h"
#include "Spread.h"

#include <string>
#include <vector>

namespace nsBench
{

struct CTimedRun
{
    bool fOk = false;
    double fWallSeconds = 0;
    // User and system time of the process, or of this process while the run lasted.
    double fCpuSeconds = 0;
};

// Runs vArgs[0] (looked up in PATH) with the rest as its arguments, its output appended to strLog; ok when it
// exits with 0.
CTimedRun RunProcess(const std::vector<std::string>& vArgs, const std::string& strLog);

// User and system seconds of this process so far, every thread counted.
double ProcessCpuSeconds();

// True when the program can be found in PATH.
bool HasProgram(const std::string& strName);

// How the peers reach the benchmark's server: anonymous, on 127.0.0.1; over TLS (explicit, data protected too)
// with the certificate authority's file to verify the server by.
struct CPeerServer
{
    unsigned short nPort = 0;
    bool fTls = false;
    std::string strCaFile;
};

// One file down or up; strRemote is the path below the server's root ("big.bin", "up/curl.bin").
std::vector<std::string> CurlDownload(const CPeerServer& server, const std::string& strRemote,
                                      const std::string& strLocal);
std::vector<std::string> CurlUpload(const CPeerServer& server, const std::string& strLocal,
                                    const std::string& strRemote);
std::vector<std::string> LftpDownload(const CPeerServer& server, const std::string& strRemote,
                                      const std::string& strLocal);
std::vector<std::string> LftpUpload(const CPeerServer& server, const std::string& strLocal,
                                    const std::string& strRemote);
// A whole folder tree (lftp's mirror), one file after the other or nParallel at once: down from strRemote into
// strLocal, or (fReverse) up from strLocal into strRemote.
std::vector<std::string> LftpMirror(const CPeerServer& server, const std::string& strRemote,
                                    const std::string& strLocal, bool fReverse, int nParallel = 1);

} // namespace nsBench
