// What the command runner costs on top of starting a process: ExecuteCommands of /bin/true against a bare
// posix_spawn + waitpid of the same program. RunnerOverhead reports both and their ratio as counters.
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <stdexcept>

#include <benchmark/benchmark.h>

#include "core/records.h"
#include "exec/runner.h"

extern char** environ;

namespace {

const char* const Program = "/bin/true";

void BareSpawn()
{
    char* argv[] = {const_cast<char*>(Program), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, Program, nullptr, nullptr, argv, environ) != 0)
        throw std::runtime_error("posix_spawn failed");
    int status;
    while (waitpid(pid, &status, 0) < 0) {
    }
}

void RunnerSpawn()
{
    qv::CommandResult result = qv::ExecuteCommands(Program, qv::CommandWait::No, qv::CommandWindow::Hidden);
    benchmark::DoNotOptimize(result.ExitStatus);
}

void BM_BareSpawnWait(benchmark::State& state)
{
    for (auto _ : state)
        BareSpawn();
}
BENCHMARK(BM_BareSpawnWait)->Unit(benchmark::kMicrosecond);

void BM_ExecuteCommands(benchmark::State& state)
{
    qv::OsEnvironment.Location = "/tmp/";
    for (auto _ : state)
        RunnerSpawn();
}
BENCHMARK(BM_ExecuteCommands)->Unit(benchmark::kMicrosecond);

// Both in turn within one loop, so that the ratio compares runs made under the same machine load.
void BM_RunnerOverhead(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    qv::OsEnvironment.Location = "/tmp/";
    Clock::duration bare{}, runner{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        BareSpawn();
        auto t1 = Clock::now();
        RunnerSpawn();
        auto t2 = Clock::now();
        bare += t1 - t0;
        runner += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    const double bareUs = std::chrono::duration<double, std::micro>(bare).count() / n;
    const double runnerUs = std::chrono::duration<double, std::micro>(runner).count() / n;
    state.counters["bare_us"] = bareUs;
    state.counters["runner_us"] = runnerUs;
    state.counters["ratio"] = runnerUs / bareUs;
}
BENCHMARK(BM_RunnerOverhead)->Unit(benchmark::kMicrosecond);

} // namespace
