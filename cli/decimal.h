// Numbers for people: the shortest decimal that reads back as the same float.
#pragma once

#include <string>

namespace cli {

// The fewest significant digits (1 to 9) whose decimal, read by strtof, is
// this float bit for bit: "0.1", "-0", "1e-05", "3.4028235e+38". Finite
// values only.
std::string shortest_decimal(float value);

}  // namespace cli
