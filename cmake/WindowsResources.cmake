# The Windows resources of a program: its icon, its version information (the
# project's version) and its manifest, compiled by the cross toolchain's
# windres from packaging/windows/program.rc.in.
#   tesspack_windows_resources(Target DESCRIPTION "..." [GUI])
# GUI adds per-monitor DPI awareness to the manifest (a console program draws
# nothing of its own).
function(tesspack_windows_resources Target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 Arg "GUI" "DESCRIPTION" "")
  set(Dir ${PROJECT_SOURCE_DIR}/packaging/windows)
  get_target_property(OutputName ${Target} OUTPUT_NAME)
  if(NOT OutputName)
    set(OutputName ${Target})
  endif()
  set(RC_FILE_NAME "${OutputName}.exe")
  set(RC_DESCRIPTION "${Arg_DESCRIPTION}")
  set(RC_ICON "${Dir}/tesspack.ico")
  set(RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(RC_VERSION "${PROJECT_VERSION}")
  if(Arg_GUI)
    set(RC_DPI_AWARENESS
        "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>\n      <dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2</dpiAwareness>")
  else()
    set(RC_DPI_AWARENESS "")
  endif()
  set(Out ${CMAKE_CURRENT_BINARY_DIR}/${Target}-resources)
  configure_file(${Dir}/program.manifest.in ${Out}/${Target}.manifest @ONLY)
  set(RC_MANIFEST "${Out}/${Target}.manifest")
  configure_file(${Dir}/program.rc.in ${Out}/${Target}.rc @ONLY)
  target_sources(${Target} PRIVATE ${Out}/${Target}.rc)
  # windres reads the icon and the manifest: a change to either rebuilds.
  set_source_files_properties(${Out}/${Target}.rc PROPERTIES OBJECT_DEPENDS
    "${Dir}/tesspack.ico;${Out}/${Target}.manifest")
endfunction()
