# The layering check on small source trees, each with one known fault or none. Run with
# -DCHECK=<CheckLayering.cmake> -DWORK=<scratch folder>.
set(Failures "")

# CheckCase(<name> DEPENDENCIES <text> LISTED <text> EXPECT <regex>|PASS
#           FILES <path>=<content>...): writes the tree, runs the check on it and compares.
function(CheckCase Name)
  cmake_parse_arguments(PARSE_ARGV 1 Arg "" "DEPENDENCIES;LISTED;EXPECT" "FILES")
  set(Src ${WORK}/${Name}/src)
  file(REMOVE_RECURSE ${WORK}/${Name})
  foreach(File IN LISTS Arg_FILES)
    string(REGEX MATCH "^([^=]+)=(.*)$" Ignored "${File}")
    file(WRITE ${Src}/${CMAKE_MATCH_1} "${CMAKE_MATCH_2}\n")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${Src} "-DDEPENDENCIES=${Arg_DEPENDENCIES}"
                          "-DLISTED=${Arg_LISTED}" -P ${CHECK}
                  RESULT_VARIABLE Status OUTPUT_VARIABLE Out ERROR_VARIABLE Out)
  string(REGEX REPLACE "[ \n]+" " " Out "${Out}") # message() wraps long lines
  if(Arg_EXPECT STREQUAL "PASS")
    if(NOT Status EQUAL 0)
      string(APPEND Failures "${Name}: expected to pass, got:\n${Out}\n")
    endif()
  elseif(Status EQUAL 0)
    string(APPEND Failures "${Name}: expected a failure naming ${Arg_EXPECT}, but it passed\n")
  elseif(NOT Out MATCHES "${Arg_EXPECT}")
    string(APPEND Failures "${Name}: expected a failure naming ${Arg_EXPECT}, got:\n${Out}\n")
  endif()
  set(Failures "${Failures}" PARENT_SCOPE)
endfunction()

# Two layers, low and top; top may use low. Both platforms' files of a stem are listed.
set(Dependencies "low:|top:low")
set(Listed "low:Low.cpp,Port_posix.cpp,Port_win32.cpp|top:Top.cpp,main.cpp")
set(Tree
    "low/Low.h=#pragma once" "low/Low.cpp=#include \"low/Low.h\""
    "low/Port_posix.cpp=#include <unistd.h>" "low/Port_win32.cpp=#include <windows.h>"
    "top/Top.cpp=#include \"low/Low.h\"" "top/main.cpp=int main() {}")

CheckCase(sound DEPENDENCIES ${Dependencies} LISTED ${Listed} EXPECT PASS FILES ${Tree})
CheckCase(unlisted_source DEPENDENCIES ${Dependencies} LISTED ${Listed}
          EXPECT "low/Stray.cpp: not listed in tesspack_add_layer\\(low\\)"
          FILES ${Tree} "low/Stray.cpp=int Stray;")
CheckCase(unlisted_platform_file DEPENDENCIES ${Dependencies}
          LISTED "low:Low.cpp,Port_posix.cpp|top:Top.cpp,main.cpp"
          EXPECT "low/Port_win32.cpp: not listed" FILES ${Tree})
CheckCase(unlisted_resource DEPENDENCIES ${Dependencies} LISTED ${Listed}
          EXPECT "top/icons.qrc: not listed" FILES ${Tree} "top/icons.qrc=<RCC/>")
CheckCase(layer_not_named DEPENDENCIES ${Dependencies} LISTED ${Listed}
          EXPECT "low/Low.cpp: #include \"top/Top.h\" \\(low may use: low\\)"
          FILES ${Tree} "low/Low.cpp=#include \"top/Top.h\"")
CheckCase(include_without_layer DEPENDENCIES ${Dependencies} LISTED ${Listed}
          EXPECT "top/Top.cpp: #include \"Low.h\" does not name its layer"
          FILES ${Tree} "top/Top.cpp=#include \"Low.h\"")
CheckCase(qt_outside_the_window DEPENDENCIES ${Dependencies} LISTED ${Listed}
          EXPECT "top/Top.cpp: #include <QString> \\(only the window uses Qt\\)"
          FILES ${Tree} "top/Top.cpp=#include <QString>")

if(Failures)
  message(FATAL_ERROR "${Failures}")
endif()
