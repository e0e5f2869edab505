#include "refhost/trace.h"

#include <stdio.h>

#include <algorithm>
#include <sstream>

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

// The line as the user wrote it, for an error message, cut short when long.
std::string quote_line(const std::string &line) {
  constexpr size_t longest = 60;
  if (line.size() <= longest) return "'" + printable(line) + "'";
  return "'" + printable(line.substr(0, longest)) + "...'";
}

}  // namespace

std::vector<input_direction> parse_directions(const std::string &text, const std::string &source) {
  std::vector<input_direction> inputs;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string data = line;
    const size_t hash = data.find('#');
    if (hash != std::string::npos) data.resize(hash);
    std::istringstream words(data);
    std::vector<std::string> tokens;
    for (std::string w; words >> w;) tokens.push_back(w);
    if (tokens.empty()) continue;
    const std::string where = source + ":" + std::to_string(number);
    // Every message about a line ends by quoting it.
    const std::string in_line = " in " + quote_line(line);
    if (tokens.size() != 3)
      throw error(where + ": expected three numbers, found " + std::to_string(tokens.size()) +
                  in_line);
    input_direction in;
    in.line = number;
    try {
      in.dir.x = parse_float(tokens[0], where + ": x");
      in.dir.y = parse_float(tokens[1], where + ": y");
      in.dir.z = parse_float(tokens[2], where + ": z");
    } catch (const error &e) {
      throw error(e.what() + in_line);
    }
    inputs.push_back(in);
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

std::string format_direction(const miVector &dir) {
  char text[128];
  snprintf(text, sizeof text, "%a %a %a", static_cast<double>(dir.x), static_cast<double>(dir.y),
           static_cast<double>(dir.z));
  return text;
}

}  // namespace refhost
