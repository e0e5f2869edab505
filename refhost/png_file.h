// PNG output that is never half-written: the image goes to a temporary file
// beside the target, which is renamed over it only when complete.
#pragma once

#include <string>

#include "render.h"

namespace refhost {

// A temporary file in the directory of the target; removed by the destructor
// unless commit() renamed it. Creating it early finds an unwritable path
// before any rendering.
class pending_file {
 public:
  explicit pending_file(const std::string &target);  // throws error
  ~pending_file();
  pending_file(const pending_file &) = delete;
  pending_file &operator=(const pending_file &) = delete;

  // Writes the image as 8-bit RGB PNG and renames the file to the target.
  void commit_png(const rgb_image &image);  // throws error

 private:
  std::string target_, temporary_;
  bool committed_ = false;
};

}  // namespace refhost
