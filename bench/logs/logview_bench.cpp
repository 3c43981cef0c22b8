// The log window over one log file, under the offscreen platform: the time from opening the log to its lines in
// the window's box (the first screen), the process's private memory then, and the latency from a line written to
// the file to the line in the box while it follows. Run by bench/logs_bench.sh, once for a small and once for a
// large file; prints one JSON object.
//   qv_logview_bench LOGFILE [LINES_TO_FOLLOW]
#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/logviewunit.h"
#include "core/records.h"
#include "ui/qt/logwindow.h"

namespace {

using Clock = std::chrono::steady_clock;

// Private (anonymous) resident memory of this process in KiB, from /proc.
long RssAnonKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("RssAnon:", 0) == 0)
            return std::strtol(line.c_str() + 8, nullptr, 10);
    return -1;
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: qv_logview_bench LOGFILE [LINES_TO_FOLLOW]\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const std::string file = argv[1];
    const int follow = argc > 2 ? std::atoi(argv[2]) : 20;

    // The view finds Apache's error log below the program folder: a folder whose apache/logs/error.log is the file.
    const auto folder = std::filesystem::temp_directory_path() / ("qv_logview_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "apache/logs");
    std::filesystem::create_symlink(std::filesystem::absolute(file), folder / "apache/logs/error.log");
    qv::OsEnvironment.Location = folder.string() + "/";
    qv::OsEnvironment.RunnerLocation = qv::OsEnvironment.Location + "runner/";

    qv::TLogViewForm form;
    qv::qt::LogWindow window(form, nullptr);
    const long before = RssAnonKb();
    const auto start = Clock::now();
    form.Open(qv::LogKind::ApacheError);
    app.processEvents();
    const auto shown = Clock::now();
    const int blocks = window.Memo()->document()->blockCount();
    const long after = RssAnonKb();

    // Follow: a line written now and then, the time until the window's box shows it.
    std::vector<double> latencies;
    for (int i = 0; i < follow; ++i) {
        const std::string text = "follow line " + std::to_string(i) + " " + std::to_string(getpid());
        const auto written = Clock::now();
        {
            std::ofstream out(file, std::ios::binary | std::ios::app);
            out << text << "\n";
        }
        const auto bound = written + std::chrono::seconds(10);
        bool seen = false;
        while (!seen && Clock::now() < bound) {
            app.processEvents(QEventLoop::AllEvents, 5);
            const QTextBlock last = window.Memo()->document()->lastBlock();
            seen = last.text().toStdString() == text;
            if (!seen)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        latencies.push_back(seen ? Ms(Clock::now() - written) : -1);
        // Lines arrive at random moments of the window's timer.
        std::this_thread::sleep_for(std::chrono::milliseconds(37 * (i % 7)));
    }
    double sum = 0, worst = 0;
    for (double l : latencies) {
        sum += l;
        worst = std::max(worst, l);
    }
    std::filesystem::remove_all(folder);
    std::printf("{\"file\": \"%s\", \"bytes\": %lld, \"firstScreenMs\": %.1f, \"linesShown\": %d, "
                "\"rssAnonKbBeforeOpen\": %ld, \"rssAnonKbAfterOpen\": %ld, \"followMeanMs\": %.1f, "
                "\"followMaxMs\": %.1f, \"followLines\": %d}\n",
                file.c_str(), static_cast<long long>(std::filesystem::file_size(file)), Ms(shown - start), blocks,
                before, after, latencies.empty() ? 0.0 : sum / static_cast<double>(latencies.size()), worst, follow);
    return 0;
}
