// Reading a shader parameter the way the renderer defines it: the value in
// the block, unless the parameter is attached to another shader, in which case
// the renderer evaluates it through mi_phen_eval.
#pragma once

#include <string.h>

#include <type_traits>

#include "host/binding.h"

// The two members of the shader record that parameter evaluation reads, by
// the names the renderer's header gives them (the build sets both; our
// stand-in calls them has_tags and tag_offset). Only this file names them.
#if !defined(QLB_SHADER_TAG_FLAG) || !defined(QLB_SHADER_TAG_OFFSET)
#error \
    "QLB_SHADER_TAG_FLAG and QLB_SHADER_TAG_OFFSET must name the shader record's tag flag and tag offset"
#endif

namespace host {

// The record that state->shader points to, whatever the header calls it.
using shader_record = std::remove_cv_t<std::remove_pointer_t<decltype(miState::shader)>>;
using tag_flag_type = decltype(shader_record::QLB_SHADER_TAG_FLAG);
using tag_offset_type = decltype(shader_record::QLB_SHADER_TAG_OFFSET);
static_assert(std::is_integral<tag_flag_type>::value && sizeof(tag_flag_type) == 1,
              "QLB_SHADER_TAG_FLAG must name a one-byte integer member of the shader record");
static_assert(std::is_integral<tag_offset_type>::value && std::is_signed<tag_offset_type>::value &&
                  sizeof(tag_offset_type) == 4,
              "QLB_SHADER_TAG_OFFSET must name a signed 32-bit member of the shader record");

// Tags that leave a parameter to its value in the block.
constexpr int32_t tag_not_attached = 0;
constexpr int32_t tag_interface_default = -2;

// Returns a pointer to the parameter's current value, or null when it is
// attached and the host cannot evaluate it (no mi_phen_eval, or a null
// answer). [thread-safe]
template <typename T>
const T *eval_param(miState *state, const T *param) {
  const shader_record *shader = state->shader;
  if (!shader || shader->QLB_SHADER_TAG_FLAG != 1) return param;

  // The tag lies at the record's offset from the parameter's own place; the
  // offset may be negative.
  int32_t tag;
  const int32_t offset = shader->QLB_SHADER_TAG_OFFSET;
  memcpy(&tag, reinterpret_cast<const char *>(param) + offset, sizeof tag);
  if (tag == tag_not_attached || tag == tag_interface_default) return param;

  phen_eval_fn *evaluate = phen_eval();
  if (!evaluate) return nullptr;
  return static_cast<const T *>(evaluate(state, const_cast<T *>(param)));
}

}  // namespace host
