// Reading a shader parameter the way the renderer defines it: the value in
// the block, unless the parameter is attached to another shader, in which case
// the renderer evaluates it through mi_phen_eval.
#pragma once

#include <string.h>

#include "binding.h"

namespace host {

// Returns a pointer to the parameter's current value, or null when it is
// attached and the host cannot evaluate it (no mi_phen_eval, or a null
// answer). [thread-safe]
template <typename T>
const T *eval_param(miState *state, const T *param) {
  const miShader *shader = state->shader;
  if (!shader || shader->has_tags != 1) return param;

  int32_t tag;
  memcpy(&tag, reinterpret_cast<const char *>(param) + shader->tag_offset, sizeof tag);
  if (tag == miTAG_NOT_ATTACHED || tag == miTAG_INTERFACE_DEFAULT) return param;

  mi_phen_eval_fn *phen_eval_fn = phen_eval();
  if (!phen_eval_fn) return nullptr;
  return static_cast<const T *>(phen_eval_fn(state, const_cast<T *>(param)));
}

}  // namespace host
