// One connection to the device through the first ST-LINK probe the
// programmer library lists, for the length of one device operation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TCubeProgrammerAPI;

class TCubeProg {
public:
  // Path: the programmer tool's installation folder. ResetMode: 0 Hardware,
  // 1 Software, 2 Core; any other value leaves the probe's modes alone.
  TCubeProg(const std::string& Path, uint8_t ResetMode);
  virtual ~TCubeProg();

  void Open();
  void Close();
  void SetExternalLoader(const std::string& Name);
  void ReadMemory(uint32_t Addr, uint32_t Size, uint8_t* Data);
  void WriteMemory(uint32_t Addr, uint32_t Size, const uint8_t* Data);
  void ReadMemory(const std::string& FileName, uint32_t Addr, uint32_t Size);
  void WriteMemory(const std::string& FileName, uint32_t Addr, bool SkipErase, bool Verify);
  void EraseSectors(uint32_t Sector, uint32_t Count);
  void Cancel();
  void Reset();

  std::string SerialNumber();
  std::string FirmwareVersion();
  std::string TargetVoltage();
  int32_t Frequency();
  bool IsConnected() const;
  // (private members are the programmer layer's business)
};
