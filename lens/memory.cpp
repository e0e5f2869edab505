/*
 * Scans /proc/meminfo for the MemAvailable line and converts its kilobytes to bytes; without a
 * readable one, returns -1.
 */
#include "lens/memory.h"

#include <stdio.h>

#include <fstream>
#include <string>

namespace lens {

double available_memory_bytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    double kilobytes;
    if (sscanf(line.c_str(), "MemAvailable: %lf kB", &kilobytes) == 1) return kilobytes * 1024;
  }
  return -1;
}

}  // namespace lens
