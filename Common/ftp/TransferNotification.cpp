/*
 * Splits received bytes into lines in two ways. COutputStream keeps every byte and later walks
 * them with a read position. CLineSink hands lines out as they arrive, carrying only the unended
 * tail between calls.
 */
#include "TransferNotification.h"

#include "Text.h"

#include <cstring>

namespace nsFTP
{

void COutputStream::DataReceived(const char* pBuffer, int nCount)
{
    if (nCount > 0) m_strBuffer.append(pBuffer, static_cast<size_t>(nCount));
}

void CLineSink::DataReceived(const char* pBuffer, int nCount)
{
    if (nCount <= 0) return;
    const char* p = pBuffer;
    const char* const pEnd = pBuffer + nCount;
    while (const void* pFound = std::memchr(p, '\n', static_cast<size_t>(pEnd - p)))
    {
        const char* pFeed = static_cast<const char*>(pFound);
        std::string_view strLine;
        // When no tail waits, the line lies wholly in this buffer and is handed out as a view
        // without copying.
        if (m_strPartial.empty())
            strLine = std::string_view(p, static_cast<size_t>(pFeed - p));
        else
        {
            m_strPartial.append(p, pFeed);
            strLine = m_strPartial;
        }
        if (!strLine.empty() && strLine.back() == '\r') strLine.remove_suffix(1);
        OnLine(strLine);
        m_strPartial.clear();
        p = pFeed + 1;
    }
    // For "ab\ncd", "ab" goes out at once and "cd" waits for the next call or Finish.
    m_strPartial.append(p, pEnd);
}

void CLineSink::Finish()
{
    if (m_strPartial.empty()) return;
    OnLine(m_strPartial);
    m_strPartial.clear();
}

bool COutputStream::GetNextLine(std::wstring& strLine)
{
    if (m_nCurrentPos >= m_strBuffer.size()) return false;
    size_t nEnd = m_strBuffer.find('\n', m_nCurrentPos);
    // nNext skips the line feed. For "x\r\ny", "x" comes first, then "y", which ends at the
    // buffer's end.
    const size_t nNext = nEnd == std::string::npos ? m_strBuffer.size() : nEnd + 1;
    if (nEnd == std::string::npos)
        nEnd = m_strBuffer.size();
    else if (nEnd > m_nCurrentPos && m_strBuffer[nEnd - 1] == '\r')
        --nEnd;
    strLine = WideFromWire(std::string_view(m_strBuffer).substr(m_nCurrentPos, nEnd - m_nCurrentPos), m_eCharset);
    m_nCurrentPos = nNext;
    return true;
}

} // namespace nsFTP
