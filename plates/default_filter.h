// The filter lensbend warp takes when none is named, apart from OpenImageIO
// so that the command line's help can name it in every build.
#pragma once

namespace plates {

// keys: an interpolating cubic (a pixel the lens leaves in place comes back
// exactly, so a round trip through the lens loses little), sharp enough to
// keep grain, with a small overshoot, and 16 taps where lanczos3 takes 36.
constexpr const char *default_filter = "keys";

}  // namespace plates
