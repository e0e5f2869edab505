# calibrate: the lens from photos of a lens grid. Included by fit/'s list, so
# only where Ceres is found.
#
# The corners table's reader on its own (the fuzz stage drives it), the solve
# on Ceres and the lens library, and the corner finding in images on
# OpenImageIO and OpenCV (the Python module takes corners, not images).
add_library(qlb_corners STATIC corners.cpp)
target_include_directories(qlb_corners PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qlb_corners PUBLIC qlb_base)

add_library(qlb_calibrate STATIC calibrate.cpp calibration_json.cpp)
target_link_libraries(qlb_calibrate PUBLIC qlb_fit qlb_corners qlb_lens_given)
set_target_properties(qlb_corners qlb_calibrate PROPERTIES POSITION_INDEPENDENT_CODE ON)

find_package(OpenImageIO CONFIG QUIET)
find_package(OpenCV QUIET COMPONENTS core imgproc calib3d)
if(OpenImageIO_FOUND AND OpenCV_FOUND)
  add_library(qlb_grid_images STATIC grid_images.cpp)
  target_link_libraries(qlb_grid_images PUBLIC qlb_corners
    PRIVATE OpenImageIO::OpenImageIO ${OpenCV_LIBS})
  target_include_directories(qlb_grid_images PRIVATE ${OpenCV_INCLUDE_DIRS})
endif()

# The same as a module that lensbend loads only when calibrate reads images
# (grid_reader_module.cpp says why), beside lensbend in the build tree and in
# lib/quLensBend when installed.
if(TARGET qlb_grid_images)
  add_library(qlb_grid_reader MODULE grid_reader_module.cpp)
  set_target_properties(qlb_grid_images PROPERTIES POSITION_INDEPENDENT_CODE ON)
  set_target_properties(qlb_grid_reader PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(qlb_grid_reader PRIVATE qlb_grid_images)
  # Only its C entry point is seen: the static libraries inside stay its own.
  target_link_options(qlb_grid_reader PRIVATE -Wl,--exclude-libs,ALL)
  install(TARGETS qlb_grid_reader LIBRARY DESTINATION lib/quLensBend)
endif()
