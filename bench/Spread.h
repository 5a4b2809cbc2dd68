#pragma once
// Benchmarks that compare two or more ways of doing one job repeat the comparison in rotated order and print the
// spread of the per-repetition ratios: one repetition's ratio compares runs made close together, so the drift of a
// shared machine cancels out, and rotation lets no participant always run first (on a colder cache, or after
// another's leftovers).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace nsBench
{

// The order of the participants 0..nCount-1 in repetition nRepetition: rotated by one each time, so that each
// runs first, second, ... equally often.
inline std::vector<int> RotatedOrder(int nCount, int nRepetition)
{
    std::vector<int> vOrder(static_cast<size_t>(nCount));
    for (int i = 0; i < nCount; ++i)
        vOrder[static_cast<size_t>(i)] = (i + nRepetition) % nCount;
    return vOrder;
}

// Adds NAME_min, NAME_med and NAME_max of the values to the benchmark's counters.
inline void ReportSpread(benchmark::State& state, const std::string& strName, std::vector<double> vValues)
{
    if (vValues.empty()) return;
    std::sort(vValues.begin(), vValues.end());
    const size_t n = vValues.size();
    const double fMedian = n % 2 ? vValues[n / 2] : (vValues[n / 2 - 1] + vValues[n / 2]) / 2;
    state.counters[strName + "_min"] = vValues.front();
    state.counters[strName + "_med"] = fMedian;
    state.counters[strName + "_max"] = vValues.back();
}

// One line on stdout: "goal  WHAT: min / median / max" of the values, for the figures an issue sets goals for.
inline void PrintGoal(const std::string& strWhat, std::vector<double> vValues)
{
    if (vValues.empty()) return;
    std::sort(vValues.begin(), vValues.end());
    const size_t n = vValues.size();
    const double fMedian = n % 2 ? vValues[n / 2] : (vValues[n / 2 - 1] + vValues[n / 2]) / 2;
    std::printf("goal  %s: %.2f / %.2f / %.2f (min / median / max of %zu)\n", strWhat.c_str(), vValues.front(), fMedian,
                vValues.back(), n);
    std::fflush(stdout);
}

} // namespace nsBench
