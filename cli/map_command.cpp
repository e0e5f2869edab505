// lensbend map: the lens as an ST-map in OpenEXR, one file or one per frame
// of an animated lens. Everything is checked (options, table, pattern, sizes,
// outputs) before the first map is made.
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/text_file.h"
#include "cli/commands.h"
#include "lens/memory.h"
#ifdef QLB_HAVE_EXR
#include "files/st_map_file.h"
#endif
#include "base/numbers.h"
#include "cli/frame_pattern.h"
#include "cli/frames_table.h"
#include "cli/map_memory.h"
#include "cli/progress.h"
#include "lens/report.h"
#include "lens/st_map.h"

namespace cli {
#ifdef QLB_HAVE_EXR
namespace {

using base::error;

lens::direction direction_of(const std::string &text) {
  if (text == "redistort") return lens::direction::redistort;
  if (text == "undistort") return lens::direction::undistort;
  if (text.empty()) throw error("map needs --direction redistort|undistort");
  throw error("--direction: expected redistort or undistort, found '" + text + "'");
}

struct frame_job {
  lens::description d;
  std::string path;
  bool animated = false;
  long frame = 0;
  std::string sources;  // for the summary: which values came from where
};

std::vector<frame_job> plan(const options &o) {
  std::vector<frame_job> jobs;
  const int W = o.session.width, H = o.session.height;
  if (o.frames.empty()) {
    if (!o.frame_range.empty()) throw error("--frame-range needs --frames TABLE.csv");
    // Without frames, # and % are letters of the name.
    const std::string path = o.output_given ? plain_name(o.output) : "lensbend.exr";
    jobs.push_back({lens::described(o.lens_in_effect(), W, H, lens::lens_use::lens, nullptr), path,
                    false, 0, lens_sources(o, o.lens_in_effect())});
    return jobs;
  }
  if (!o.output_given)
    throw error("--frames needs -o with a frame number (map.%04d.exr or map.####.exr)");
  const frame_pattern pattern(o.output);
  const frames_table table = read_frames_table(o.frames);
  long first = -1000000000, last = 1000000000;
  if (!o.frame_range.empty()) {
    parse_frame_range(o.frame_range, &first, &last);
    long lo = table.rows.front().frame, hi = lo;
    for (const frame_row &r : table.rows) lo = std::min(lo, r.frame), hi = std::max(hi, r.frame);
    if (first < lo || last > hi)
      throw error("--frame-range " + o.frame_range + " is outside the table's frames " +
                  std::to_string(lo) + "-" + std::to_string(hi) + " (" + o.frames + ")");
  }
  for (const frame_row &r : table.rows) {
    // A value from the options and from a column is given twice; a lens
    // file's is under both.
    const lens::given_lens g =
        lens::overriding(o.file_lens, lens::joined(o.given_lens, table.given(r)));
    const lens::description d = lens::described(g, W, H, lens::lens_use::lens, nullptr,
                                                o.frames + ":" + std::to_string(r.line) + ": ");
    if (r.frame >= first && r.frame <= last)
      jobs.push_back({d, "", true, r.frame, lens_sources(o, g)});
  }
  std::sort(jobs.begin(), jobs.end(),
            [](const frame_job &a, const frame_job &b) { return a.frame < b.frame; });
  std::vector<long> frames;
  for (const frame_job &job : jobs) frames.push_back(job.frame);
  const std::vector<std::string> paths = pattern.names(frames);
  for (size_t n = 0; n < jobs.size(); ++n) jobs[n].path = paths[n];
  return jobs;
}

// The frames of jobs[first] onwards.
std::vector<long> frames_from(const std::vector<frame_job> &jobs, size_t first) {
  std::vector<long> frames;
  for (size_t n = first; n < jobs.size(); ++n) frames.push_back(jobs[n].frame);
  return frames;
}

// One map made, written and told in its summary line; its rows, made and
// encoded, counted on rows_done (null: not counted).
void write_map(const options &o, const frame_job &job, lens::direction dir, lens::overscan over,
               const files::output_file &output, progress_meter &progress,
               std::atomic<int> *rows_done) {
  using clock = std::chrono::steady_clock;
  const auto t0 = clock::now();
  const lens::lens_model lens(job.d);
  // Memory the system gave the check above but not the map (a limit of the
  // process's own, ulimit -v) is named as the check names it.
  const auto short_of_memory = [&] {
    return base::out_of_memory(
        "map: " + std::to_string(job.d.width) + "x" + std::to_string(job.d.height),
        map_bytes(job.d.width, job.d.height));
  };
  lens::st_planes planes;
  try {
    planes = lens::st_map(lens, dir, over, o.session.threads, rows_done);
  } catch (const std::bad_alloc &) {
    throw short_of_memory();
  }
  const auto t1 = clock::now();
  files::st_map_file how;
  how.dir = dir;
  how.over = over;
  how.animated = job.animated;
  how.frame = job.frame;
  how.compression = o.compression;
  how.threads = o.session.threads;
  how.rows_done = rows_done;
  try {
    files::write_exr(output, files::st_map_exr(planes, job.d, how));
  } catch (const std::bad_alloc &) {
    throw short_of_memory();
  }
  const auto t2 = clock::now();
  if (o.quiet) return;

  size_t flagged = 0;
  float s_lo = INFINITY, s_hi = -INFINITY, t_lo = INFINITY, t_hi = -INFINITY;
  for (size_t i = 0; i < planes.a.size(); ++i) {
    if (planes.a[i] == 0) {
      ++flagged;
      continue;
    }
    s_lo = std::min(s_lo, planes.s[i]), s_hi = std::max(s_hi, planes.s[i]);
    t_lo = std::min(t_lo, planes.t[i]), t_hi = std::max(t_hi, planes.t[i]);
  }
  const double map_s = std::chrono::duration<double>(t1 - t0).count();
  const double exr_s = std::chrono::duration<double>(t2 - t1).count();
  char range[160] = "no valid pixel";
  if (flagged < planes.a.size())
    snprintf(range, sizeof range, "s %.6g to %.6g, t %.6g to %.6g", s_lo, s_hi, t_lo, t_hi);
  // A map sent down standard output keeps its stream to itself.
  FILE *const summary = files::names_standard_output(job.path) ? stderr : stdout;
  progress.print_above([&] {
    fprintf(summary,
            "lensbend: %s: %dx%d %s, %.3f s (map %.3f, EXR %s %.3f), %zu flagged pixels, %s%s\n",
            base::printable(job.path).c_str(), planes.width, planes.height, o.direction.c_str(),
            map_s + exr_s, map_s, files::name_of(o.compression), exr_s, flagged, range,
            job.sources.c_str());
    if (summary == stdout) flush_standard_output();
  });
}

}  // namespace

int run_map(const options &o) {
  const lens::direction dir = direction_of(o.direction);
  files::check_map_compression(o.compression, "--compression");
  const std::vector<frame_job> jobs = plan(o);
  if (jobs.empty()) throw error("--frame-range " + o.frame_range + ": no frame of the table in it");
  // An undistort map with overscan is the canvas grown by it.
  const bool canvas = dir == lens::direction::undistort;
  const std::string shortfall = memory_shortfall(o.session.width + (canvas ? 2 * o.overscan_x : 0),
                                                 o.session.height + (canvas ? 2 * o.overscan_y : 0),
                                                 lens::available_memory_bytes());
  if (!shortfall.empty()) throw error(shortfall);
  // Every output is checked before the first map is made.
  std::vector<files::output_file> outputs;
  for (const frame_job &job : jobs) outputs.emplace_back(job.path);

  const lens::overscan given{o.overscan_x, o.overscan_y};
  // Each frame's rows twice: made, then encoded (most of the time).
  const int frame_units = 2 * (o.session.height + (canvas ? 2 * o.overscan_y : 0));
  const int frames_shown = static_cast<int>(
      std::min<size_t>(jobs.size(), std::numeric_limits<int>::max() / frame_units));
  // "map.0003.exr (3/10)"
  auto label = [&jobs](size_t n) {
    return base::printable(jobs[n].path) +
           (jobs.size() > 1 ? " (" + std::to_string(n + 1) + "/" + std::to_string(jobs.size()) + ")"
                            : std::string());
  };
  progress_meter progress(stderr, nullptr, frames_shown * frame_units, progress_shown(o.quiet),
                          label(0));
  std::vector<long> written;
  for (size_t n = 0; n < jobs.size(); ++n) {
    const frame_job &job = jobs[n];
    progress.set_label(label(n));
    try {
      // auto: the canvas that keeps all of this frame's plate (lensbend
      // warp's --overscan auto); a redistort map then samples that canvas.
      const lens::overscan over =
          o.overscan_auto ? lens::canvas_overscan(lens::lens_model(job.d), o.session.threads)
                          : given;
      if (over.x > 16384 || over.y > 16384)
        throw error("--overscan auto: the lens needs more than 16384 pixels a side");
      const bool counted = n < static_cast<size_t>(frames_shown);
      // An auto canvas is known only now: the total follows it.
      if (counted)
        progress.add_to_total(2LL * (o.session.height + (canvas ? 2 * over.y : 0)) - frame_units);
      write_map(o, job, dir, over, outputs[n], progress, counted ? &progress.done() : nullptr);
    } catch (const std::exception &e) {
      if (!job.animated) throw;
      // Each frame is whole or absent: a farm reruns the chunk. Which ones
      // are there is said, on the one line.
      throw error("frame " + std::to_string(job.frame) + " (" + std::to_string(n + 1) + " of " +
                  std::to_string(jobs.size()) + "): " + e.what() + "; frames written: " +
                  (written.empty() ? std::string("none") : frame_list(written)) +
                  "; not written: " + frame_list(frames_from(jobs, n)));
    }
    written.push_back(job.frame);
  }
  return 0;
}

#else
int run_map(const options &) {
  throw base::error(
      "map is not in this build of lensbend: it writes OpenEXR, which the build did not have");
}
#endif

}  // namespace cli
