// Runs the benchmarks, then states the two targets as ratios of figures from
// this same run: a ray call with enable on at most 1.25x the model's
// arithmetic alone, and render throughput at every core at least 90% of
// linear in the one-thread rate.
#include <stdio.h>

#include <map>
#include <string>

#include <benchmark/benchmark.h>

namespace {

class recording_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        rate[run.benchmark_name()] = run.counters.at("items_per_second").value;
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rate;  // items per second, by benchmark name
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  recording_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const auto &r = reporter.rate;
  auto has = [&](const std::string &name) { return r.count(name) != 0; };
  for (const char *variant : {"", "_Dependent"}) {
    const std::string alone = std::string("BM_ModelArithmeticAlone") + variant;
    const std::string call = std::string("BM_RayCall_EnableOn") + variant;
    if (!has(alone) || !has(call)) continue;
    const double ratio = r.at(alone) / r.at(call);
    printf("ray call, enable on / model alone%s: %.3fx (target <= 1.25x) %s\n",
           *variant ? ", dependent rays" : ", independent rays", ratio,
           ratio <= 1.25 ? "met" : "NOT MET");
  }
  std::string one, most;
  int most_threads = 0;
  for (const auto &entry : r) {
    const std::string prefix = "BM_Render/";
    if (entry.first.compare(0, prefix.size(), prefix) != 0) continue;
    const int threads = std::stoi(entry.first.substr(prefix.size()));
    if (threads == 1) one = entry.first;
    if (threads > most_threads) most_threads = threads, most = entry.first;
  }
  if (!one.empty() && most_threads > 1) {
    const double efficiency = r.at(most) / (most_threads * r.at(one));
    printf("render at %d threads / (%d x 1 thread): %.1f%% of linear (target >= 90%%) %s\n",
           most_threads, most_threads, 100 * efficiency, efficiency >= 0.9 ? "met" : "NOT MET");
  }
  benchmark::Shutdown();
  return 0;
}
