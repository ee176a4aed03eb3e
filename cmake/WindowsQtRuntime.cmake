# What a program built with the MinGW Qt needs beside it at run time, copied
# into the programs' folder (<build>/bin) by one target per set, so that the
# window and its tests run from the build tree under wine as they do from the
# zip: Qt's DLLs, the platform plugins (windows, offscreen), the style and
# the image-format plugins, and the shared MinGW runtime that Qt's DLLs use.
#   tesspack_qt_runtime(Target)                 Target needs the window's set
#   tesspack_qt_runtime(Target MODULES Qt6::Test)   ... and these modules' DLLs
# One copying target per set (never one per program): parallel links would
# otherwise copy the same DLL at once.
function(tesspack_qt_runtime Target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 Arg "" "" "MODULES")
  set(Bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  if(NOT TARGET tesspack_qt_runtime)
    set(Dlls $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>)
    foreach(Runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${Runtime}
                      OUTPUT_VARIABLE File OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT IS_ABSOLUTE "${File}" OR NOT EXISTS "${File}")
        message(FATAL_ERROR "The MinGW runtime ${Runtime} was not found (${File})")
      endif()
      list(APPEND Dlls ${File})
    endforeach()
    add_custom_target(tesspack_qt_runtime
      COMMAND ${CMAKE_COMMAND} -E make_directory ${Bin}/platforms ${Bin}/styles ${Bin}/imageformats
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${Dlls} ${Bin}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>
              $<TARGET_FILE:Qt6::QOffscreenIntegrationPlugin> ${Bin}/platforms
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> ${Bin}/styles
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt6::QICOPlugin>
              $<TARGET_FILE:Qt6::QGifPlugin> ${Bin}/imageformats
      VERBATIM)
  endif()
  add_dependencies(${Target} tesspack_qt_runtime)
  if(Arg_MODULES)
    string(MAKE_C_IDENTIFIER "tesspack_qt_runtime_${Arg_MODULES}" Extra)
    if(NOT TARGET ${Extra})
      set(Dlls)
      foreach(Module ${Arg_MODULES})
        list(APPEND Dlls $<TARGET_FILE:${Module}>)
      endforeach()
      add_custom_target(${Extra} COMMAND ${CMAKE_COMMAND} -E copy_if_different ${Dlls} ${Bin} VERBATIM)
    endif()
    add_dependencies(${Target} ${Extra})
  endif()
endfunction()
