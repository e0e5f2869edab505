// Whether a whole-image job fits in memory, known before any of it is asked
// for: Linux lets a large allocation through and kills the process later,
// while the planes are filled.
#pragma once

namespace lens {

// The memory the system can give now (Linux: MemAvailable of /proc/meminfo),
// or a negative number where it cannot be known.
double available_memory_bytes();

}  // namespace lens
