// The processor time the calling thread has used, for the tests that guard against work growing faster than its
// input (a quadratic parser, a backtracking pattern). Unlike the wall clock it does not grow while the machine is
// busy with other work, so such a test gives the same answer on a loaded machine as on an idle one.
#pragma once

namespace qv::test {

// Milliseconds of processor time (user and system) used by the calling thread since it started.
double ThreadCpuMs();

// Measures the calling thread's processor time from its construction.
class CpuStopwatch {
public:
    CpuStopwatch() : start_(ThreadCpuMs()) {}
    double ElapsedMs() const { return ThreadCpuMs() - start_; }

private:
    double start_;
};

} // namespace qv::test
