// Listings are split into lines while they arrive, in blocks that end anywhere: the lines must not depend on
// where the blocks end.

#include "ftp/TransferNotification.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

class CCollector : public nsFTP::CLineSink
{
public:
    std::vector<std::string> m_vLines;

protected:
    void OnLine(std::string_view strLine) override { m_vLines.emplace_back(strLine); }
};

std::vector<std::string> Split(const std::string& strText, const std::vector<size_t>& vBlockEnds)
{
    CCollector sink;
    size_t nStart = 0;
    for (size_t nEnd : vBlockEnds)
    {
        sink.DataReceived(strText.data() + nStart, static_cast<int>(nEnd - nStart));
        nStart = nEnd;
    }
    sink.DataReceived(strText.data() + nStart, static_cast<int>(strText.size() - nStart));
    sink.Finish();
    return sink.m_vLines;
}

struct CSplitCase
{
    std::string strText;
    std::vector<std::string> vLines;
};

TEST(LineSink, LinesDoNotDependOnWhereBlocksEnd)
{
    const std::vector<CSplitCase> vCases = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\r\nc", {"a", "b", "c"}}, // bare line feeds, and a last line without a terminator
        {"\n\nx\n", {"", "", "x"}},     // empty lines are lines
        {"a\r\r\n", {"a\r"}},           // one carriage return goes with the line feed
        {"abc\r", {"abc\r"}},           // no line feed: nothing is dropped
        {std::string("caf\xe9\r\n\x80\x00z\n", 10), {"caf\xe9", std::string("\x80\x00z", 3)}},
    };
    for (const CSplitCase& c : vCases)
    {
        SCOPED_TRACE(c.strText);
        EXPECT_EQ(Split(c.strText, {}), c.vLines);
        for (size_t nCut = 0; nCut <= c.strText.size(); ++nCut)
            EXPECT_EQ(Split(c.strText, {nCut}), c.vLines) << "cut at " << nCut;
        std::vector<size_t> vEveryByte;
        for (size_t n = 1; n < c.strText.size(); ++n)
            vEveryByte.push_back(n);
        EXPECT_EQ(Split(c.strText, vEveryByte), c.vLines) << "one byte at a time";
    }
}

} // namespace
