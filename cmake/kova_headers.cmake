# Each library is included as "<prefix>/name.hpp" through an include root of its own in the build
# tree, which holds nothing but a link named <prefix> to the library's folder (or header). A
# library therefore sees its own headers and those of the libraries it links, never the headers of
# a layer above it. `prefix` may have several parts ("shell/gtk").
function(kova_export_headers target prefix source)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${prefix} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${source} ${root}/${prefix} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
