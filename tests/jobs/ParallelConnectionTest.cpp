// The number of connections a tree job may use, as the registry gives it: a value that would leave a job without
// any connection, or open dozens, is brought within bounds.

#include "jobs/ParallelConnection.h"
#include "platform/Registry.h"

#include "helpers/TempRegistry.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{

TEST(ParallelConnection, ConnectionsSettingWithinBounds)
{
    struct CCase
    {
        std::optional<std::uint32_t> nStored;
        int nExpected;
    };
    const CCase kCases[] = {
        {std::nullopt, CParallelConnection::kDefaultConnections},
        {0, 1},
        {1, 1},
        {4, 4},
        {1000, CParallelConnection::kMaxConnections},
    };
    for (const CCase& c : kCases)
    {
        CTempRegistry registry;
        if (c.nStored)
        {
            ASSERT_TRUE(CRegistry::SetDword(CParallelConnection::kTransfersKey, CParallelConnection::kConnectionsValue,
                                            *c.nStored));
        }
        EXPECT_EQ(CParallelConnection::Configured(), c.nExpected) << c.nStored.value_or(0xFFFFFFFFu);
    }
}

} // namespace
