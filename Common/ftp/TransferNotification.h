#pragma once
// The sink or source of a closed-loop data transfer; the sink that hands out a listing line by line as it
// arrives; and the sink that collects a whole text in memory.

#include "Text.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace nsFTP
{

class ITransferNotification
{
public:
    virtual ~ITransferNotification() = default;
    // The first nCount bytes of pBuffer have arrived.
    virtual void DataReceived(const char* pBuffer, int nCount) = 0;
    // Fills at most nCapacity bytes of pBuffer with the next bytes to send and sets nCount; 0 ends the transfer.
    virtual void FillSendBuffer(char* pBuffer, int nCapacity, int& nCount) = 0;
    // Not empty when the sink takes no more data (a listing beyond its entry cap): the transfer stops, the
    // text is shown and the transfer fails.
    virtual std::wstring GetStopReason() const { return {}; }
};

// Hands out received text line by line as it arrives, keeping no more than the line that has not ended yet.
// Lines end at a line feed, with one carriage return before it dropped (servers differ in what they send); the
// text after the last line feed is a line too, handed out by Finish.
class CLineSink : public ITransferNotification
{
public:
    void DataReceived(const char* pBuffer, int nCount) override;
    // A source that sends nothing.
    void FillSendBuffer(char*, int, int& nCount) override { nCount = 0; }
    // Call once all data has arrived.
    void Finish();

protected:
    // One line without its terminator, bytes as they came; valid during the call only.
    virtual void OnLine(std::string_view strLine) = 0;

private:
    std::string m_strPartial;
};

// Collects a whole text, one character per byte, and hands it out line by line afterwards.
class COutputStream : public ITransferNotification
{
public:
    explicit COutputStream(std::wstring strEol) : m_strEol(std::move(strEol)) {}

    void DataReceived(const char* pBuffer, int nCount) override;
    // A source that sends nothing.
    void FillSendBuffer(char*, int, int& nCount) override { nCount = 0; }

    // The next line without its terminator. Lines end at a line feed, with one carriage return before it
    // dropped (servers differ in what they send), and a last line without a terminator is a line too.
    bool GetNextLine(std::wstring& strLine);

    std::int64_t GetSize() const { return static_cast<std::int64_t>(m_strBuffer.size()); }
    // How the bytes of a line become text: Latin-1 unless the connection speaks UTF-8.
    void SetCharset(EWireCharset eCharset) { m_eCharset = eCharset; }

private:
    // The terminator the client asks for; a bare line feed ends a line as well.
    std::wstring m_strEol;
    // Bytes as they came; a listing of many MiB would take four times as much as wide text.
    std::string m_strBuffer;
    size_t m_nCurrentPos = 0;
    EWireCharset m_eCharset = EWireCharset::Latin1;
};

} // namespace nsFTP
