// Small statistics and process figures shared by the benchmark's parts.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <vector>

// The process figures are the benchmark's, which runs on Linux only; the
// statistics also serve the unit tests in the Windows build.
#if __has_include(<sys/resource.h>)
#include <sys/resource.h>
#include <unistd.h>
#define VANTU_PROCESS_FIGURES 1
#endif

namespace bench {

using Clock = std::chrono::steady_clock;

inline double micros(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    const std::size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    const double upper = v[mid];
    if (v.size() % 2 == 1)
        return upper;
    return (upper + *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid))) / 2;
}

// Nearest rank: the smallest value with at least p of the values at or below it.
inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())));
    return v[std::min(v.size(), std::max<std::size_t>(rank, 1)) - 1];
}

inline double mean(const std::vector<double>& v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? NAN : sum / static_cast<double>(v.size());
}

inline double stdev(const std::vector<double>& v)
{
    const double m = mean(v);
    double sum = 0;
    for (double x : v)
        sum += (x - m) * (x - m);
    return v.size() < 2 ? NAN : std::sqrt(sum / static_cast<double>(v.size() - 1));
}

// Frames a second: the slope of a least-squares line through the presents,
// which one late present at either end moves far less than the span.
inline double fitted_rate(const std::vector<Clock::time_point>& presents)
{
    const double n = static_cast<double>(presents.size()), mid = (n - 1) / 2;
    double t_mean = 0;
    for (const auto& t : presents)
        t_mean += std::chrono::duration<double>(t - presents.front()).count() / n;
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < presents.size(); ++i) {
        const double di = static_cast<double>(i) - mid;
        sxy += di * (std::chrono::duration<double>(presents[i] - presents.front()).count() - t_mean);
        sxx += di * di;
    }
    return sxx / sxy;
}

#ifdef VANTU_PROCESS_FIGURES
// User plus system time of this process.
inline double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The resident set size in KiB, from /proc/self/statm.
inline long rss_kib()
{
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return -1;
    long size = 0, resident = -1;
    if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
        resident = -1;
    std::fclose(f);
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}
#endif

} // namespace bench
