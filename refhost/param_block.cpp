/*
 * Lays out a shader's parameters in one buffer of 32-bit words and fills it from text. The layout
 * gives each parameter the byte offset where the sizes before it end; the constructor copies the
 * defaults there, and later writes look the parameter up by name and reuse that offset. Tags use
 * the same offsets, moved on by the block size. A block keeps a reference to its declaration, so
 * the declaration must outlive it.
 */
#include "refhost/param_block.h"

#include <string.h>

#include "base/error.h"
#include "base/numbers.h"

namespace refhost {

using base::error;
using base::parse_boolean;
using base::parse_float;
using base::parse_integer;
namespace {

size_t size_of(param_type type) {
  switch (type) {
    case param_type::vector:
      return 12;
    case param_type::color:
      return 16;
    default:
      return 4;
  }
}

size_t component_count(param_type type) { return size_of(type) / 4; }

// Room a module may read beyond a short block; larger than any lens block.
constexpr size_t tail_bytes = 64;

// Empty pieces are kept, so "1,,2" gives three parts and an empty text gives one; the caller's
// count check relies on this. After the last comma the length passed to substr is larger than what
// is left, and substr cuts it to the end.
std::vector<std::string> split_commas(const std::string &text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

}  // namespace

// For a scalar, a vector and a colour the offsets are 0, 4 and 16, and the size is 32.
block_layout lay_out(const declaration &decl) {
  block_layout layout;
  for (const declared_param &p : decl.params) {
    layout.offsets.push_back(layout.size);
    layout.size += size_of(p.type);
  }
  return layout;
}

std::string describe_layout(const declaration &decl) {
  const block_layout layout = lay_out(decl);
  std::string text;
  for (size_t i = 0; i < decl.params.size(); ++i) {
    if (i) text += ' ';
    text += decl.params[i].name + "@" + std::to_string(layout.offsets[i]);
  }
  return text + " (" + std::to_string(layout.size) + " bytes)";
}

// The layout must be initialised before the storage, whose length comes from it: a 20-byte block
// gets (40 + 64) / 4 = 26 words.
param_block::param_block(const declaration &decl)
    : decl_(decl), layout_(lay_out(decl)), storage_((2 * layout_.size + tail_bytes) / 4, 0u) {
  for (size_t i = 0; i < decl.params.size(); ++i)
    memcpy(words_at(layout_.offsets[i]), decl.params[i].default_value.words,
           size_of(decl.params[i].type));
}

size_t param_block::index_of(const std::string &name) const {
  for (size_t i = 0; i < decl_.params.size(); ++i)
    if (decl_.params[i].name == name) return i;
  throw error("shader \"" + decl_.shader_name + "\" has no parameter '" + name + "'");
}

void param_block::set(const std::string &name, const std::string &text) {
  const size_t i = index_of(name);
  const declared_param &p = decl_.params[i];
  const std::string what = "parameter " + name;
  uint32_t *words = words_at(layout_.offsets[i]);
  // Each case parses completely before it writes, so a bad value throws and leaves the old one in
  // place.
  switch (p.type) {
    case param_type::scalar: {
      const float value = parse_float(text, what);
      memcpy(words, &value, 4);
      return;
    }
    case param_type::integer: {
      const int32_t value = static_cast<int32_t>(parse_integer(text, what, INT32_MIN, INT32_MAX));
      memcpy(words, &value, 4);
      return;
    }
    case param_type::boolean:
      words[0] = parse_boolean(text, what) ? 1u : 0u;
      return;
    case param_type::vector:
    case param_type::color: {
      const std::vector<std::string> parts = split_commas(text);
      const size_t n = component_count(p.type);
      const bool alpha_optional = p.type == param_type::color;
      if (parts.size() != n && !(alpha_optional && parts.size() == n - 1))
        throw error(what + ": expected " + std::to_string(n) + (alpha_optional ? " or 3" : "") +
                    " comma-separated numbers, found '" + text + "'");
      // A colour given as three numbers gets alpha 1 from here. A vector copies only the first
      // three values, so the fourth never reaches the block.
      float values[4] = {0, 0, 0, 1};
      for (size_t c = 0; c < parts.size(); ++c) values[c] = parse_float(parts[c], what);
      memcpy(words, values, 4 * n);
      return;
    }
  }
}

void param_block::attach(const std::string &name, int32_t tag) {
  // In a 20-byte block, the parameter at offset 4 has its tag at byte 24.
  const size_t i = index_of(name);
  memcpy(words_at(layout_.offsets[i] + layout_.size), &tag, 4);
}

// A parameter of this name but another type also gives the fallback, as its bits would not be a
// float.
float param_block::scalar_or(const std::string &name, float fallback) const {
  for (size_t i = 0; i < decl_.params.size(); ++i)
    if (decl_.params[i].name == name && decl_.params[i].type == param_type::scalar) {
      float value;
      memcpy(&value, storage_.data() + layout_.offsets[i] / 4, 4);
      return value;
    }
  return fallback;
}

}  // namespace refhost
