# What the window keeps out of its own process. No source of DIR (src/app)
# has a line matching SOURCES, its CMakeLists.txt has none matching LINKS,
# and PROGRAM (when given with NM) holds no symbol matching SYMBOLS. WHAT
# names what it would be doing otherwise.
#   cmake -DDIR=<src/app> -DWHAT=<text> -DSOURCES=<regex> -DLINKS=<regex>
#         [-DPROGRAM=<tesspack> -DNM=<nm> -DSYMBOLS=<regex>] -P CheckWindowKeepsOut.cmake
file(GLOB Sources ${DIR}/*.cpp ${DIR}/*.h)
set(Failures "")
foreach(Source IN LISTS Sources)
  file(STRINGS ${Source} Lines REGEX "${SOURCES}")
  if(Lines)
    string(APPEND Failures "${Source}: ${Lines}\n")
  endif()
endforeach()
file(STRINGS ${DIR}/CMakeLists.txt Links REGEX "${LINKS}")
if(Links)
  string(APPEND Failures "${DIR}/CMakeLists.txt links it: ${Links}\n")
endif()
if(SYMBOLS AND NM AND EXISTS "${PROGRAM}")
  execute_process(COMMAND ${NM} -C "${PROGRAM}" OUTPUT_VARIABLE Symbols RESULT_VARIABLE Result
                  ERROR_QUIET)
  if(NOT Result EQUAL 0)
    string(APPEND Failures "${NM} cannot read ${PROGRAM}\n")
  endif()
  string(REGEX MATCH "${SYMBOLS}" Found "${Symbols}")
  if(Found)
    string(APPEND Failures "${PROGRAM} holds ${Found}\n")
  endif()
endif()
if(Failures)
  message(FATAL_ERROR "the window ${WHAT}:\n${Failures}")
endif()
list(LENGTH Sources Count)
message(STATUS "${Count} window sources checked")
