#pragma once
// A local file as a transfer reads or writes it: a descriptor that closes itself, and a buffer, so that the
// file system sees large requests while the network moves 1 KiB blocks.

#include <cstddef>
#include <string>
#include <vector>

class CLocalFile
{
public:
    CLocalFile() = default;
    ~CLocalFile();
    CLocalFile(const CLocalFile&) = delete;
    CLocalFile& operator=(const CLocalFile&) = delete;

    // An existing file, for reading. False with errno set.
    bool OpenRead(const std::string& strPath);
    // Created when missing, emptied when present, for writing. False with errno set.
    bool OpenWrite(const std::string& strPath);
    // Up to nSize bytes; 0 at the end of the file, -1 (errno set) on a failure.
    long Read(char* pBuffer, std::size_t nSize);
    // Takes all nSize bytes; false (errno set) when the file system refused earlier buffered bytes or these.
    bool Write(const char* pBuffer, std::size_t nSize);
    // Writes what is buffered and closes; false (errno set) when that failed. Reading files always close fine.
    bool Close();

private:
    bool Flush();

    int m_fd = -1;
    bool m_fWriting = false;
    std::vector<char> m_vBuffer;
    std::size_t m_nStart = 0; // reading: the first buffered byte not handed out yet
    std::size_t m_nEnd = 0;   // bytes in the buffer
};
