#pragma once
// The content of one remote file, read as a stream: the engine's open retrieve transfer, read block by block on
// the caller's thread (each read waits for the server at most the engine's time-out), closed when the stream
// goes. While a stream lives it holds the connection, so nothing else (the keep-alive, another request, a
// command) sends a command into the middle of the transfer; one stream at a time, as the control connection
// carries one transfer.

#include "connection/ServerConnection.h"

#include <cstdint>
#include <functional>
#include <memory>

class CMyIStream
{
public:
    // What a call did, as the shell's streams say it.
    enum EResult
    {
        kOk = 0,         // done; a read of 0 bytes marks the end of the file
        kFalse = 1,      // no (more) data: no transfer, or a failed receive (the engine has told the user)
        kInvalidArg = 2, // a missing buffer
        kNotImpl = 3,    // a stream that only reads
    };

    // pTransfer may be null (the transfer could not be opened): the stream then ends at once. hold is the claim
    // on the connection under which the transfer was opened (lent to the stream's reads); it goes with the
    // stream. fnClosed runs when the stream goes, after the transfer has been closed.
    CMyIStream(CServerConnection& connection, std::unique_ptr<nsSocket::IBlockingSocket> pTransfer,
               CConnectionOwner::CHold hold, std::function<void()> fnClosed = {});
    ~CMyIStream();
    CMyIStream(const CMyIStream&) = delete;
    CMyIStream& operator=(const CMyIStream&) = delete;

    // Receives at most nCount bytes into pBuffer; *pnRead (when given) is the number received.
    EResult Read(void* pBuffer, std::uint32_t nCount, std::uint32_t* pnRead);
    // Streams handed to a file manager are read only.
    EResult Write(const void*, std::uint32_t, std::uint32_t*) { return kNotImpl; }
    EResult Seek(std::int64_t, int, std::uint64_t*) { return kNotImpl; }

    bool HasTransfer() const { return m_pTransfer != nullptr; }

private:
    CServerConnection* m_pConnection;
    std::unique_ptr<nsSocket::IBlockingSocket> m_pTransfer;
    CConnectionOwner::CHold m_hold;
    std::function<void()> m_fnClosed;
};
