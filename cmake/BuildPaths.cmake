# Release builds keep the paths of the source and build trees out of the
# binary (__FILE__, debug information): the same sources then give the same
# file wherever they are built. Other builds keep full paths for debuggers.
if(NOT MSVC)
  # GCC tries the map given last first: the build tree may lie inside the source tree.
  set(_release "$<CONFIG:Release,MinSizeRel>")
  add_compile_options("$<${_release}:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>"
                      "$<${_release}:-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>")
endif()
