/*
 * Replaces the running process with the lensbend-warp program, handing over the command line, or
 * throws where the build lacks it.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "cli/commands.h"
#include "refhost/loader.h"
#ifndef _WIN32
#include <unistd.h>
#endif

namespace cli {

int launch_warp(int argc, char **argv) {
#if defined(QLB_HAVE_PLATES) && !defined(_WIN32)
  // Beside lensbend, in the build tree and in an installed bin/ alike.
  const std::string helper = refhost::executable_directory() + "/lensbend-warp";
  std::vector<char *> args(argv, argv + argc);
  args[0] = const_cast<char *>(helper.c_str());
  args.push_back(nullptr);
  // A successful execv discards unwritten stdio buffers along with the old process image.
  fflush(stdout);
  execv(helper.c_str(), args.data());
  // Reached only when execv fails; on success it never returns.
  throw base::error("warp: cannot run '" + helper + "': " + strerror(errno));
#else
  (void)argc;
  (void)argv;
  throw base::error(
      "warp is not in this build of lensbend: it reads and writes images through OpenImageIO, "
      "which the build did not have");
#endif
}

}  // namespace cli
