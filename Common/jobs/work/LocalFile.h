#pragma once
// A local file as a transfer reads or writes it: a descriptor that closes itself, and a buffer, so that the
// file system sees large requests while the network moves 1 KiB blocks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CLocalFile
{
public:
    CLocalFile() = default;
    ~CLocalFile();
    CLocalFile(const CLocalFile&) = delete;
    CLocalFile& operator=(const CLocalFile&) = delete;

    // An existing regular file (a link to one will do), for reading. Anything else is refused without being opened
    // for good (EINVAL): a FIFO would block the open for ever, a device may act on being read. False with errno set.
    bool OpenRead(const std::string& strPath);
    // A scratch file: created when missing, emptied when present, for writing; a link in its place is refused
    // (ELOOP), never followed. Downloads write through CLocalTarget instead. False with errno set.
    bool OpenWrite(const std::string& strPath);
    // Takes over a descriptor opened for writing at the position where writing goes on.
    void AttachForWriting(int fd);
    // Reading from nOffset on (an opened file, nothing buffered yet). False with errno set.
    bool Seek(std::uint64_t nOffset);
    // The descriptor, for the file's status and times; -1 when closed.
    int Handle() const { return m_fd; }
    // Up to nSize bytes; 0 at the end of the file, -1 (errno set) on a failure.
    long Read(char* pBuffer, std::size_t nSize);
    // Takes all nSize bytes; false (errno set) when the file system refused earlier buffered bytes or these.
    bool Write(const char* pBuffer, std::size_t nSize);
    // Writes what is buffered and closes; false (errno set) when that failed. Reading files always close fine.
    bool Close();

    // Hands what is buffered to the file system; false (errno set) when it refused.
    bool Flush();

private:
    int m_fd = -1;
    bool m_fWriting = false;
    std::vector<char> m_vBuffer;
    std::size_t m_nStart = 0; // reading: the first buffered byte not handed out yet
    std::size_t m_nEnd = 0;   // bytes in the buffer
};
