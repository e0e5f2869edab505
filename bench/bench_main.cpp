// Runs the benchmarks, then states the two targets as ratios of figures from
// this same run, taken from the interleaved BM_Ratio_ benchmarks: a ray call
// with enable on at most 1.25x the model's arithmetic alone, and render
// throughput at every core at least 90% of linear in the one-thread rate.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <map>
#include <string>

namespace {

// Keeps the counters of finished benchmarks while the console report goes on as usual, so that
// main can judge them once the whole run is over. Benchmarks hand over their figures only as named
// counters, and main looks these up by benchmark name and counter name; renaming either in a
// benchmark must be matched here. A benchmark that did not run or ended in an error leaves no
// entry, and its verdict line is left out.
class recording_reporter : public benchmark::ConsoleReporter {
 public:
  // A benchmark run with repetitions counts by the median of them.
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      // A run that ended in an error may have set none of its counters, and main reads them with
      // at(), which throws on a missing name.
      if (run.error_occurred) continue;
      // With repetitions on, each single run has repetitions above 1 and is passed over, as are
      // the mean and the other aggregates, so nothing overwrites the median. Without them no
      // median is made and the one run counts.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (median || single)
        for (const auto &counter : run.counters)
          counter_of(run)[counter.first] = counter.second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Counters by benchmark name and arguments.
  std::map<std::string, std::map<std::string, double>> counter;

 private:
  // The benchmark's name and arguments, without the run options.
  std::map<std::string, double> &counter_of(const Run &run) {
    const auto &name = run.run_name;
    // Leaves out suffixes such as the minimum time or iteration count:
    // BM_Ratio_CalibrateOverOpenCV/opencv_lens:0/iterations:30 is kept as
    // BM_Ratio_CalibrateOverOpenCV/opencv_lens:0, the name main asks for.
    return counter[name.args.empty() ? name.function_name : name.function_name + "/" + name.args];
  }
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has taken out the flags it knows, so whatever is left is a mistyped option; stop
  // before the long run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  recording_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // The targets, from the interleaved benchmarks.
  const auto &c = reporter.counter;
  // A filter on the command line, or a build without OpenCV or OpenEXR, leaves benchmarks out, so
  // each lookup below is guarded by this.
  auto has = [&](const std::string &name) { return c.count(name) != 0; };
  for (const char *variant : {"", "_Dependent"}) {
    const std::string name = std::string("BM_Ratio_RayCallOverModel") + variant;
    if (!has(name)) continue;
    const double ratio = c.at(name).at("ratio");
    printf(
        "ray call, enable on / model alone, %s rays: %.3fx (%.1f ns / %.1f ns; target <= 1.25x) "
        "%s\n",
        *variant ? "dependent" : "independent", ratio, c.at(name).at("call_ns"),
        c.at(name).at("alone_ns"), ratio <= 1.25 ? "met" : "NOT MET");
  }
  if (has("BM_Ratio_RenderScaling")) {
    // A fraction, tested before rounding: 0.8996 prints as 90.0% and still reads NOT MET.
    const double efficiency = c.at("BM_Ratio_RenderScaling").at("efficiency");
    printf("render at %.0f threads / (%.0f x 1 thread): %.1f%% of linear (target >= 90%%) %s\n",
           c.at("BM_Ratio_RenderScaling").at("threads"),
           c.at("BM_Ratio_RenderScaling").at("threads"), 100 * efficiency,
           efficiency >= 0.9 ? "met" : "NOT MET");
  }
  // Lens maps at 4096 x 2160.
  if (has("BM_Ratio_RedistortOverOpenCV")) {
    const auto &r = c.at("BM_Ratio_RedistortOverOpenCV");
    printf(
        "redistort map, 1 thread / OpenCV initUndistortRectifyMap: %.2fx (%.2f / %.2f ns per "
        "pixel; "
        "target <= 0.4x) %s\n",
        r.at("ratio"), r.at("ours_ns_per_px"), r.at("opencv_ns_per_px"),
        r.at("ratio") <= 0.4 ? "met" : "NOT MET");
  }
  if (has("BM_Ratio_RedistortAllCoresOverStore")) {
    const auto &r = c.at("BM_Ratio_RedistortAllCoresOverStore");
    printf(
        "redistort map, %.0f threads / storing the planes alone: %.2fx (%.2f / %.2f ns per pixel; "
        "target <= 1.1x) %s\n",
        r.at("threads"), r.at("ratio"), r.at("map_ns_per_px"), r.at("store_ns_per_px"),
        r.at("ratio") <= 1.1 ? "met" : "NOT MET");
  }
  if (has("BM_Ratio_InverseOverOpenCV")) {
    const auto &r = c.at("BM_Ratio_InverseOverOpenCV");
    // Speedup is OpenCV's time over ours, so here larger is better, unlike the ratios above. The
    // residual covers converged points only, which is why the converged share is printed beside
    // it.
    const bool met = r.at("speedup") >= 5 && r.at("max_residual_px") <= 1e-4;
    printf(
        "inverse, 1 thread, OpenCV undistortPoints / ours: %.2fx faster (%.1f / %.1f ns per point, "
        "largest residual %.2g px, %.1f%% converged; target >= 5x at <= 1e-4 px) %s\n",
        r.at("speedup"), r.at("opencv_ns_per_point"), r.at("ours_ns_per_point"),
        r.at("max_residual_px"), 100 * r.at("converged_share"), met ? "met" : "NOT MET");
  }
  // calibrate against OpenCV's calibrateCamera, on each lens's corners.
  static const char *const calibrate_lenses[] = {"this model's lens",
                                                 "an OpenCV lens, principal point off the centre",
                                                 "an OpenCV lens, principal point centred"};
  for (const char *which : {"0", "1", "2"}) {
    const std::string name = std::string("BM_Ratio_CalibrateOverOpenCV/opencv_lens:") + which;
    if (!has(name)) continue;
    // The digit is both the benchmark's argument and the index into calibrate_lenses, so the two
    // must keep the same order.
    const auto &r = c.at(name);
    const bool met = r.at("ratio") <= 1 && r.at("ours_rms_px") <= r.at("opencv_rms_px");
    printf(
        "calibrate / OpenCV calibrateCamera, corners of %s: %.2fx (%.2f / %.2f ms), RMS "
        "%.4f / %.4f px (target <= 1x at an RMS no larger) %s\n",
        calibrate_lenses[*which - '0'], r.at("ratio"), r.at("ours_ms"), r.at("opencv_ms"),
        r.at("ours_rms_px"), r.at("opencv_rms_px"), met ? "met" : "NOT MET");
  }
  // BM_MapEndToEnd/COMPRESSION/W/H/EXR_THREADS, one line each.
  static const char *const compression_names[] = {"none",  "rle", "zips", "zip",  "piz",
                                                  "pxr24", "b44", "b44a", "dwaa", "dwab"};
  for (const auto &[name, r] : c) {
    int compression = 0, width = 0, height = 0, threads = 0;
    // Picks out the end-to-end entries by shape: BM_MapEndToEnd/3/4096/2160/0 fills all four
    // numbers and selects "zip", while other names match fewer. The range test keeps the index
    // within the ten names.
    if (sscanf(name.c_str(), "BM_MapEndToEnd/%d/%d/%d/%d", &compression, &width, &height,
               &threads) != 4 ||
        compression < 0 || compression > 9)
      continue;
    printf(
        "lensbend map %dx%d end to end, %s%s: %.3f s (planes %.3f, encoding %.3f, writing %.3f), "
        "%.0f%% of it the EXR, %.1f MB\n",
        width, height, compression_names[compression], threads ? ", one EXR thread" : "",
        r.at("seconds"), r.at("planes_s"), r.at("encode_s"), r.at("write_s"),
        100 * r.at("exr_share"), r.at("file_mb"));
  }
  benchmark::Shutdown();
  // The verdicts are text only: a target that is NOT MET does not change the exit status.
  return 0;
}
