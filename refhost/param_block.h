// A shader instance's parameter block, laid out from the declaration the way
// the renderer lays it: in declared order, scalar/integer/boolean 4 bytes,
// vector 12, colour 16, every member 4-byte aligned. A tag block of the same
// size follows it, so that one tag_offset (the block size) finds the tag of
// every parameter.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "refhost/declaration.h"

namespace refhost {

struct block_layout {
  std::vector<size_t> offsets;  // one per declared parameter
  size_t size = 0;
};

block_layout lay_out(const declaration &decl);

// "distortion@0 ... enable@20" style description, for messages.
std::string describe_layout(const declaration &decl);

class param_block {
 public:
  // Every parameter at its declared default, none attached.
  explicit param_block(const declaration &decl);

  // Sets a parameter from user text: a number, an integer, on/off, or comma
  // separated components for vectors and colours. Throws error on an unknown
  // name or a bad value.
  void set(const std::string &name, const std::string &text);

  // Attaches a parameter to the host shader known by tag (not 0 or -2).
  void attach(const std::string &name, int32_t tag);

  // The value of a scalar parameter, or fallback when there is none.
  float scalar_or(const std::string &name, float fallback) const;

  void *data() { return storage_.data(); }
  int32_t tag_offset() const { return static_cast<int32_t>(layout_.size); }
  size_t size() const { return layout_.size; }

 private:
  size_t index_of(const std::string &name) const;
  uint32_t *words_at(size_t offset) { return storage_.data() + offset / 4; }

  const declaration &decl_;
  block_layout layout_;
  // Block, tags, and a zeroed tail of the shipped block's size: a module that
  // expects more parameters than declared reads zeros, not past the end.
  std::vector<uint32_t> storage_;
};

}  // namespace refhost
