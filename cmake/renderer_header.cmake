# The renderer's declarations for the module (target qlb_renderer_header).
#
# Without QLB_RENDERER_SDK: our stand-in, host/mi_types.h and
# host/mi_functions.h. With it: the renderer's own shader header,
# QLB_RENDERER_SDK/QLB_RENDERER_HEADER, from which the module takes its
# record and scalar types and the host functions' declarations. The shader
# record's tag flag and tag offset are named by QLB_SHADER_TAG_FLAG and
# QLB_SHADER_TAG_OFFSET; our stand-in calls them has_tags and tag_offset.
#
# Our hosts (the reference host, the tests, the benchmarks) fill the
# stand-in's records: built against another header, the module cannot be
# driven by them, so only the module and what needs no host are built.
add_library(qlb_renderer_header INTERFACE)

if(NOT QLB_RENDERER_SDK)
  target_compile_definitions(qlb_renderer_header INTERFACE
    QLB_SHADER_TAG_FLAG=has_tags QLB_SHADER_TAG_OFFSET=tag_offset)
  return()
endif()

get_filename_component(qlb_sdk_dir "${QLB_RENDERER_SDK}" ABSOLUTE)
if(NOT EXISTS "${qlb_sdk_dir}/${QLB_RENDERER_HEADER}")
  message(FATAL_ERROR "QLB_RENDERER_SDK: no ${QLB_RENDERER_HEADER} in ${qlb_sdk_dir} "
    "(QLB_RENDERER_HEADER names the renderer's shader header)")
endif()
foreach(member FLAG OFFSET)
  if(NOT QLB_SHADER_TAG_${member} MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "QLB_RENDERER_SDK needs QLB_SHADER_TAG_FLAG and QLB_SHADER_TAG_OFFSET: "
      "the names of the shader record's one-byte tag flag and signed 32-bit tag offset "
      "in ${QLB_RENDERER_HEADER} (QLB_SHADER_TAG_${member} is '${QLB_SHADER_TAG_${member}}')")
  endif()
endforeach()

# A system directory: warnings from the renderer's header are not ours.
target_include_directories(qlb_renderer_header SYSTEM INTERFACE "${qlb_sdk_dir}")
target_compile_definitions(qlb_renderer_header INTERFACE
  QLB_RENDERER_HEADER="${QLB_RENDERER_HEADER}"
  QLB_SHADER_TAG_FLAG=${QLB_SHADER_TAG_FLAG}
  QLB_SHADER_TAG_OFFSET=${QLB_SHADER_TAG_OFFSET})
message(STATUS "quLensBend: the module reads the renderer's records through "
  "${qlb_sdk_dir}/${QLB_RENDERER_HEADER} (tag flag ${QLB_SHADER_TAG_FLAG}, tag offset "
  "${QLB_SHADER_TAG_OFFSET}); the reference host (lensbend), the benchmarks and the tests "
  "that drive the module through our stand-in records are not built")
