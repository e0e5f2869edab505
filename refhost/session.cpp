/*
 * Runs the module's init and exit calls around a render and builds the states passed to it.
 * Whether instances are initialised is the module's choice, made in the first init call; the
 * destructor follows the same choice. States point into the session and the caller's context, so
 * both must outlive them.
 */
#include "refhost/session.h"

namespace refhost {

host_session::host_session(shader_module &module, const host_world &world, const miCamera &camera,
                           const std::vector<param_block *> &instances)
    : module_(module), world_(world), camera_(camera), instances_(instances) {
  require_exported_host_functions();
  module_.hand_over_host();
  for (param_block *block : instances_) {
    miShader record{};
    record.has_tags = 1;
    record.tag_offset = block->tag_offset();
    shaders_.push_back(record);
  }

  ray_context context;
  context.world = &world_;
  miState state = make_state(context, 0, 0);
  state.shader = nullptr;
  miBoolean init_req = miFALSE;
  module_.init(&state, nullptr, &init_req);
  // If the module leaves the request false, instances get neither init nor exit, only the call
  // without a block.
  if (!init_req) return;
  for (size_t i = 0; i < instances_.size(); ++i) {
    state = make_state(context, i, 0);
    module_.init(&state, instances_[i]->data(), &init_req);
  }
  instances_initialised_ = true;
}

host_session::~host_session() {
  ray_context context;
  context.world = &world_;
  miState state;
  if (instances_initialised_) {
    for (size_t i = 0; i < instances_.size(); ++i) {
      state = make_state(context, i, 0);
      module_.exit(&state, instances_[i]->data());
    }
  }
  state = make_state(context, 0, 0);
  state.shader = nullptr;
  module_.exit(&state, nullptr);
}

miState host_session::make_state(ray_context &context, size_t instance, int thread) const {
  miState state{};
  state.camera = const_cast<miCamera *>(&camera_);
  // Points into the vector of records, which must therefore not grow once states exist. With no
  // instances the pointer is null.
  state.shader = shaders_.empty() ? nullptr : const_cast<miShader *>(&shaders_[instance]);
  state.thread = thread;
  state.host_data = &context;
  return state;
}

}  // namespace refhost
