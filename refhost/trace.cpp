#include "refhost/trace.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <exception>

#include "base/error.h"
#include "base/numbers.h"
#include "base/parallel.h"

namespace refhost {

using base::error;
using base::parse_float;
using base::printable;
namespace {

miBoolean record_trace(ray_context &context, miColor *result, const miVector &dir) {
  context.traced_dir = dir;
  ++context.traces;
  *result = miColor{0, 0, 0, 1};
  return miTRUE;
}

constexpr int rays_per_task = 256;
// The most that line_format writes for a line: the given and the traced
// direction as hex floats ("-0x1.fffffep+127" each), " -> " and '\n'.
constexpr size_t longest_line_text = 2 * (3 * 16 + 2) + 4 + 1;

// The line as the user wrote it, for an error message, cut short when long.
std::string quote_line(const std::string &line) {
  constexpr size_t longest = 60;
  if (line.size() <= longest) return "'" + printable(line) + "'";
  return "'" + printable(line.substr(0, longest)) + "...'";
}

}  // namespace

bool parse_direction_line(const char *begin, const char *end, const std::string &source, long line,
                          miVector *dir) {
  const char *data_end = end;
  if (data_end > begin && data_end[-1] == '\r') --data_end;
  const char *hash = static_cast<const char *>(memchr(begin, '#', data_end - begin));
  if (hash) data_end = hash;
  // Up to three words, and how many there were (short words stay in the
  // strings' own storage: no allocation for a usual line).
  std::string tokens[3];
  int count = 0;
  for (const char *p = begin; p < data_end;) {
    if (isspace(static_cast<unsigned char>(*p))) {
      ++p;
      continue;
    }
    const char *word = p;
    while (p < data_end && !isspace(static_cast<unsigned char>(*p))) ++p;
    if (count < 3) tokens[count].assign(word, p);
    ++count;
  }
  if (count == 0) return false;
  // Every message about a line names its place and ends by quoting it.
  const auto fail = [&](const std::string &what) {
    std::string text(begin, end);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    throw error(source + ":" + std::to_string(line) + ": " + what + " in " + quote_line(text));
  };
  if (count != 3) fail("expected three numbers, found " + std::to_string(count));
  const char *names[3] = {"x", "y", "z"};
  float *fields[3] = {&dir->x, &dir->y, &dir->z};
  for (int i = 0; i < 3; ++i) {
    try {
      *fields[i] = parse_float(tokens[i], names[i]);
    } catch (const error &e) {
      fail(e.what());
    }
  }
  return true;
}

std::vector<input_direction> parse_directions(const std::string &text, const std::string &source) {
  std::vector<input_direction> inputs;
  const std::string body = base::without_byte_order_mark(text);
  const char *p = body.data(), *end = body.data() + body.size();
  for (long number = 1; p < end; ++number) {
    const char *newline = static_cast<const char *>(memchr(p, '\n', end - p));
    const char *line_end = newline ? newline : end;
    input_direction in;
    if (parse_direction_line(p, line_end, source, number, &in.dir)) {
      in.line = static_cast<int>(number);
      inputs.push_back(in);
    }
    p = newline ? newline + 1 : end;
  }
  return inputs;
}

host_world recording_world(const camera_rotation &rotation) {
  host_world world;
  world.rotation = rotation;
  world.trace = record_trace;
  return world;
}

std::vector<miVector> trace_directions(const host_session &session,
                                       const std::vector<input_direction> &inputs, int threads) {
  std::vector<miVector> traced(inputs.size());
  std::vector<ray_context> contexts(static_cast<size_t>(base::thread_count(threads)));
  for (ray_context &c : contexts) c.world = &session.world();
  const int tasks = static_cast<int>((inputs.size() + rays_per_task - 1) / rays_per_task);
  base::parallel_bands(threads, tasks, 1, [&](int thread, int task, int) {
    ray_context &context = contexts[thread];
    miState state = session.make_state(context, 0, thread);
    const size_t end = std::min(inputs.size(), static_cast<size_t>(task + 1) * rays_per_task);
    for (size_t i = static_cast<size_t>(task) * rays_per_task; i < end; ++i) {
      state.org = miVector{0, 0, 0};
      state.dir = inputs[i].dir;
      context.traces = 0;
      miColor result{};
      session.shade_eye_ray(state, 0, &result);
      if (context.traces == 0)
        throw error("input line " + std::to_string(inputs[i].line) + ": the shader traced no ray");
      traced[i] = context.traced_dir;
    }
  });
  return traced;
}

void trace_stream(const host_session &session, base::line_blocks &in, const std::string &source,
                  int threads, const line_format &format,
                  const std::function<void(const std::string &)> &write,
                  const std::function<void()> &end_block) {
  std::vector<ray_context> contexts(static_cast<size_t>(base::thread_count(threads)));
  for (ray_context &c : contexts) c.world = &session.world();
  // A task: up to rays_per_task lines of the block, from `begin`.
  struct task {
    size_t begin, end;
    long first_line;
    std::string out;  // its lines' text; the storage kept from block to block
    std::exception_ptr failure;
  };
  std::vector<task> tasks;
  std::string block;
  // One block: its tasks made (their text's room with them), traced, the
  // first bad line thrown, the text written in order.
  const auto run_block = [&](long first_line) {
    size_t count = 0;
    long line = first_line;
    for (size_t p = 0; p < block.size(); ++count) {
      if (tasks.size() <= count) tasks.emplace_back();
      task &t = tasks[count];
      t.begin = p;
      t.first_line = line;
      t.failure = nullptr;
      for (int n = 0; n < rays_per_task && p < block.size(); ++n, ++line) {
        const size_t newline = block.find('\n', p);
        p = newline == std::string::npos ? block.size() : newline + 1;
      }
      t.end = p;
      // Room for its text made here: a render thread that allocated would
      // get an arena of its own (tens of MB of address space each).
      t.out.reserve(static_cast<size_t>(rays_per_task) * longest_line_text);
    }
    base::parallel_bands(threads, static_cast<int>(count), 1, [&](int thread, int index, int) {
      task &t = tasks[static_cast<size_t>(index)];
      t.out.clear();
      try {
        ray_context &context = contexts[thread];
        miState state = session.make_state(context, 0, thread);
        const char *p = block.data() + t.begin, *end = block.data() + t.end;
        for (long line = t.first_line; p < end; ++line) {
          const char *newline = static_cast<const char *>(memchr(p, '\n', end - p));
          const char *line_end = newline ? newline : end;
          miVector dir;
          const bool direction = parse_direction_line(p, line_end, source, line, &dir);
          p = newline ? newline + 1 : end;
          if (!direction) continue;
          state.org = miVector{0, 0, 0};
          state.dir = dir;
          context.traces = 0;
          miColor result{};
          session.shade_eye_ray(state, 0, &result);
          if (context.traces == 0)
            throw error("input line " + std::to_string(line) + ": the shader traced no ray");
          format(&t.out, dir, context.traced_dir);
        }
      } catch (...) {
        t.failure = std::current_exception();
      }
    });
    // The first bad line in input order, whichever thread met it first.
    for (size_t i = 0; i < count; ++i)
      if (tasks[i].failure) std::rethrow_exception(tasks[i].failure);
    for (size_t i = 0; i < count; ++i) write(tasks[i].out);
    end_block();
  };
  while (in.next(&block)) {
    try {
      run_block(in.lines_before() + 1);
    } catch (const std::bad_alloc &) {
      // The block and the text of its lines at their longest.
      const double lines = static_cast<double>(std::count(block.begin(), block.end(), '\n') + 1);
      throw base::out_of_memory(
          "trace: a block of " + std::to_string(static_cast<long>(lines)) + " lines",
          static_cast<double>(block.size()) + lines * longest_line_text);
    }
  }
}

void append_direction(std::string *out, const miVector &dir) {
  char text[128];
  const int n = snprintf(text, sizeof text, "%a %a %a", static_cast<double>(dir.x),
                         static_cast<double>(dir.y), static_cast<double>(dir.z));
  out->append(text, static_cast<size_t>(n));
}

std::string format_direction(const miVector &dir) {
  std::string text;
  append_direction(&text, dir);
  return text;
}

}  // namespace refhost
