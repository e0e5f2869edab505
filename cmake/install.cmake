# The installed tree, as a render node and a pipeline use it:
#   shaders/  the module and its declaration, for the renderer's search paths
#   bin/      lensbend, which finds ../shaders wherever the tree is moved
#   include/qulensbend/, lib/, lib/cmake/quLensBend/  the lens library
#   share/doc/quLensBend/  README and licence
# and the packages cpack makes of it.
include(CMakePackageConfigHelpers)

install(TARGETS quLensBend LIBRARY DESTINATION shaders RUNTIME DESTINATION shaders)
install(FILES ${CMAKE_BINARY_DIR}/quLensBend.mi DESTINATION shaders)
if(TARGET lensbend)
  install(TARGETS lensbend RUNTIME DESTINATION bin)
endif()
# lensbend warp runs it from beside lensbend.
if(TARGET lensbend-warp)
  install(TARGETS lensbend-warp RUNTIME DESTINATION bin)
endif()
install(FILES README.md LICENSE DESTINATION share/doc/quLensBend)

# The lens library for pipeline tools: find_package(quLensBend CONFIG) gives
# quLensBend::lens (and the model it stands on).
if(TARGET qlb_lens)
  set_target_properties(qlb_model PROPERTIES EXPORT_NAME model)
  set_target_properties(qlb_lens PROPERTIES EXPORT_NAME lens)
  # The base below the lens library (its thread driver, the camera ray).
  set_target_properties(qlb_base PROPERTIES EXPORT_NAME base)
  # Users include <qulensbend/lens/lens_model.h>; the headers include one
  # another from the project's root ("lens/fold.h"), hence the second folder.
  install(TARGETS qlb_model qlb_base qlb_lens EXPORT quLensBendTargets
    ARCHIVE DESTINATION lib
    INCLUDES DESTINATION include include/qulensbend)
  # The public headers, and what they include: the lens's internals (the
  # thread driver, the vector lanes, the memory probe, the map's inline
  # kernels) and the tools' own lens inputs stay in the source tree.
  install(FILES lens/description.h lens/fold.h lens/lens_model.h lens/report.h lens/st_map.h
    DESTINATION include/qulensbend/lens)
  install(FILES model/bend_coefficients.h model/bend_direction.h model/vec3.h
    DESTINATION include/qulensbend/model)
  install(FILES base/camera_ray.h DESTINATION include/qulensbend/base)
  install(EXPORT quLensBendTargets NAMESPACE quLensBend:: DESTINATION lib/cmake/quLensBend)
  configure_package_config_file(cmake/quLensBendConfig.cmake.in
    ${CMAKE_BINARY_DIR}/quLensBendConfig.cmake INSTALL_DESTINATION lib/cmake/quLensBend)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/quLensBendConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/quLensBendConfig.cmake
    ${CMAKE_BINARY_DIR}/quLensBendConfigVersion.cmake DESTINATION lib/cmake/quLensBend)
endif()

set(CPACK_PACKAGE_NAME quLensBend)
set(CPACK_PACKAGE_VENDOR "the quLensBend authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lens-distortion shader, lens maps and tools")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME quLensBend-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME quLensBend-${PROJECT_VERSION}-Linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
include(CPack)
