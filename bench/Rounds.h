#pragma once

// Figures of a benchmark whose measured path and floors run alternately, round by round, so a
// busy spell of a shared machine falls on both: each series keeps every round's value and is
// printed as its median with its spread (lowest and highest), beside the best.

#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace velmora::bench {

// VELMORA_BENCH_ROUNDS overrides the rounds (default `fallback`).
inline int rounds(int fallback)
{
    return qEnvironmentVariableIsSet("VELMORA_BENCH_ROUNDS")
        ? std::max(1, qEnvironmentVariableIntValue("VELMORA_BENCH_ROUNDS"))
        : fallback;
}

class Series
{
public:
    void add(double value) { m_values.push_back(value); }
    bool empty() const { return m_values.empty(); }
    size_t size() const { return m_values.size(); }
    double median() const
    {
        if (m_values.empty())
            return 0;
        std::vector<double> v = m_values;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double best() const
    {
        return m_values.empty() ? 0 : *std::min_element(m_values.begin(), m_values.end());
    }
    double worst() const
    {
        return m_values.empty() ? 0 : *std::max_element(m_values.begin(), m_values.end());
    }
    // "median 123.4 ms (123.0-130.2, best 123.0)"
    void print(const char *label, const char *unit = "ms") const
    {
        std::printf("  %-58s median %8.1f %s (spread %.1f-%.1f, n=%zu)\n", label, median(), unit,
            best(), worst(), m_values.size());
    }

private:
    std::vector<double> m_values;
};

// The ratio of two series' medians, and the median of the per-round ratios (the steadier of the
// two when the machine's load changes between rounds).
inline void printRatio(const char *label, const Series &measured, const Series &floor,
    const Series &perRound, double target)
{
    const double ratio = floor.median() > 0 ? measured.median() / floor.median() : 0;
    std::printf("  %-58s %.2f (per-round median %.2f, spread %.2f-%.2f; target <= %.1f)%s\n",
        label, ratio, perRound.median(), perRound.best(), perRound.worst(), target,
        perRound.median() <= target ? "" : "  OVER TARGET");
}

inline double cpuMs(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

inline double threadCpuMs()
{
    return cpuMs(CLOCK_THREAD_CPUTIME_ID);
}

inline double processCpuMs()
{
    return cpuMs(CLOCK_PROCESS_CPUTIME_ID);
}

} // namespace velmora::bench
