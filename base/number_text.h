// Numbers as text, the same in every locale: std::to_chars, never printf,
// whose decimal point follows LC_NUMERIC (a host application's
// setlocale(LC_ALL, "de_DE.UTF-8") would write 0,1 into JSON and messages).
#pragma once

#include <string>

namespace base {

// The shortest decimal that reads back as this float bit for bit: "0.1",
// "-0", "1e-05", "3.4028235e+38", with whole numbers below 1e9 written out
// ("65412850", not "6.541285e+07"). Not finite: "inf", "-inf", "nan".
std::string shortest_text(float value);

// Fixed point with this many decimals, as printf's %.*f.
std::string fixed_text(double value, int decimals);

// This many significant digits, as printf's %.*g.
std::string general_text(double value, int digits);

}  // namespace base
