# One static library per layer of src/: tesspack_<layer>, from the sources listed by name
# (a new file is a decision, not an accident of a glob). Every layer includes from the one
# src root, so an include names the layer it reaches into: "common/Stream.h".
#
#   tesspack_add_layer(<layer>
#     SOURCES <file.cpp>...      the portable sources
#     PLATFORM <stem>...         <stem>_posix.cpp or <stem>_win32.cpp, chosen here
#     LAYERS <layer>...          the layers it may use (ARCHITECTURE.md's table)
#     LIBRARIES <target>...)     anything else it links
#
# The layers named are recorded in TESSPACK_LAYER_DEPENDENCIES, which the layering test
# (cmake/CheckLayering.cmake) compares with the include lines of every source; the files
# listed (both platforms' files of each stem) in TESSPACK_LAYER_SOURCES, which it compares
# with the files of the layer's folder.
function(tesspack_add_layer Layer)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;PLATFORM;LAYERS;LIBRARIES")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tesspack_add_layer(${Layer}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  set(Sources ${ARG_SOURCES})
  set(Listed ${ARG_SOURCES})
  foreach(Stem IN LISTS ARG_PLATFORM)
    list(APPEND Sources ${Stem}_${TESSPACK_PLATFORM_SUFFIX}.cpp)
    list(APPEND Listed ${Stem}_posix.cpp ${Stem}_win32.cpp)
  endforeach()
  add_library(tesspack_${Layer} STATIC ${Sources})
  target_include_directories(tesspack_${Layer} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  set(Links "")
  foreach(Used IN LISTS ARG_LAYERS)
    list(APPEND Links tesspack_${Used})
  endforeach()
  target_link_libraries(tesspack_${Layer} PUBLIC ${Links} ${ARG_LIBRARIES})
  string(REPLACE ";" "," Used "${ARG_LAYERS}")
  set_property(GLOBAL APPEND PROPERTY TESSPACK_LAYER_DEPENDENCIES "${Layer}:${Used}")
  string(REPLACE ";" "," Listed "${Listed}")
  set_property(GLOBAL APPEND PROPERTY TESSPACK_LAYER_SOURCES "${Layer}:${Listed}")
endfunction()
