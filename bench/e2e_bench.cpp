// The panel against Debian's Apache, MariaDB and PHP in an environment that scripts/build-env.sh assembles in a
// temporary folder: how long a Run click takes to reach Running and how long the start-up (FormCreate) takes
// to write its message lines, each set against the part of it that the panel cannot avoid.
//
// Run click: the floor is the time the servers take to come up (the net start commands, which return when the
// server is ready) plus the fixed 1000 ms pauses of the service routines. Everything else is the panel's own
// overhead: status and registration queries, the service installation, port probing, the 100 ms re-queries of
// a pending service, and the work in the process itself (configuration files, message panel).
// Start-up: the floor is the commands it runs (two status queries, three version commands, the runtime
// detector) run alone, one after the other; start-up itself runs them side by side, so its ratio can fall
// below 1. The rest is the panel reading its settings and writing the configuration files.
//
// With automatic port change on (BM_RunAgainAutoPort) each start also probes its port first.
//
// After Running the Run click checks whether the product, phpMyAdmin and MySQL answer (services/readiness.cpp):
// each Run figure also gives the time from the click to Running, to the line that the product answers, and how
// long the checks took in all, beside the servers' own start (net start).
//
// After Running the Run click checks whether the product, phpMyAdmin and MySQL answer (services/readiness.cpp):
// each Run figure also gives the time from the click to Running, to the line that the product answers, and how
// long the checks took in all, beside the servers' own start (net start).
//
// One environment serves the whole run; every benchmark first brings it to the state it measures (services
// missing, stopped or running; MariaDB's data folder there or not). Each iteration also prints its breakdown
// on standard error. Everything is stopped, deleted and removed before the program ends.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "app/formdriver.h"
#include "app/mainformunit.h"
#include "core/messages.h"
#include "exec/runner.h"
#include "e2e_support.h"
#include "support/interface_thread.h"

namespace fs = std::filesystem;

namespace qv::e2e {
namespace {

constexpr int kFixedPauseMs = 1000;

// Where the time of one handler went, in milliseconds.
struct Breakdown {
    double wall = 0;
    double netStart = 0;
    double netStop = 0;
    double scQuery = 0;
    double scQc = 0;
    double install = 0;  // the servers' own registration commands and sc delete
    double version = 0;  // httpd -v, mysqld --version, php -v
    double detector = 0; // the runtime detector
    double other = 0;
    double fixedPauses = 0;
    double polls = 0; // pauses other than the fixed ones: re-queries of a pending service
    double probes = 0;
    double checks = 0;           // the readiness checks after Running, in all
    double toRunning = -1;       // from the click to Running (the checks' start); -1: no checks ran
    double toProductAnswer = -1; // from the click to the product's readiness line
    std::vector<double> checkLines; // from the click to each readiness line
    bool ready = false;          // every check answered
    int commands = 0;
    double alone = 0; // start-up: its commands run again alone, one after the other

    double Commands() const { return netStart + netStop + scQuery + scQc + install + version + detector + other; }
    // What is left of the wall time once commands, pauses and probes are taken out: the panel's own work.
    double InProcess() const { return wall - Commands() - fixedPauses - polls - probes - checks; }
};

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

Breakdown Collect(const EnvPlatform& platform, double wallMs)
{
    Breakdown b;
    b.wall = wallMs;
    for (const CommandTime& c : platform.commandLog) {
        const std::string& line = c.commandLine;
        ++b.commands;
        if (line.rfind("net start ", 0) == 0)
            b.netStart += c.ms;
        else if (line.rfind("net stop ", 0) == 0)
            b.netStop += c.ms;
        else if (line.rfind("sc query ", 0) == 0)
            b.scQuery += c.ms;
        else if (line.rfind("sc qc ", 0) == 0)
            b.scQc += c.ms;
        else if (Contains(line, " -k install") || Contains(line, " --install") || line.rfind("sc delete ", 0) == 0)
            b.install += c.ms;
        else if (Contains(line, "vc2008_detector"))
            b.detector += c.ms;
        else if (Contains(line, " -v") || Contains(line, " --version"))
            b.version += c.ms;
        else {
            b.other += c.ms;
            fprintf(stderr, "  (other command, %.1f ms: %s)\n", c.ms, line.c_str());
        }
    }
    for (int ms : platform.pauses)
        (ms == kFixedPauseMs ? b.fixedPauses : b.polls) += ms;
    b.probes = platform.probeMs;
    return b;
}

// The environment and the panel started in it, for the whole program run.
class Bench {
public:
    static Bench& Get()
    {
        static Bench bench;
        return bench;
    }

    // Built on first use, so that listing the benchmarks builds nothing. Empty text when ready.
    const std::string& Ready()
    {
        if (!built_) {
            built_ = true;
            const bool privateNet = PrivateNetwork();
            auto start = std::chrono::steady_clock::now();
            error_ = env_.BuildOnFreePorts();
            if (error_.empty()) {
                platform_.exePath = env_.root + "quorvel-panel";
                fprintf(stderr, "environment %s assembled in %.0f ms (%s, Apache port %d, MySQL port %d)\n",
                        env_.root.c_str(), MsSince(start), privateNet ? "private network" : "host loopback",
                        env_.apachePort, env_.mysqlPort);
            }
        }
        return error_;
    }

    // Stops and removes everything. Returns the number of the environment's processes found still running.
    size_t Finish()
    {
        if (!built_)
            return 0;
        form_.reset();
        sandbox_.reset();
        SetOs(nullptr);
        return env_.Remove();
    }

    // A panel start as the front end does it; returns FormCreate's breakdown.
    Breakdown StartPanel()
    {
        ClosePanel();
        sandbox_.emplace();
        SetOs(&platform_);
        form_ = std::make_unique<TMainForm>(TimedActions());
        platform_.ResetTimings();
        auto start = std::chrono::steady_clock::now();
        ok_ = RunHandler([&] { form_->FormCreate(); });
        Breakdown b = Collect(platform_, MsSince(start));
        // What the same commands take alone, one after the other, as start-up ran them before it ran them side by
        // side: the measure of its gain.
        std::vector<std::string> floor;
        for (const CommandTime& c : std::vector<CommandTime>(platform_.commandLog))
            floor.push_back(c.commandLine);
        // The version commands belong to the floor also when start-up remembered their lines and did not run them.
        for (const char* name : {"php", "apache", "mysql"}) {
            const std::string line = VersionCommandLine(name);
            if (std::find(floor.begin(), floor.end(), line) == floor.end())
                floor.push_back(line);
        }
        for (const std::string& line : floor) {
            auto one = std::chrono::steady_clock::now();
            NativePlatform().RunProcess(line, env_.root, true, 120000);
            b.alone += MsSince(one);
        }
        ok_ = ok_ && sandbox_->dialogs.errors.empty();
        RunHandler([&] { form_->FormShow(); });
        return b;
    }

    void ClosePanel()
    {
        if (form_)
            RunHandler([&] { form_->Close(); });
        form_.reset();
        sandbox_.reset();
        SetOs(nullptr);
    }

    // Calls a handler of the running panel and returns its breakdown; Ok() tells whether it ended normally.
    TMainForm* Form() { return form_.get(); }

    template <typename Handler> Breakdown Time(Handler handler)
    {
        if (!form_)
            StartPanel();
        platform_.ResetTimings();
        checked_ = false;
        auto start = std::chrono::steady_clock::now();
        ok_ = RunHandler([&] { handler(*form_); });
        Breakdown b = Collect(platform_, MsSince(start));
        if (checked_) {
            auto ms = [&](Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - start).count(); };
            b.toRunning = ms(checkStart_);
            b.toProductAnswer = ms(firstCheckLine_);
            for (Clock::time_point t : checkLines_)
                b.checkLines.push_back(ms(t));
            b.checks = ms(checkEnd_) - b.toRunning;
            b.ready = ready_;
            // Pauses between the checks' tries are part of the checks.
            for (std::size_t i = pausesBefore_; i < pausesAfter_ && i < platform_.pauses.size(); ++i)
                b.polls -= platform_.pauses[i];
        }
        return b;
    }

    bool Ok() const { return ok_; }
    bool Running() const
    {
        return form_ && !form_->ButtonRun.Enabled() && form_->ButtonVisit.Enabled() && form_->ButtonStop.Enabled();
    }
    bool Stopped() const
    {
        return form_ && form_->ButtonRun.Enabled() && !form_->ButtonVisit.Enabled() && !form_->ButtonStop.Enabled();
    }
    bool DataFolder() const { return fs::exists(env_.root + "mysql/data"); }
    std::string Panel() const { return MessagePanelText(); }

    // Brings the services to a state: running, stopped (installed), or missing (not installed, and with
    // removeData MariaDB's data folder gone too, as before the very first run). Untimed.
    bool EnsureRunning()
    {
        if (!form_)
            StartPanel();
        if (!Running())
            Time([](TMainForm& f) { f.ButtonRunClick(); });
        return Running();
    }
    bool EnsureStopped()
    {
        if (!form_)
            StartPanel();
        if (Running())
            Time([](TMainForm& f) { f.ButtonStopClick(); });
        return Stopped();
    }
    bool EnsureMissing(bool removeData)
    {
        if (!EnsureStopped())
            return false;
        Time([](TMainForm& f) { f.MenuItemUninstallServiceClick(); });
        if (removeData) {
            std::error_code ec;
            fs::remove_all(env_.root + "mysql/data", ec);
        }
        return Stopped() && !(removeData && DataFolder());
    }

    // Writes the user settings with automatic port change on or off and starts a new panel that reads them.
    void SetAutoChangePort(bool on)
    {
        ClosePanel();
        std::ofstream(env_.root + "runner/config.user.json", std::ios::binary | std::ios::trunc)
            << "{ \"language\" : \"en\", \"apache\" : { \"port\" : " << env_.apachePort
            << " }, \"mysql\" : { \"port\" : " << env_.mysqlPort
            << " }, \"AutoChangePort\" : " << (on ? "true" : "false") << " }\r\n";
        StartPanel();
    }

    static double MsSince(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

private:
    using Clock = std::chrono::steady_clock;

    // The panel's own actions, with the readiness checks timed: their start (the window shows Running), their
    // first line (the product's) and their end.
    FormActions TimedActions()
    {
        FormActions actions = RealFormActions();
        actions.CheckReadiness = [this] {
            checked_ = true;
            pausesBefore_ = platform_.pauses.size();
            checkStart_ = firstCheckLine_ = Clock::now();
            checkLines_.clear();
            // No front end listens to the panel here: the benchmark takes the listener for the checks' lines.
            SetMessageListener([&](const std::string&) {
                checkLines_.push_back(Clock::now());
                if (checkLines_.size() == 1)
                    firstCheckLine_ = checkLines_.front();
            });
            ready_ = CheckReadiness();
            SetMessageListener(nullptr);
            checkEnd_ = Clock::now();
            pausesAfter_ = platform_.pauses.size();
        };
        return actions;
    }

    bool checked_ = false;
    bool ready_ = false;
    Clock::time_point checkStart_, firstCheckLine_, checkEnd_;
    std::vector<Clock::time_point> checkLines_;
    std::size_t pausesBefore_ = 0, pausesAfter_ = 0;
    bool built_ = false;
    std::string error_;
    Environment env_;
    EnvPlatform platform_;
    std::optional<test::Sandbox> sandbox_;
    std::unique_ptr<TMainForm> form_;
    bool ok_ = true;
};

// Adds one iteration's figure to a counter that reports the mean over the iterations.
void Count(benchmark::State& state, const char* name, double value)
{
    benchmark::Counter& counter = state.counters[name];
    counter.value += value;
    counter.flags = benchmark::Counter::kAvgIterations;
}

// Start-up: FormCreate against its commands run alone, one after the other (they run side by side in it, so
// their own times there overlap and include their competition for the processor).
void ReportStartUp(benchmark::State& state, const char* what, int n, const Breakdown& b)
{
    double floor = b.alone;
    fprintf(stderr,
            "%s %d: %.0f ms; its commands alone one after the other %.0f ms | side by side in it %.0f ms (%d: sc query "
            "%.0f, versions %.0f, runtime detector %.0f, other %.0f) | ratio %.3f\n",
            what, n, b.wall, floor, b.Commands(), b.commands, b.scQuery, b.version, b.detector, b.other,
            floor > 0 ? b.wall / floor : 0.0);
    Count(state, "wall_ms", b.wall);
    Count(state, "commands_ms", floor);
    Count(state, "side_by_side_ms", b.Commands());
    Count(state, "sc_query_ms", b.scQuery);
    Count(state, "version_ms", b.version);
    Count(state, "detector_ms", b.detector);
    Count(state, "ratio", floor > 0 ? b.wall / floor : 0.0);
}

// Run click: wall time against the servers' start (net start) and the fixed pauses.
void ReportRun(benchmark::State& state, const char* what, int n, const Breakdown& b)
{
    double floor = b.netStart + b.fixedPauses;
    double overhead = b.wall - floor;
    fprintf(stderr,
            "%s %d: %.0f ms; unavoidable %.0f ms (net start %.0f + pauses %.0f) | overhead %.0f ms: sc query %.0f, "
            "sc qc %.0f, install %.0f, other commands %.0f, re-query pauses %.0f, port probes %.1f, readiness checks "
            "%.0f, in process %.1f | ratio %.3f\n",
            what, n, b.wall, floor, b.netStart, b.fixedPauses, overhead, b.scQuery, b.scQc, b.install,
            b.other + b.netStop + b.version + b.detector, b.polls, b.probes, b.checks, b.InProcess(),
            floor > 0 ? b.wall / floor : 0.0);
    Count(state, "wall_ms", b.wall);
    Count(state, "net_start_ms", b.netStart);
    Count(state, "pauses_ms", b.fixedPauses);
    Count(state, "overhead_ms", overhead);
    Count(state, "queries_ms", b.scQuery + b.scQc);
    Count(state, "install_ms", b.install);
    Count(state, "probes_ms", b.probes);
    Count(state, "in_process_ms", b.InProcess());
    Count(state, "ratio", floor > 0 ? b.wall / floor : 0.0);
    if (b.toRunning >= 0) {
        fprintf(stderr, "  readiness: Running at %.0f ms, the product answers at %.0f ms (the servers' net start %.0f ms), "
                        "the checks %.1f ms in all%s\n",
                b.toRunning, b.toProductAnswer, b.netStart, b.checks, b.ready ? "" : "; NOT everything answered");
        fprintf(stderr, "  readiness lines at");
        for (double at : b.checkLines)
            fprintf(stderr, " %.0f", at);
        fprintf(stderr, " ms\n");
        Count(state, "to_running_ms", b.toRunning);
        Count(state, "to_product_answers_ms", b.toProductAnswer);
        Count(state, "checks_ms", b.checks);
    }
}

void ReportStop(const Breakdown& b)
{
    fprintf(stderr, "  then Stop: %.0f ms (net stop %.0f, sc query %.0f, in process %.1f)\n", b.wall, b.netStop,
            b.scQuery, b.InProcess());
}

bool Prepared(benchmark::State& state)
{
    const std::string& error = Bench::Get().Ready();
    if (!error.empty())
        state.SkipWithError(error.c_str());
    return error.empty();
}

// Start-up with both services stopped (nothing to find running) or running (the panel comes up in Running at
// once): FormCreate against the commands it runs.
void StartUpBenchmark(benchmark::State& state, bool running)
{
    if (!Prepared(state))
        return;
    Bench& bench = Bench::Get();
    if (running ? !bench.EnsureRunning() : !bench.EnsureStopped()) {
        state.SkipWithError((std::string("the services do not ") + (running ? "start: " : "stop: ") + bench.Panel())
                                .c_str());
        return;
    }
    int n = 0;
    for (auto _ : state) {
        Breakdown b = bench.StartPanel();
        state.SetIterationTime(b.wall / 1000.0);
        if (!bench.Ok() || !(running ? bench.Running() : bench.Stopped())) {
            state.SkipWithError(("start-up failed: " + bench.Panel()).c_str());
            break;
        }
        ReportStartUp(state, running ? "start-up, running" : "start-up, stopped", ++n, b);
    }
}

void BM_StartUpStopped(benchmark::State& state)
{
    StartUpBenchmark(state, false);
}

void BM_StartUpRunning(benchmark::State& state)
{
    StartUpBenchmark(state, true);
}

// One timed Run click, checked and reported, then an untimed Stop. False (and the benchmark marked failed) when
// the Run did not end with both services running.
bool TimedRun(benchmark::State& state, Bench& bench, const char* label, int n, bool expectDataFolder = false)
{
    Breakdown b = bench.Time([](TMainForm& f) { f.ButtonRunClick(); });
    state.SetIterationTime(b.wall / 1000.0);
    if (!bench.Ok() || !bench.Running() || (expectDataFolder && !bench.DataFolder())) {
        state.SkipWithError(("Run failed: " + bench.Panel()).c_str());
        return false;
    }
    ReportRun(state, label, n, b);
    ReportStop(bench.Time([](TMainForm& f) { f.ButtonStopClick(); }));
    return true;
}

// Run click on a new environment: both services installed, MariaDB's data folder created on its first start.
// Between iterations the services are removed and the data folder deleted again (untimed).
void BM_RunFirst(benchmark::State& state)
{
    if (!Prepared(state))
        return;
    Bench& bench = Bench::Get();
    int n = 0;
    for (auto _ : state) {
        if (!bench.EnsureMissing(true)) {
            state.SkipWithError("the services cannot be removed");
            break;
        }
        if (!TimedRun(state, bench, "Run, first", ++n, true))
            break;
    }
}

// Run click with both services installed and stopped and the data folder in place; Stop after each (untimed).
void BM_RunAgain(benchmark::State& state)
{
    if (!Prepared(state))
        return;
    Bench& bench = Bench::Get();
    if (!bench.DataFolder() && !bench.EnsureRunning()) {
        state.SkipWithError(("the services do not start: " + bench.Panel()).c_str());
        return;
    }
    int n = 0;
    for (auto _ : state) {
        if (!bench.EnsureStopped()) {
            state.SkipWithError("the services do not stop");
            break;
        }
        if (!TimedRun(state, bench, "Run, again", ++n))
            break;
    }
}

// As BM_RunAgain with automatic port change on: each start first probes its port (free here, so kept).
void BM_RunAgainAutoPort(benchmark::State& state)
{
    if (!Prepared(state))
        return;
    Bench& bench = Bench::Get();
    if (!bench.EnsureStopped()) {
        state.SkipWithError("the services do not stop");
        return;
    }
    bench.SetAutoChangePort(true);
    int n = 0;
    for (auto _ : state) {
        if (!bench.EnsureStopped()) {
            state.SkipWithError("the services do not stop");
            break;
        }
        if (!TimedRun(state, bench, "Run, again, automatic port change", ++n))
            break;
    }
    bench.SetAutoChangePort(false);
}

// The interface thread during long work: the panel's Run, Stop and backup run through the form driver on its
// worker while this thread plays the interface thread with a 10 ms timer. gap_ms is the longest time between two
// ticks during the action (the window's longest time without answering); action_ms is how long the action took,
// which is how long the window did not answer when the handlers ran on the interface thread.
void InterfaceGap(benchmark::State& state, Bench& bench, const char* control, const char* label)
{
    using Clock = std::chrono::steady_clock;
    test::ManualInterfaceThread ui;
    FormDriver driver(*bench.Form(), ui.Seam());
    double longestGap = 0;
    auto lastTick = Clock::now();
    const auto start = lastTick;
    if (!driver.Choose(control)) {
        state.SkipWithError((std::string(control) + " is not available").c_str());
        return;
    }
    const bool ended = ui.PumpUntil([&] { return !driver.Busy(); },
                                    [&] {
                                        const auto now = Clock::now();
                                        longestGap = std::max(
                                            longestGap, std::chrono::duration<double, std::milli>(now - lastTick).count());
                                        lastTick = now;
                                    },
                                    10, std::chrono::minutes(5));
    const double actionMs = Bench::MsSince(start);
    if (!ended) {
        state.SkipWithError((std::string(label) + " did not end").c_str());
        return;
    }
    state.counters[std::string(label) + "_gap_ms"] = longestGap;
    state.counters[std::string(label) + "_action_ms"] = actionMs;
    fprintf(stderr, "  %s: longest gap between 10 ms ticks %.1f ms, the action %.0f ms\n", label, longestGap, actionMs);
}

void BM_InterfaceDuringWork(benchmark::State& state)
{
    if (!Prepared(state))
        return;
    Bench& bench = Bench::Get();
    if (!bench.EnsureStopped()) {
        state.SkipWithError("the services do not stop");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        InterfaceGap(state, bench, "ButtonRun", "run");
        if (!bench.Running()) {
            state.SkipWithError(("Run failed: " + bench.Panel()).c_str());
            break;
        }
        if (bench.Form()->MenuItemBackup.Enabled())
            InterfaceGap(state, bench, "MenuItemBackup", "backup");
        else
            fprintf(stderr, "  backup: the environment's product has no backup command; not measured\n");
        InterfaceGap(state, bench, "ButtonStop", "stop");
        state.SetIterationTime(Bench::MsSince(start) / 1000.0);
    }
}

BENCHMARK(BM_StartUpStopped)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunFirst)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunAgain)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunAgainAutoPort)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUpRunning)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterfaceDuringWork)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qv::e2e

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    size_t left = qv::e2e::Bench::Get().Finish();
    if (left > 0) {
        fprintf(stderr, "%zu processes of the environment were still running after the services stopped\n", left);
        return 1;
    }
    return 0;
}
