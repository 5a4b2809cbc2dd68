#pragma once
// What the listing benchmarks share: a loopback FTP server that answers LIST from memory at once (so that the
// figures measure the clients, not the server), a generator of large UNIX listings, curl as the reference
// client, and the process's memory figures.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace nsBench
{

// Serves control connections on 127.0.0.1, each on a thread of its own, until it goes. Any user and password log in;
// PWD is "/", CWD, TYPE and OPTS are accepted, PASV and EPSV open a data listener, LIST and NLST send the listing
// given to the constructor, whatever the path. With a machine listing as well, FEAT announces MLST and MLSD sends
// that listing.
class CListingServer
{
public:
    explicit CListingServer(std::string strListing, std::string strMachineListing = {});
    ~CListingServer();
    CListingServer(const CListingServer&) = delete;
    CListingServer& operator=(const CListingServer&) = delete;

    // 0 when no port could be opened.
    unsigned short Port() const { return m_nPort; }
    std::int64_t ListingSize() const { return static_cast<std::int64_t>(m_strListing.size()); }

private:
    void Run();
    void Serve(int fdControl);

    std::string m_strListing;
    std::string m_strMachineListing;
    int m_fdListen = -1;
    unsigned short m_nPort = 0;
    std::atomic<bool> m_fStop{false};
    std::thread m_thread;
    std::vector<std::thread> m_vSessions;
};

// nCount lines as a UNIX server writes them (pyftpdlib's layout): mostly files, every 20th a folder, every
// 50th a link; recent entries with a time, older ones with a year; names of mixed case and length.
std::string MakeUnixListing(int nCount);
// The same entries as MLSD lines, with the facts a UNIX server sends (proftpd's layout: modify, perm, size, type,
// unique, UNIX.group, UNIX.mode, UNIX.owner).
std::string MakeMachineListing(int nCount);

struct CCurlRun
{
    bool fOk = false;
    double fSeconds = 0;
    // Peak resident memory of the whole curl process.
    long nMaxRssKiB = 0;
};

// curl lists the server's root (LIST) into /dev/null.
CCurlRun RunCurlList(unsigned short nPort);

// Resident memory now, and the peak since the last ResetPeakMemory, of this process.
long ResidentKiB();
long PeakResidentKiB();
// Gives freed heap memory back to the system and starts a new peak from the memory in use now.
void ResetPeakMemory();

} // namespace nsBench
