/* A stand-in for the compression function that records its arguments and
   returns what the test asks for. The test keeps the library loaded itself,
   so the record survives the binding's unload. */
#include "FakeLz4Record.h"

static TFakeLz4Record Record;

TFakeLz4Record* FakeLz4Record(void) {
  return &Record;
}

int LZ4_compressHC2_limitedOutput(const char* Source, char* Dest, int SourceSize, int DestCapacity,
                                  int Level) {
  ++Record.Calls;
  Record.Source = Source;
  Record.Dest = Dest;
  Record.SourceSize = SourceSize;
  Record.DestCapacity = DestCapacity;
  Record.Level = Level;
  return Record.Result;
}
