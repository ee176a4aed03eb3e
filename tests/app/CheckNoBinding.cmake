# The window never brings the programmer library into its own process: no
# source of src/app includes the binding, the session, the worker or the
# device operations, nor loads a library itself. Run with -DDIR=<src/app>.
file(GLOB Sources ${DIR}/*.cpp ${DIR}/*.h)
set(Failures "")
foreach(Source IN LISTS Sources)
  file(STRINGS ${Source} Lines REGEX
       "#include \"(programmer/(CubeProgrammerAPI|CubeProg|ThreadCubeProg)|device/[A-Za-z]+)\\.h\"|dlopen|LoadLibrary")
  if(Lines)
    string(APPEND Failures "${Source}: ${Lines}\n")
  endif()
endforeach()
file(STRINGS ${DIR}/CMakeLists.txt Links REGEX "tesspack_device|LAYERS.* device")
if(Links)
  string(APPEND Failures "${DIR}/CMakeLists.txt links the device layer: ${Links}\n")
endif()
if(Failures)
  message(FATAL_ERROR "the window reaches the programmer library:\n${Failures}")
endif()
list(LENGTH Sources Count)
message(STATUS "${Count} window sources checked")
