/*
 * Finds a calibration board's corners in an image through a C function held in a shared module, so
 * that the program's other work does not need that module. read_grid_photo gets the function from
 * load_finder, which looks it up once and keeps it, then turns the flat array the function fills
 * into board corners.
 */
#include "cli/grid_reader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <vector>

#include "base/error.h"

namespace cli {
namespace {

using find_function = int (*)(const char *, int, int, int *, int *, double *, char *, size_t);

std::string directory_of_lensbend() {
  char path[4096];
  // readlink adds no terminating zero, so one byte is held back for it.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = 0;
  const std::string p = path;
  const size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

// Beside lensbend (the build tree), then in the installed tree's lib.
find_function load_finder() {
  static find_function finder = nullptr;
  // A failure is kept as well, so that later calls throw the same message without another search.
  static std::string failure;
  if (finder) return finder;
  if (!failure.empty()) throw base::error(failure);
  const std::string dir = directory_of_lensbend();
  std::string why;
  for (const std::string &path :
       {dir + "/qlb_grid_reader.so", dir + "/../lib/quLensBend/qlb_grid_reader.so"}) {
    // A missing file sends the search on to the next place; one that is there but does not load
    // ends it, so that its own reason is reported.
    if (access(path.c_str(), F_OK) != 0) continue;
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char *e = dlerror();
      why = e ? e : path;
      break;
    }
    finder = reinterpret_cast<find_function>(dlsym(module, "qlb_find_grid_corners"));
    if (finder) return finder;
    why = path + " has no qlb_find_grid_corners";
    break;
  }
  failure = "calibrate cannot read images: its image reader " +
            (why.empty() ? "qlb_grid_reader.so is not installed beside lensbend" : why) +
            " (give the corners with --corners instead)";
  throw base::error(failure);
}

}  // namespace

fit::grid_photo read_grid_photo(const std::string &path, fit::grid_size grid) {
  const find_function finder = load_finder();
  fit::grid_photo photo;
  std::vector<double> xy(2 * static_cast<size_t>(grid.cols) * grid.rows);
  char message[1024] = "";
  if (!finder(path.c_str(), grid.cols, grid.rows, &photo.width, &photo.height, xy.data(), message,
              sizeof message))
    throw base::error(message);
  photo.view.name = path;
  for (int j = 0; j < grid.rows; ++j)
    for (int i = 0; i < grid.cols; ++i) {
      // Pairs lie row after row: with 9 columns, corner (2, 1) is at 2 * (1 * 9 + 2) = 22 and 23.
      const size_t k = 2 * (static_cast<size_t>(j) * grid.cols + i);
      photo.view.corners.push_back(fit::board_corner{i, j, xy[k], xy[k + 1]});
    }
  return photo;
}

}  // namespace cli
