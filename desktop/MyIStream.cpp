/*
 * Wraps an open retrieve transfer as a read-only stream. Read pulls bytes through the connection's
 * engine, and the destructor closes the transfer, releases the connection hold and runs the closed
 * callback, in that order.
 */
#include "MyIStream.h"

#include <algorithm>
#include <climits>

CMyIStream::CMyIStream(CServerConnection& connection, std::unique_ptr<nsSocket::IBlockingSocket> pTransfer,
                       CConnectionOwner::CHold hold, std::function<void()> fnClosed)
    : m_pConnection(&connection), m_pTransfer(std::move(pTransfer)), m_hold(std::move(hold)),
      m_fnClosed(std::move(fnClosed))
{
}

CMyIStream::~CMyIStream()
{
    // The server's final reply is read (and a refusal shown) before anybody else uses the connection.
    if (m_pTransfer) m_pConnection->GetEngine().CloseTransfer(std::move(m_pTransfer));
    m_hold.Release();
    // Runs last, so the callback finds the connection free again.
    if (m_fnClosed) m_fnClosed();
}

CMyIStream::EResult CMyIStream::Read(void* pBuffer, std::uint32_t nCount, std::uint32_t* pnRead)
{
    // A null buffer is accepted only with a count of zero.
    if (pBuffer == nullptr && nCount != 0) return kInvalidArg;
    if (pnRead != nullptr) *pnRead = 0;
    // A stream whose transfer could not be opened reports no data on every read.
    if (!m_pTransfer) return kFalse;
    int nReceived = 0;
    // The engine takes an int, so a request of 4,000,000,000 bytes asks for 2,147,483,647.
    const int nAsk = static_cast<int>(std::min<std::uint32_t>(nCount, INT_MAX));
    if (!m_pConnection->GetEngine().ReadTransfer(*m_pTransfer, static_cast<char*>(pBuffer), nAsk, nReceived))
        return kFalse;
    if (pnRead != nullptr) *pnRead = static_cast<std::uint32_t>(nReceived);
    return kOk;
}
