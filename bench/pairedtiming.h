// A subject and its natural reference (memcpy of the same bytes, an encoder
// alone) timed alternately inside one benchmark, so both run on the same
// core state in the same run. The reported time is the subject's; the
// counter "vs_<reference>" is the subject's speed as a fraction of the
// reference's (1 = as fast, 0.5 = half as fast).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

template <class Subject, class Reference>
void PairedTiming(benchmark::State& state, const char* reference, Subject&& subject, Reference&& against) {
  using Clock = std::chrono::steady_clock;
  double subjectSeconds = 0;
  double referenceSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    against();
    const auto t1 = Clock::now();
    subject();
    const auto t2 = Clock::now();
    referenceSeconds += std::chrono::duration<double>(t1 - t0).count();
    const double seconds = std::chrono::duration<double>(t2 - t1).count();
    subjectSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  if (subjectSeconds > 0) state.counters[std::string("vs_") + reference] = referenceSeconds / subjectSeconds;
}
