// The help's search and plain text over the program's thirteen topics: what one keystroke in the help window's search
// box costs (the list is searched again on every change of the text), and the plain text of every topic.
#include <benchmark/benchmark.h>

#include <vector>

#include "help/help.h"

namespace {

void BM_HelpSearchOneWord(benchmark::State& state) {
    colecohelp_result results[64];
    colecohelp_topic_count();
    for (auto _ : state)
        benchmark::DoNotOptimize(colecohelp_search(COLECOHELP_PLATFORM_THIS, "gamepad", results, 64));
}
BENCHMARK(BM_HelpSearchOneWord);

void BM_HelpSearchEightWords(benchmark::State& state) {
    colecohelp_result results[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(colecohelp_search(COLECOHELP_PLATFORM_THIS,
                                                   "the bios import folder zip file box start", results, 64));
    }
}
BENCHMARK(BM_HelpSearchEightWords);

void BM_HelpPlainTextAllTopics(benchmark::State& state) {
    std::vector<char> buffer(1 << 16);
    for (auto _ : state) {
        for (int topic = 0; topic < colecohelp_topic_count(); ++topic) {
            benchmark::DoNotOptimize(
                colecohelp_plain_text(COLECOHELP_PLATFORM_THIS, topic, -1, buffer.data(), buffer.size()));
        }
    }
}
BENCHMARK(BM_HelpPlainTextAllTopics);

}  // namespace
