// Output names with a frame number: printf style (map.%04d.exr, %d, %%
// for a percent sign) or a run of # (map.####.exr: four digits).
#pragma once

#include <string>
#include <vector>

namespace cli {

// Frames in the order given, consecutive runs joined: "1001-1005, 1007".
std::string frame_list(const std::vector<long> &frames);

class frame_pattern {
 public:
  // Throws base::error for a pattern with no frame number, or two, or a
  // % that is not %d, %Nd, %0Nd or %% (N up to 2 digits).
  explicit frame_pattern(const std::string &pattern);
  // True when `text` holds a frame-number placeholder (a # or a %d form):
  // such a name needs --frames.
  static bool is_pattern(const std::string &text);
  // The name of a frame: zero-padded to the width, a minus sign counted in it.
  std::string name(long frame) const;

 private:
  std::string before_, after_;
  int width_ = 0;
  bool zeros_ = false;
};

}  // namespace cli
