/*
 * Splits a name at construction into the text before its frame number, the number's width and
 * padding, and the text after, so that naming a frame later is only a matter of joining those
 * parts around its digits. The constructor and the static test share one placeholder reader and so
 * agree on what a frame number looks like, but the test stops at the first one and does not check
 * the rest of the name. The two free functions at the end keep no state and work without the
 * class.
 */
#include "cli/frame_pattern.h"

#include <ctype.h>
#include <stdlib.h>

#include <map>

#include "base/error.h"

namespace cli {
namespace {

using base::error;

// A placeholder at `at`: its length, width and zero flag; 0 when none.
size_t placeholder(const std::string &s, size_t at, int *width, bool *zeros) {
  // `at` must be inside the string. A whole run of # is taken at once, so #### is one number of
  // width 4, not four numbers.
  if (s[at] == '#') {
    size_t end = at;
    while (end < s.size() && s[end] == '#') ++end;
    *width = static_cast<int>(end - at);
    *zeros = true;
    return end - at;
  }
  if (s[at] != '%' || at + 1 >= s.size()) return 0;
  size_t i = at + 1;
  *zeros = s[i] == '0';
  if (*zeros) ++i;
  // Up to three digits are read so that a third is seen and refused. The zero flag is not among
  // them: %04d gives zeros and width 4, %0d gives zeros and width 0.
  size_t digits = 0;
  while (i < s.size() && isdigit(static_cast<unsigned char>(s[i])) && digits < 3) ++i, ++digits;
  if (digits > 2 || i >= s.size() || s[i] != 'd') return 0;
  *width = digits ? atoi(s.substr(i - digits, digits).c_str()) : 0;
  return i + 1 - at;
}

}  // namespace

bool frame_pattern::is_pattern(const std::string &text) {
  for (size_t i = 0; i < text.size(); ++i) {
    int w;
    bool z;
    // Skipped as a pair: otherwise the second % of %%04d would be taken for the start of %04d.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    if (placeholder(text, i, &w, &z)) return true;
  }
  return false;
}

frame_pattern::frame_pattern(const std::string &pattern, const std::string &option)
    : pattern_(pattern), option_(option) {
  bool found = false;
  // Where literal text goes: before_ until the number is found, after_ from then on.
  std::string *part = &before_;
  for (size_t i = 0; i < pattern.size();) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
      *part += '%';
      i += 2;
      continue;
    }
    int width;
    bool zeros;
    const size_t n = placeholder(pattern, i, &width, &zeros);
    if (n) {
      if (found)
        throw error(option + " '" + pattern +
                    "': two frame numbers in the name (expected one %04d or ####)");
      found = true;
      width_ = width;
      zeros_ = zeros;
      part = &after_;
      i += n;
      continue;
    }
    if (pattern[i] == '%')
      throw error(option + " '" + pattern +
                  "': '%' must start %d, %04d or %% (a frame number or a percent sign)");
    *part += pattern[i++];
  }
  if (!found)
    throw error(option + " '" + pattern +
                "': no frame number in the name (expected %04d or #### with --frames)");
}

std::string frame_pattern::name(long frame) const {
  // Negated as unsigned, since negating the lowest long as a signed value would overflow.
  const unsigned long magnitude =
      frame < 0 ? 0ul - static_cast<unsigned long>(frame) : static_cast<unsigned long>(frame);
  std::string digits = std::to_string(magnitude);
  const std::string sign = frame < 0 ? "-" : "";
  const size_t length = sign.size() + digits.size();
  const size_t pad = static_cast<size_t>(width_) > length ? width_ - length : 0;
  // Zeros go between sign and digits, spaces before the sign: at width 4, frame -7 is "-007" or "
  // -7". A longer number is never cut.
  const std::string number =
      zeros_ ? sign + std::string(pad, '0') + digits : std::string(pad, ' ') + sign + digits;
  return before_ + number + after_;
}

std::vector<std::string> frame_pattern::names(const std::vector<long> &frames) const {
  std::vector<std::string> out;
  std::map<std::string, long> frame_of;
  for (const long frame : frames) {
    out.push_back(name(frame));
    // emplace keeps the earlier frame for the message. A frame listed twice collides with itself,
    // so duplicates in the list throw too.
    const auto first = frame_of.emplace(out.back(), frame);
    if (!first.second)
      throw error(option_ + " '" + pattern_ + "': frames " + std::to_string(first.first->second) +
                  " and " + std::to_string(frame) + " would both be written to '" + out.back() +
                  "'");
  }
  return out;
}

std::string plain_name(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // One % is already written; its partner is passed over, so %%%% becomes %%.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
  }
  return out;
}

std::string frame_list(const std::vector<long> &frames) {
  std::string text;
  for (size_t i = 0; i < frames.size();) {
    // A run grows only by steps of +1; a repeated or descending frame starts a new one.
    size_t end = i + 1;
    while (end < frames.size() && frames[end] == frames[end - 1] + 1) ++end;
    if (!text.empty()) text += ", ";
    text += std::to_string(frames[i]);
    if (end - i > 1) text += "-" + std::to_string(frames[end - 1]);
    i = end;
  }
  return text;
}

}  // namespace cli
