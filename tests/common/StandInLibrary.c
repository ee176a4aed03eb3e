/* A library that, like the programmer library, depends on a DLL of its own
   folder: it reports which copy of that DLL the system gave it. */
__declspec(dllimport) const char* SearchDepWho(void);

__declspec(dllexport) const char* StandInDependency(void) {
  return SearchDepWho();
}
