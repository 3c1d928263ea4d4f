#pragma once

// What the benchmarks share: how they keep their times, and how each figure is set against its target.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

/// Keeps the least processor time of each benchmark, which is the run that other programs disturbed least.
struct BestTimes : benchmark::BenchmarkReporter {
    std::map<std::string, double> ns;

    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            double& best = ns.try_emplace(run.run_name.function_name, run.GetAdjustedCPUTime()).first->second;
            best = std::min(best, run.GetAdjustedCPUTime());
        }
    }
};

/// One line of the report: the figure, whether it meets `most`, and what it was measured on.
inline void ReportFigure(FILE* to, const std::string& what, double figure, double most, const std::string& detail)
{
    std::fprintf(to, "%-44s %7.2f  %-6s (at most %g)  %s\n", what.c_str(), figure, figure <= most ? "met" : "MISSED",
                 most, detail.c_str());
}
