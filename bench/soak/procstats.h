// procstats.h - what the soak measures of a running process, from /proc.
#pragma once
#include <QString>
#include <sys/types.h>
#include <vector>

struct ProcSample {
    long rssKb = 0;      // resident set (VmRSS)
    long anonKb = 0;     // its anonymous part (RssAnon: heap, stacks), the rest is mapped files
    int descriptors = 0; // open descriptors
    double cpuMs = 0;    // user + system time so far
};

ProcSample SampleProcess(pid_t pid);

// The process whose executable is `program` (a wrapper such as heaptrack runs the
// service as its child); fallback when none is found.
pid_t FindProcess(const QString &program, pid_t fallback);

// Least-squares slope of y over x; 0 with fewer than two points.
double Slope(const std::vector<double> &x, const std::vector<double> &y);
