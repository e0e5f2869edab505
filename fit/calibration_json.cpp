/*
 * Builds the report by cutting the closing brace off the lens file's JSON and appending the
 * solve's figures as further keys of the same object. Text goes through an escaper and doubles
 * through one six-digit formatter.
 */
#include "fit/calibration_json.h"

#include <stdio.h>

#include <algorithm>

#include "base/number_text.h"
#include "lens/lens_file.h"

namespace fit {
namespace {

std::string quoted(const std::string &s) {
  std::string out = "\"";
  for (const char ch : s) {
    // Where char is signed, a UTF-8 byte such as 0xc3 would compare as negative, fall below 0x20
    // and be escaped; unsigned, it passes through unchanged.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7f) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// A measure in pixels or a share: enough digits to compare, not the float's;
// the same text in every locale.
std::string measure(double v) { return base::general_text(v, 6); }

}  // namespace

std::string calibration_json(const calibration &c, const calibration_unknowns &u) {
  const lens::description &d = c.lens;
  const double H = d.height;
  std::string solved;
  const std::string names = unknowns_text(u);
  // Splits at commas: "distortion,focal" yields 0 to 10, then 11 to 16, and start 17 ends the
  // loop. The min turns npos into the text's length; npos + 1 would wrap to 0 and never end.
  for (size_t start = 0; start <= names.size();) {
    const size_t comma = std::min(names.find(',', start), names.size());
    solved += (solved.empty() ? "" : ", ") + quoted(names.substr(start, comma - start));
    start = comma + 1;
  }
  std::string views;
  for (const view_figures &v : c.views)
    views += std::string(views.empty() ? "" : ",") + "\n    {\"image\": " + quoted(v.image) +
             ", \"corners\": " + std::to_string(v.corners) + ", \"rms_px\": " + measure(v.rms_px) +
             ", \"max_px\": " + measure(v.max_px) + "}";
  const corner_residual &w = c.worst;
  // The lens file as lens files are written, then the figures beside it.
  std::string text = lens::lens_file_json(d.cam, d.params, d.width, d.height);
  // The last brace closes the outer object; the whitespace before it goes too, so the comma lands
  // right after the last value.
  const size_t end = text.rfind('}');
  text.resize(end);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // The worst corner's view indexes the views, so there must be at least one.
  return text + ",\n" + "  \"solved\": [" + solved + "],\n" + "  \"rms_px\": " + measure(c.rms_px) +
         ",\n" + "  \"max_px\": " + measure(c.max_px) + ",\n" +
         "  \"max_at\": {\"image\": " + quoted(c.views[w.view].image) +
         ", \"i\": " + std::to_string(w.i) + ", \"j\": " + std::to_string(w.j) +
         ", \"x\": " + measure(w.seen.x) + ", \"y\": " + measure(H - w.seen.y) + "},\n" +
         "  \"views\": [" + views + "\n  ],\n" +
         "  \"coverage\": {\"area\": " + measure(c.hull_area_share) +
         ", \"radius\": " + measure(c.radius_share) + "}\n}\n";
}

}  // namespace fit
