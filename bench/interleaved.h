#pragma once
// Measurements that hold on a shared, noisy machine: a figure and its
// reference are timed in turn, round after round, so that both see the same
// load; each round gives one ratio, and the median of the rounds is the
// measurement, printed with its spread (lowest and highest round, and their
// distance in per cent of the median). Every benchmark ends with one line per
// goal:  GOAL <name> <measured> <= <limit>  (or >=).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kavo::bench {

// Lines reach a pipe or file as they are printed, not at the end.
inline const bool kLineBuffered = std::setvbuf(stdout, nullptr, _IOLBF, 0) == 0;

// Seconds one call takes.
inline double timed(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Series {
    std::vector<double> values;
    double median() const { return bench::median(values); }
    double low() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double high() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
    // Distance of the lowest and highest round in per cent of the median.
    double spreadPercent() const { return median() > 0 ? (high() - low()) / median() * 100 : 0; }
};

struct Comparison {
    Series figure, reference, ratio;  // seconds, seconds, figure / reference
    int dropped = 0;                  // rounds left out: a side gave no time
};

// Times figure and reference in turn, `rounds` times (the reference first in
// odd rounds, so neither always runs on a warmer machine), for work that can
// fail to give a time (a peer process that hangs and is stopped at a time
// limit): a side that returns false leaves its round out of the comparison,
// counted in `dropped` (the caller says why). prepare, when given, runs
// untimed before each of the two.
inline Comparison interleaveOrDrop(int rounds, const std::function<bool()>& figure,
                                   const std::function<bool()>& reference, const std::function<void()>& prepare = {})
{
    Comparison c;
    for (int r = 0; r < rounds; ++r) {
        double f = 0, ref = 0;
        bool figureOk = false, referenceOk = false;
        const auto runFigure = [&] {
            if (prepare) prepare();
            f = timed([&] { figureOk = figure(); });
        };
        const auto runReference = [&] {
            if (prepare) prepare();
            ref = timed([&] { referenceOk = reference(); });
        };
        if (r % 2) {
            runReference();
            runFigure();
        } else {
            runFigure();
            runReference();
        }
        if (!figureOk || !referenceOk) {
            ++c.dropped;
            continue;
        }
        c.figure.values.push_back(f);
        c.reference.values.push_back(ref);
        c.ratio.values.push_back(ref > 0 ? f / ref : 0);
    }
    return c;
}

// The same for work that always gives a time.
inline Comparison interleave(int rounds, const std::function<void()>& figure, const std::function<void()>& reference,
                             const std::function<void()>& prepare = {})
{
    return interleaveOrDrop(
        rounds,
        [&] {
            figure();
            return true;
        },
        [&] {
            reference();
            return true;
        },
        prepare);
}

// Repetitions of one figure alone (for goals in absolute time).
inline Series repeat(int rounds, const std::function<void()>& figure, const std::function<void()>& prepare = {})
{
    Series s;
    for (int r = 0; r < rounds; ++r) {
        if (prepare) prepare();
        s.values.push_back(timed(figure));
    }
    return s;
}

inline void printRatio(const std::string& name, const Comparison& c, const char* unit = "ms", double scale = 1000)
{
    std::printf("%-34s figure %9.2f %s  reference %9.2f %s  ratio median %6.3f  low %6.3f  high %6.3f  spread %5.1f%%  (%zu rounds",
                name.c_str(), c.figure.median() * scale, unit, c.reference.median() * scale, unit, c.ratio.median(),
                c.ratio.low(), c.ratio.high(), c.ratio.spreadPercent(), c.ratio.values.size());
    if (c.dropped > 0) std::printf(", %d dropped", c.dropped);
    std::printf(")\n");
}

inline void printSeries(const std::string& name, const Series& s, const char* unit = "ms", double scale = 1000)
{
    std::printf("%-34s median %9.2f %s  low %9.2f  high %9.2f  spread %5.1f%%  (%zu rounds)\n", name.c_str(),
                s.median() * scale, unit, s.low() * scale, s.high() * scale, s.spreadPercent(), s.values.size());
}

// The one line per goal.
inline void printGoal(const std::string& name, double measured, const char* op, double limit)
{
    std::printf("GOAL %s %.3f %s %.2f\n", name.c_str(), measured, op, limit);
}

inline unsigned cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// The machine's load beside the figures: the run-queue averages over 1, 5
// and 15 minutes, and the core count.
inline void printLoad()
{
    double load[3] = {0, 0, 0};
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = load[1] = load[2] = 0;
        std::fclose(f);
    }
    std::printf("machine load %.2f %.2f %.2f (1, 5, 15 min) on %u cores\n", load[0], load[1], load[2], cores());
}

}  // namespace kavo::bench
