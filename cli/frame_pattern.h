// Names with a frame number: printf style (map.%04d.exr, %d, %% for a
// percent sign) or a run of # (map.####.exr: four digits). A name is a
// pattern only where frames are asked for (map --frames, an image sequence);
// anywhere else # and % are letters of the name, but %% is still one %.
#pragma once

#include <string>
#include <vector>

namespace cli {

// Frames in the order given, consecutive runs joined: "1001-1005, 1007".
std::string frame_list(const std::vector<long> &frames);

class frame_pattern {
 public:
  // Throws base::error for a pattern with no frame number, or two, or a
  // % that is not %d, %Nd, %0Nd or %% (N up to 2 digits). `option` names
  // the pattern in messages ("-o", "--input").
  explicit frame_pattern(const std::string &pattern, const std::string &option = "-o");
  // True when `text` holds a frame-number placeholder (a # or a %d form).
  static bool is_pattern(const std::string &text);
  // The name of a frame: zero-padded to the width (a minus sign counted in
  // it), as long as the number needs.
  std::string name(long frame) const;
  // Each frame's name, in order. Throws base::error when two frames would
  // get one name, before anything is made of any.
  std::vector<std::string> names(const std::vector<long> &frames) const;

 private:
  std::string pattern_, option_;
  std::string before_, after_;
  int width_ = 0;
  bool zeros_ = false;
};

// A name where no frames are asked for: %% is %, the rest as written.
std::string plain_name(const std::string &text);

}  // namespace cli
