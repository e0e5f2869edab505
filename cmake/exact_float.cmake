# Bit-exact single precision for the model and for the code that checks it.
#
# Results are compared bit for bit on every compiler, platform and flag set,
# so no flag a user adds to CMAKE_CXX_FLAGS (-O3 -march=native, -ffast-math)
# may contract a multiply and an add into an FMA or reorder, reassociate or
# approximate an operation. Target options come after CMAKE_CXX_FLAGS on the
# command line and so override them.
set(QLB_EXACT_FLOAT_OPTIONS
    -ffp-contract=off
    -fno-fast-math
    -fno-unsafe-math-optimizations
    -fno-associative-math
    -fno-reciprocal-math
    -fno-finite-math-only
    -fsigned-zeros
    -fno-math-errno)

function(qlb_exact_float target)
  target_compile_options(${target} PRIVATE ${QLB_EXACT_FLOAT_OPTIONS})
  # At link time, -ffast-math would add start-up code that switches the
  # process to flush-to-zero: a module must never change its host's modes.
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "STATIC_LIBRARY")
    target_link_options(${target} PRIVATE -fno-fast-math)
  endif()
endfunction()
