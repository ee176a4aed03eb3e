/* What the recording stand-in for the LZ4 library keeps of its last call.
   The stand-in (C) exports it as "FakeLz4Record"; the tests read it through
   a handle of their own. One layout for both sides. */
#pragma once

typedef struct {
  int Calls;
  const char* Source;
  char* Dest;
  int SourceSize;
  int DestCapacity;
  int Level;
  int Result;
} TFakeLz4Record;
