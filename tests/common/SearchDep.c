/* A dependency of the stand-in library, built twice under one name: one
   copy beside the test program, one beside the stand-in. Each says which it
   is. */
#define WHO_TEXT(X) #X
#define WHO(X) WHO_TEXT(X)

__declspec(dllexport) const char* SearchDepWho(void) {
  return WHO(SEARCH_DEP_WHO);
}
