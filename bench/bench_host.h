// The shader loaded once for all benchmarks, as lensbend loads it.
#pragma once

#include <vector>

#include "mi_types.h"
#include "refhost/setup.h"

namespace bench {

// Camera and lens of every benchmark: a 35 mm lens on 36 mm film, 16:9,
// with every term of both polynomials non-zero.
refhost::session_description bench_options();

// Loaded on first use; lives until the process ends.
refhost::lens_setup &loaded_shader();

// Eye directions across the frame, camera space; a power-of-two count.
const std::vector<miVector> &eye_directions();

}  // namespace bench
