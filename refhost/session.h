// One run of the shader, driven as the renderer drives it:
//   init without a block (asks for per-instance init),
//   init with each instance's block (reads the camera),
//   ray calls from any number of render threads,
//   exit with each block, then exit without a block, exactly once.
#pragma once

#include <vector>

#include "mi_types.h"
#include "refhost/host_world.h"
#include "refhost/param_block.h"
#include "refhost/shader_module.h"

namespace refhost {

class host_session {
 public:
  // Initialises every instance; the blocks must stay where they are until
  // the session ends. [main-thread]
  host_session(shader_module &module, const host_world &world, const miCamera &camera,
               const std::vector<param_block *> &instances);
  // Exits every instance, then the module. [main-thread]
  ~host_session();
  host_session(const host_session &) = delete;
  host_session &operator=(const host_session &) = delete;

  // A state for one render thread; its host_data is that thread's context.
  miState make_state(ray_context &context, size_t instance, int thread) const;

  // One eye ray of an instance along state.dir (internal space), with
  // state made by make_state. [thread-safe: render threads]
  miBoolean shade_eye_ray(miState &state, size_t instance, miColor *result) const {
    return module_.shader(result, &state, instances_[instance]->data());
  }

  const host_world &world() const { return world_; }

 private:
  shader_module &module_;
  const host_world &world_;
  miCamera camera_;
  std::vector<param_block *> instances_;
  std::vector<miShader> shaders_;  // the shader record of each instance
  bool instances_initialised_ = false;
};

}  // namespace refhost
