// The product settings reader loading a 1,000-line config.ini, and text lookups in a 300-key language pack.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "core/inifile.h"
#include "i18n/lang.h"

namespace {

using qv::bench::BenchDir;

// 1,000 lines: 40 sections of a header, a comment, a blank line and 22 entries.
std::string ThousandLineIni()
{
    std::string text;
    for (int s = 0; s < 40; ++s) {
        text += "[section" + std::to_string(s) + "]\r\n; settings of part " + std::to_string(s) + "\r\n\r\n";
        // Each section takes 3 lines plus 22 entries, 25 in all, so 40 sections make 1,000; values
        // run s*100+k, so section 3, key 5 reads "value number 305".
        for (int k = 0; k < 22; ++k)
            text += "  key_" + std::to_string(k) + " = value number " + std::to_string(s * 100 + k) + "\r\n";
    }
    return text;
}

void BM_IniLoad1000Lines(benchmark::State& state)
{
    BenchDir dir("qvbench-ini-");
    const std::string path = dir.Write("config.ini", ThousandLineIni());
    for (auto _ : state) {
        // A new reader on every pass, so each iteration times one load into a reader that has not
        // loaded before.
        qv::TIniFile ini;
        benchmark::DoNotOptimize(ini.LoadFromFile(path));
    }
    // One item per line, so the rate reads as lines per second.
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_IniLoad1000Lines);

void BM_GetLang300Keys(benchmark::State& state)
{
    BenchDir dir("qvbench-ini-");
    std::string pack;
    std::vector<std::string> keys;
    // 10 sections of 30 entries give the 300 keys looked up on each pass.
    for (int s = 0; s < 10; ++s) {
        pack += "[Section" + std::to_string(s) + "]\n";
        for (int k = 0; k < 30; ++k) {
            pack += "someKey" + std::to_string(k) + " = Text of entry " + std::to_string(s * 30 + k) + "\n";
            keys.push_back("section" + std::to_string(s) + "/someKey" + std::to_string(k));
        }
    }
    dir.Write("languages/bench.ini", pack);
    // Reset before and again after the loop, so the benchmark's pack is the language only while it
    // runs.
    qv::ResetLanguage();
    qv::SetLanguage("bench", dir.Folder());
    const std::string fallback = "default";
    for (auto _ : state) {
        for (const auto& key : keys)
            benchmark::DoNotOptimize(qv::GetLang(key, fallback));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
    qv::ResetLanguage();
}
BENCHMARK(BM_GetLang300Keys);

} // namespace
