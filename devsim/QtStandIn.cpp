// A stand-in for the Qt core library that current releases of the vendor library ship in
// their own folder and need at a newer version than a Debian system has. Its one symbol is
// bound to the version "Qt_6.6" (QtStandIn.map): the simulator needs it, so a process that
// already holds the system's Qt (6.4) cannot load the simulator, as with the real library,
// while a process without Qt finds this file through the simulator's RUNPATH.
#define QT_STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))

QT_STAND_IN_EXPORT const char* devsimQtStandInVersion() {
  return "6.6 (devsim stand-in)";
}
