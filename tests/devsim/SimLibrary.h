// The simulator seen from outside: loaded as a dynamic library (SimLoader.h), entry points
// looked up by name, and records handled as raw bytes at their documented offsets, so that
// these tests check the binary interface itself rather than trusting a shared declaration.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// A probe record as current releases take it (312 bytes, "speed" last); old releases list
// only the first 308 bytes of each.
struct TProbeRecord {
  alignas(4) unsigned char Bytes[312];

  std::string Text(size_t Offset, size_t Size) const {
    const char* P = reinterpret_cast<const char*>(Bytes + Offset);
    return std::string(P, strnlen(P, Size));
  }
  int32_t Int(size_t Offset) const {
    int32_t V;
    std::memcpy(&V, Bytes + Offset, 4);
    return V;
  }
  void SetByte(size_t Offset, uint8_t Value) { Bytes[Offset] = Value; }
  void SetInt(size_t Offset, int32_t Value) { std::memcpy(Bytes + Offset, &Value, 4); }
};

struct TCallBacks {
  void (*InitProgressBar)();
  void (*LogMessage)(int, const wchar_t*);
  void (*LoadBar)(int, int);
};

// Offsets inside the probe record.
enum : size_t {
  ProbeIndex = 4,
  ProbeSerial = 8,
  ProbeFirmware = 41,
  ProbeVoltage = 61,
  ProbeConnectionMode = 76,
  ProbeResetMode = 80,
  ProbeFrequency = 192,
  ProbeBoard = 204,
  ProbeSpeed = 308,
};

class TDevsimFixture;

class TSimLibrary {
public:
  explicit TSimLibrary(const std::string& Path);
  ~TSimLibrary();
  TSimLibrary(const TSimLibrary&) = delete;
  TSimLibrary& operator=(const TSimLibrary&) = delete;

  void (*setDisplayCallbacks)(TCallBacks) = nullptr;
  // The list is raw bytes: its records are spaced by the release's record size.
  int (*getStLinkList)(unsigned char**, int) = nullptr;
  void (*setLoadersPath)(const char*) = nullptr;
  int (*connectStLink)(TProbeRecord) = nullptr;
  void (*disconnect)() = nullptr;
  int (*readMemory)(unsigned, unsigned char**, unsigned) = nullptr;
  int (*writeMemory)(unsigned, char*, unsigned) = nullptr;
  void (*deleteInterfaceList)() = nullptr;
  void (*setExternalLoaderPath)(const char*, unsigned char**) = nullptr;
  void (*deleteLoaders)() = nullptr;
  void (*removeExternalLoader)(const char*) = nullptr;
  int* (*getCancelPointer)() = nullptr;
  int (*saveMemoryToFile)(unsigned, unsigned, const wchar_t*) = nullptr;
  int (*downloadFile)(const wchar_t*, unsigned, unsigned, unsigned, const wchar_t*) = nullptr;
  int (*sectorErase)(unsigned*, unsigned, const char*) = nullptr;
  int (*reset)(int) = nullptr;
  void (*freeLibraryMemory)(void*) = nullptr;

  // Sets the loaders path <Folder>/bin, lists the probes and connects to the first.
  void Open(const std::string& Folder);
  // Sets the loaders path <Sim.Folder()>/bin (current releases list nothing before it),
  // lists the probes and copies each record, spaced by Sim's release's record size (the
  // last four bytes stay 0 under the old release). Returns the count the library gave.
  int List(const TDevsimFixture& Sim, std::vector<TProbeRecord>& Probes);
  // Chooses a loader by name (".stldr" appended to a name without one, as the tool does);
  // false when the library returned no record.
  bool Choose(const char* Name);
  // readMemory that throws on a nonzero status.
  std::vector<uint8_t> Read(uint32_t Address, uint32_t Size);
  // downloadFile of Data through a file in Folder.
  int Download(const std::string& Folder, uint32_t Address, const std::vector<uint8_t>& Data,
               unsigned SkipErase = 0, unsigned Verify = 0);
  int Write(uint32_t Address, std::vector<uint8_t> Data);

private:
  void* FHandle = nullptr;
};

std::vector<uint8_t> Bytes(size_t Size, uint8_t Value);
uint32_t Word(const std::vector<uint8_t>& Data, size_t Offset);
