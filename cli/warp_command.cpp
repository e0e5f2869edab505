// lensbend warp: images through the lens, one file or a sequence, from the
// lens library's own mapping (lensbend map's positions, no map file) and
// OpenImageIO's filtered sampling. Every frame's header is read and every
// output checked before the first frame is warped.
#include <OpenImageIO/imageio.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/numbers.h"
#include "base/parallel.h"
#include "cli/commands.h"
#include "cli/frame_pattern.h"
#include "cli/frames_table.h"
#include "cli/progress.h"
#include "files/exr_compression.h"
#include "lens/given.h"
#include "lens/report.h"
#include "plates/plate_file.h"
#include "plates/plate_warp.h"

namespace cli {
namespace {

using base::error;

struct frame_job {
  lens::given_lens lens;  // the size comes from the image
  std::string where;      // "zoom.csv:3: " for a table's row
  std::string in, out;
  bool sequence = false;
  long frame = 0;
  plates::plate_header header;
};

std::string frame_label(const frame_job &job) {
  return job.sequence ? "frame " + std::to_string(job.frame) + ": " : "";
}

// The frames to warp, in order: one image, or a sequence's frames from
// --frame-range alone (one lens) or from a --frames table (an animated lens),
// narrowed by --frame-range.
std::vector<frame_job> plan(const options &o) {
  if (o.image.empty()) throw error("warp needs an image to warp (lensbend warp IN -o OUT)");
  if (!o.output_given) throw error("warp needs -o OUT");
  std::vector<frame_job> jobs;
  const bool sequence = frame_pattern::is_pattern(o.image);
  if (!sequence) {
    if (frame_pattern::is_pattern(o.output))
      throw error("-o '" + o.output + "' has a frame number but '" + o.image + "' has none");
    if (!o.frames.empty() || !o.frame_range.empty())
      throw error(std::string(o.frames.empty() ? "--frame-range" : "--frames") +
                  " needs a sequence: IN with a frame number (plate.%04d.exr or plate.####.exr)");
    jobs.push_back(
        {o.lens_in_effect(), "", plain_name(o.image), plain_name(o.output), false, 0, {}});
    return jobs;
  }
  if (!frame_pattern::is_pattern(o.output))
    throw error("-o '" + o.output + "' needs a frame number, as '" + o.image + "' has");
  const frame_pattern in(o.image, "IN"), out(o.output);
  long first = 0, last = 0;
  if (!o.frame_range.empty()) parse_frame_range(o.frame_range, &first, &last);
  if (o.frames.empty()) {
    if (o.frame_range.empty())
      throw error("'" + o.image + "' is a sequence: give --frame-range A-B or --frames TABLE.csv");
    if (last - first >= 1000000)
      throw error("--frame-range " + o.frame_range + ": too many frames");
    for (long f = first; f <= last; ++f)
      jobs.push_back({o.lens_in_effect(), "", "", "", true, f, {}});
  } else {
    const frames_table table = read_frames_table(o.frames);
    for (const frame_row &r : table.rows) {
      if (!o.frame_range.empty() && (r.frame < first || r.frame > last)) continue;
      // A value from the options and from a column is given twice; a lens
      // file's is under both.
      jobs.push_back({lens::overriding(o.file_lens, lens::joined(o.given_lens, table.given(r))),
                      o.frames + ":" + std::to_string(r.line) + ": ",
                      "",
                      "",
                      true,
                      r.frame,
                      {}});
    }
    if (jobs.empty())
      throw error("--frame-range " + o.frame_range + ": no frame of " + o.frames + " in it");
    std::sort(jobs.begin(), jobs.end(),
              [](const frame_job &a, const frame_job &b) { return a.frame < b.frame; });
  }
  // Two frames of one output name are refused before anything is made.
  std::vector<long> frames;
  for (const frame_job &job : jobs) frames.push_back(job.frame);
  const std::vector<std::string> ins = in.names(frames), outs = out.names(frames);
  for (size_t n = 0; n < jobs.size(); ++n) jobs[n].in = ins[n], jobs[n].out = outs[n];
  return jobs;
}

lens::direction direction_of(const std::string &text) {
  if (text == "redistort") return lens::direction::redistort;
  if (text == "undistort") return lens::direction::undistort;
  if (text.empty()) throw error("warp needs --direction undistort|redistort");
  throw error("--direction: expected undistort or redistort, found '" + text + "'");
}

bool grown_data_window(const OIIO::ImageSpec &s) {
  return s.x != s.full_x || s.y != s.full_y || s.width != s.full_width || s.height != s.full_height;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct settings {
  lens::direction dir;
  std::string filter;
  OIIO::TypeDesc type;
  bool auto_overscan;
  lens::overscan given;
  bool quiet;
  bool lens_file;           // the summary says which values came from where
  const char *compression;  // --compression's name, or null: the input's own
};

// The rows of the frame that the lens sees in the file (a canvas adds its
// overscan once the lens has said it).
int frame_rows(const OIIO::ImageSpec &file, const settings &s) {
  plates::warp_settings w;
  w.dir = s.dir;
  w.overscan = s.given;
  int W, H;
  plates::frame_size(file, w, &W, &H);
  return H;
}

// One frame, start to end; the summary line, or an error naming the frame.
// rows: the meter of a single image, counting its rows warped (null: none,
// or a sequence's, which counts frames).
std::string warp_frame(const frame_job &job, const plates::plate_output &output, const settings &s,
                       int threads, progress_meter *rows) {
  using clock = std::chrono::steady_clock;
  const auto t0 = clock::now();
  const OIIO::ImageSpec &file = job.header.image;
  plates::warp_settings w;
  w.dir = s.dir;
  w.filter = s.filter;
  w.type = s.type;
  w.threads = threads;
  w.overscan = s.given;
  int W, H;
  plates::frame_size(file, w, &W, &H);
  // The image's own size; a lens that cannot be made at it is refused.
  const lens::lens_model lens(
      lens::described(job.lens, W, H, lens::lens_use::lens, nullptr, job.where));
  if (s.dir == lens::direction::undistort && s.auto_overscan) {
    w.overscan = lens::canvas_overscan(lens, threads);
    if (w.overscan.x > 16384 || w.overscan.y > 16384)
      throw error(frame_label(job) +
                  "--overscan auto: the lens needs more than 16384 pixels a side (does it fold?)");
  }
  if (rows) {
    // The meter was made for the frame's rows; a canvas has more.
    rows->add_to_total(lens::map_height(lens, s.dir, w.overscan) - H);
    w.rows_done = &rows->done();
  }
  const OIIO::ImageBuf source =
      plates::read_plate(job.in, job.header, plates::source_pad(s.filter), threads);
  const double read_s = seconds_since(t0);
  const plates::warped_plate warped = plates::warp_plate(source, lens, w);
  const auto t1 = clock::now();
  OIIO::ImageSpec written =
      plates::written_spec(file, warped.image.spec(), output.has_data_window(), s.type);
  if (s.compression) written.attribute("compression", s.compression);
  output.write(warped.image, written);
  const double write_s = seconds_since(t1);

  if (s.quiet) return "";
  const OIIO::ImageSpec &got = warped.image.spec();
  std::string shape;
  const lens::overscan o = w.overscan;
  if (s.dir == lens::direction::redistort) {
    shape = std::to_string(file.full_width) + "x" + std::to_string(file.full_height) +
            (grown_data_window(file) ? " (data window " + std::to_string(file.width) + "x" +
                                           std::to_string(file.height) + ")"
                                     : "") +
            " -> " + std::to_string(W) + "x" + std::to_string(H);
  } else if (o.x == 0 && o.y == 0) {
    shape = std::to_string(W) + "x" + std::to_string(H);
  } else if (output.has_data_window()) {
    shape = std::to_string(W) + "x" + std::to_string(H) + ", data window " +
            std::to_string(got.width) + "x" + std::to_string(got.height) + " from " +
            std::to_string(got.x) + "," + std::to_string(got.y) + " (overscan " +
            std::to_string(o.x) + "," + std::to_string(o.y) + ")";
  } else {
    shape = std::to_string(W) + "x" + std::to_string(H) + " grown to " + std::to_string(got.width) +
            "x" + std::to_string(got.height) + " (" + output.format() +
            " has no data window: the frame is at " + std::to_string(o.x) + "," +
            std::to_string(o.y) + "; redistort it with --overscan " + std::to_string(o.x) + "," +
            std::to_string(o.y) + ")";
  }
  std::string names;
  for (const std::string &n : written.channelnames) names += (names.empty() ? "" : ",") + n;
  char line[2048];
  snprintf(line, sizeof line,
           "lensbend: %s: %s %s, %d channels (%s) %s, filter %s, %.3f s (read %.3f, map %.3f, "
           "warp %.3f, write %.3f), %lld flagged pixels",
           base::printable(job.out).c_str(),
           s.dir == lens::direction::undistort ? "undistort" : "redistort", shape.c_str(),
           written.nchannels, names.c_str(), written.format.c_str(), s.filter.c_str(),
           seconds_since(t0), read_s, warped.map_seconds, warped.warp_seconds, write_s,
           warped.flagged);
  const std::string sources = lens::sources_text(job.lens);
  return s.lens_file && !sources.empty() ? line + (" (" + sources + ")") : line;
}

}  // namespace

int run_warp(const options &o) {
  settings s;
  s.dir = direction_of(o.direction);
  s.filter = o.filter.empty() ? plates::default_filter : o.filter;
  plates::check_filter(s.filter);
  s.type = o.data_type.empty() ? OIIO::TypeDesc() : plates::data_type(o.data_type);
  s.auto_overscan = o.overscan_auto;
  s.given = lens::overscan{o.overscan_x, o.overscan_y};
  s.quiet = o.quiet;
  s.lens_file = !o.lens_path.empty();
  s.compression = o.compression_given ? files::name_of(o.compression) : nullptr;
  std::vector<frame_job> jobs = plan(o);

  // Every input's header and every output before the first frame: a missing
  // frame is named before anything is written.
  std::vector<plates::plate_output> outputs;
  for (frame_job &job : jobs) {
    try {
      job.header = plates::read_header(job.in);
    } catch (const error &e) {
      throw error(frame_label(job) + e.what());
    }
    const OIIO::ImageSpec &file = job.header.image;
    if (s.dir == lens::direction::redistort && o.overscan_given && grown_data_window(file))
      throw error(frame_label(job) + "'" + job.in +
                  "' has a data window beyond its display window, which is the frame: "
                  "--overscan is for a canvas without one");
    if (s.dir == lens::direction::redistort && o.overscan_auto)
      throw error(
          "--overscan auto: redistort takes the canvas's X,Y (the summary of the "
          "undistort names them), or an EXR's data window");
    // Every frame's lens at its image's size, before the first is warped.
    plates::warp_settings w;
    w.dir = s.dir;
    w.overscan = s.given;
    int W, H;
    plates::frame_size(file, w, &W, &H);
    lens::described(job.lens, W, H, lens::lens_use::lens, nullptr, frame_label(job) + job.where);
    outputs.emplace_back(job.out, file);
    if (s.compression && outputs.back().format() != "openexr")
      throw error("--compression is for EXR output; -o '" + base::printable(job.out) + "' is " +
                  outputs.back().format());
  }

  // Large frames one after another, each over every core; small ones side
  // by side, a core or a few each.
  const int cores = base::thread_count(o.session.threads);
  // OpenImageIO's own pool (reading, writing) on the same cores.
  OIIO::attribute("threads", cores);
  const long long pixels =
      static_cast<long long>(jobs.front().header.image.width) * jobs.front().header.image.height;
  const int per_frame =
      static_cast<int>(std::max(1LL, std::min<long long>(cores, pixels / (1 << 18))));
  const int workers = std::max(1, std::min(static_cast<int>(jobs.size()), cores / per_frame));

  // Frames handed out one at a time, in order, by the one thread driver; after
  // a failure no new frame starts (those begun still finish).
  std::atomic<bool> failed{false};
  std::mutex lock;
  std::string failure;
  std::vector<long> written;
  // A sequence counts its frames, the one being started named; one image
  // counts its rows warped, the share of them.
  const bool sequence = jobs.front().sequence, shown = progress_shown(o.quiet);
  auto frame_name = [&](size_t n) { return base::printable(jobs[n].out); };
  progress_meter progress(
      stderr, sequence ? "frames" : nullptr,
      sequence ? static_cast<int>(jobs.size()) : frame_rows(jobs.front().header.image, s), shown,
      frame_name(0));
  base::parallel_bands(workers, static_cast<int>(jobs.size()), 1, [&](int, int begin, int end) {
    for (int n = begin; n < end && !failed; ++n) {
      try {
        if (sequence) progress.set_label(frame_name(n));
        const std::string line =
            warp_frame(jobs[n], outputs[n], s, per_frame, shown && !sequence ? &progress : nullptr);
        std::lock_guard<std::mutex> held(lock);
        written.push_back(jobs[n].frame);
        if (sequence) ++progress.done();
        if (!line.empty()) {
          progress.print_above([&] {
            puts(line.c_str());
            fflush(stdout);
          });
        }
      } catch (const std::exception &e) {
        std::lock_guard<std::mutex> held(lock);
        if (!failed.exchange(true)) failure = frame_label(jobs[n]) + e.what();
      }
    }
  });
  if (failed) {
    if (!jobs.front().sequence) throw error(failure);
    std::sort(written.begin(), written.end());
    throw error(failure + " (frames written: " + (written.empty() ? "none" : frame_list(written)) +
                ", of " + std::to_string(jobs.size()) + ")");
  }
  return 0;
}

}  // namespace cli
