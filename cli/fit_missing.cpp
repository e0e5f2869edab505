// lensbend fit in a build without Ceres (the Windows cross build).
#include "base/error.h"
#include "cli/commands.h"

namespace cli {

int run_fit(const options &) {
  throw base::error("fit is not in this build (it needs Ceres, which this build lacks)");
}

}  // namespace cli
