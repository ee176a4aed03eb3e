/* A library that loads but lacks the compression function the binding
   needs. */
int LZ4_versionNumber(void) {
  return 10904;
}
