/*
 * Runs the device's memory transfers. Each public call validates its arguments, connection and
 * address range before building a TTransfer. The TTransfer announces the operation through the
 * display callbacks, accumulates simulated microseconds (sleeping them under the realistic
 * profile), counts units for progress and cancellation, and stores the rounded total in
 * FLastCallUs when destroyed. ReadRange, ProgramRange and EraseRange walk one memory in 4 KiB
 * units or whole sectors through one shared TTransfer, and DownloadFile chains erase, program and
 * verify in that order.
 */
#include "SimDevice.h"
#include "SimText.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cwchar>
#include <fstream>
#include <iterator>

namespace {

constexpr uint32_t Unit = 4096; // transfers work, time and check the cancel flag per 4 KiB
constexpr uint64_t ProgressStep = 64 * 1024;
constexpr int LogInfo = 1;
constexpr int LogError = 2;

double BytesUs(uint64_t Bytes, double BytesPerSecond) {
  return BytesPerSecond > 0 ? static_cast<double>(Bytes) * 1e6 / BytesPerSecond : 0.0;
}

} // namespace

// One transfer call: display callbacks, simulated time (slept when the profile asks for
// it) and the cancel rule. The flag is honoured between units only, so a call that moves
// at most one unit always completes: the tool raises the flag at the end of every transfer
// operation and still reads its few diagnostic bytes afterwards.
class TSimDevice::TTransfer {
public:
  // The line is cut at 160 wide characters. The per-call latency is spent once, before any data
  // moves.
  TTransfer(TSimDevice& Device, const wchar_t* What, uint32_t Address, uint64_t Total)
      : FDevice(Device), FTotal(Total), FStart(std::chrono::steady_clock::now()) {
    const TDisplayCallBacks& C = FDevice.FCallBacks;
    if (C.initProgressBar)
      C.initProgressBar();
    if (C.logMessage) {
      wchar_t Line[160];
      std::swprintf(Line, 160, L"%ls at 0x%08X, %llu bytes", What, Address,
                    static_cast<unsigned long long>(Total));
      C.logMessage(LogInfo, Line);
    }
    Spend(FDevice.FSettings.Link.CallLatencyUs);
  }

  // Runs on every path after construction, including cancelled and failed transfers. Calls that
  // return before a transfer exists keep the 0 set on entry.
  ~TTransfer() { FDevice.FLastCallUs = static_cast<uint64_t>(FSimUs + 0.5); }

  // The deadline is measured from construction on the running total, so time already spent in
  // callbacks or file access counts toward it. Example: 3000 µs latency plus 4096 bytes at 600000
  // B/s (about 6827 µs) sets it about 9.8 ms after the start. Sleeping in slices of at most 2 ms
  // lets a cancel end the wait early.
  void Spend(double Us) {
    FSimUs += Us;
    if (!FDevice.FSettings.Link.Sleep)
      return;
    auto Deadline = FStart + std::chrono::microseconds(static_cast<int64_t>(FSimUs));
    for (;;) {
      auto Now = std::chrono::steady_clock::now();
      if (Now >= Deadline || FDevice.IsCancelled())
        return;
      auto Left = std::chrono::duration_cast<std::chrono::microseconds>(Deadline - Now).count();
      SimSleepMicroseconds(static_cast<uint32_t>(std::min<int64_t>(Left, 2000)));
    }
  }

  // Called before each unit: true when the transfer must stop now.
  bool StopRequested() const { return FUnits > 0 && FDevice.IsCancelled(); }

  // Progress is reported every 64 KiB and on reaching the total. Erase units add no bytes, so
  // during EraseRange only the size-based step can fire, and with no bytes added it does not.
  void UnitDone(uint64_t Bytes) {
    ++FUnits;
    FDone += Bytes;
    if (FDone - FReported >= ProgressStep || FDone >= FTotal)
      ReportProgress();
  }

  // Only failures are logged, and Status is passed through unchanged so that callers can return it
  // directly.
  int Finish(int Status) {
    const TDisplayCallBacks& C = FDevice.FCallBacks;
    if (Status != SimOk && C.logMessage) {
      wchar_t Line[80];
      std::swprintf(Line, 80, L"Error %d", Status);
      C.logMessage(LogError, Line);
    }
    return Status;
  }

private:
  // Both numbers are divided by 1024 until the total fits an int, which keeps their ratio: a 6 GiB
  // total is reported as 6 MiB.
  void ReportProgress() {
    FReported = FDone;
    if (!FDevice.FCallBacks.loadBar)
      return;
    uint64_t Done = FDone, Total = FTotal;
    while (Total > INT_MAX) {
      Done /= 1024;
      Total /= 1024;
    }
    FDevice.FCallBacks.loadBar(static_cast<int>(Done), static_cast<int>(Total));
  }

  TSimDevice& FDevice;
  uint64_t FTotal;
  uint64_t FDone = 0;
  uint64_t FReported = 0;
  uint64_t FUnits = 0;
  double FSimUs = 0;
  std::chrono::steady_clock::time_point FStart;
};

// Address is a device address; subtracting Memory.Base() gives the offset inside that memory.
int TSimDevice::ReadRange(TSimMemory& Memory, uint32_t Address, uint8_t* Data, uint32_t Size,
                          TTransfer& Transfer) {
  const TSimLink& Link = FSettings.Link;
  for (uint32_t Done = 0; Done < Size;) {
    if (Transfer.StopRequested())
      return SimCancelled;
    uint32_t N = std::min(Unit, Size - Done);
    if (!Memory.Read(Address - Memory.Base() + Done, Data + Done, N))
      return SimFileError;
    Transfer.Spend(BytesUs(N, Link.ReadBytesPerSecond));
    Done += N;
    Transfer.UnitDone(N);
  }
  return SimOk;
}

int TSimDevice::ProgramRange(TSimMemory& Memory, uint32_t Address, const uint8_t* Data,
                             uint32_t Size, TTransfer& Transfer) {
  const TSimLink& Link = FSettings.Link;
  bool Flash = Memory.Kind() == TSimMemoryKind::Flash;
  for (uint32_t Done = 0; Done < Size;) {
    if (Transfer.StopRequested())
      return SimCancelled;
    // A final partial unit pays a proportional share of the flash programming time: 1024 bytes
    // with ProgramUsPer4K 400 add 100 µs.
    uint32_t N = std::min(Unit, Size - Done);
    if (!Memory.Program(Address - Memory.Base() + Done, Data + Done, N))
      return SimFileError;
    Transfer.Spend(BytesUs(N, Link.WriteBytesPerSecond) +
                   (Flash ? Link.ProgramUsPer4K * N / Unit : 0.0));
    Done += N;
    Transfer.UnitDone(N);
  }
  return SimOk;
}

// Erases every sector that the range touches, whole.
int TSimDevice::EraseRange(TSimMemory& Memory, uint32_t Address, uint32_t Size,
                           TTransfer& Transfer) {
  if (Memory.Kind() != TSimMemoryKind::Flash || Size == 0)
    return SimOk;
  // Every sector the range touches is erased whole. Example: with 0x2000-byte sectors, offset
  // 0x1F00 and size 0x200 give First 0 and Last 0x20FF / 0x2000 = 1, so both sectors are erased.
  // Erase time scales with the sector size.
  uint32_t First = (Address - Memory.Base()) / Memory.SectorSize();
  uint32_t Last = (Address - Memory.Base() + Size - 1) / Memory.SectorSize();
  for (uint32_t S = First; S <= Last; ++S) {
    if (Transfer.StopRequested())
      return SimCancelled;
    if (!Memory.EraseSector(S))
      return SimFileError;
    Transfer.Spend(FSettings.Link.EraseUsPer4K * Memory.SectorSize() / Unit);
    Transfer.UnitDone(0);
  }
  return SimOk;
}

int TSimDevice::ReadMemory(uint32_t Address, uint8_t** Data, uint32_t Size) {
  FLastCallUs = 0;
  if (Data == nullptr)
    return SimBadArgument;
  if (!FConnected)
    return SimNoConnection;
  // Current releases lend every buffer until freeLibraryMemory; old ones reuse one.
  auto Hand = [&](std::vector<uint8_t>& Buffer) {
    if (!IsCurrent()) {
      FReadBuffer.swap(Buffer);
      *Data = FReadBuffer.data();
      return;
    }
    Buffer.resize(std::max<size_t>(Buffer.size(), 1)); // a distinct buffer even for 0 bytes
    const uint8_t* Key = Buffer.data();
    *Data = FLent.emplace(Key, std::move(Buffer)).first->second.data();
  };
  if (Size == 0) {
    if (IsCurrent()) {
      std::vector<uint8_t> None;
      Hand(None);
    } else {
      *Data = &FEmpty;
    }
    return SimOk;
  }
  TSimMemory* M = nullptr;
  if (int Status = Reach(Address, Size, M); Status != SimOk)
    return Status;
  std::vector<uint8_t> Buffer(Size);
  TTransfer T(*this, L"Reading memory", Address, Size);
  int Status = ReadRange(*M, Address, Buffer.data(), Size, T);
  if (Status == SimOk)
    Hand(Buffer);
  return T.Finish(Status);
}

// True only for a pointer that is currently lent; freeing the same pointer again returns false.
bool TSimDevice::FreeLibraryMemory(const void* Buffer) {
  return FLent.erase(static_cast<const uint8_t*>(Buffer)) == 1;
}

int TSimDevice::WriteMemory(uint32_t Address, const uint8_t* Data, uint32_t Size) {
  FLastCallUs = 0;
  if (Data == nullptr && Size > 0)
    return SimBadArgument;
  if (!FConnected)
    return SimNoConnection;
  if (Size == 0)
    return SimOk;
  TSimMemory* M = nullptr;
  if (int Status = Reach(Address, Size, M); Status != SimOk)
    return Status;
  TTransfer T(*this, L"Writing memory", Address, Size);
  return T.Finish(ProgramRange(*M, Address, Data, Size, T));
}

// Size 0 writes an empty file without reaching memory. The transfer ends before the file is
// written, so writing the file adds no simulated time.
int TSimDevice::SaveMemoryToFile(uint32_t Address, uint32_t Size, const std::string& FileName) {
  FLastCallUs = 0;
  if (FileName.empty())
    return SimBadArgument;
  if (!FConnected)
    return SimNoConnection;
  std::vector<uint8_t> Buffer;
  if (Size > 0) {
    TSimMemory* M = nullptr;
    if (int Status = Reach(Address, Size, M); Status != SimOk)
      return Status;
    Buffer.resize(Size);
    TTransfer T(*this, L"Saving memory", Address, Size);
    int Status = ReadRange(*M, Address, Buffer.data(), Size, T);
    if (Status != SimOk)
      return T.Finish(Status); // the file is left as it was
  }
  std::ofstream Out(SimPath(FileName), std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Buffer.data()), static_cast<std::streamsize>(Size));
  Out.close();
  return Out ? SimOk : SimFileError;
}

// FileSize is set as soon as the file has been read, even when a later step fails. With Verify the
// progress total counts the bytes twice, for programming and read-back, while erasing adds
// nothing. SkipErase programs over whatever the memory already holds.
int TSimDevice::DownloadFile(const std::string& FileName, uint32_t Address, bool SkipErase,
                             bool Verify, uint32_t& FileSize) {
  FLastCallUs = 0;
  FileSize = 0;
  if (FileName.empty())
    return SimBadArgument;
  if (!FConnected)
    return SimNoConnection;
  std::ifstream In(SimPath(FileName), std::ios::binary);
  if (!In)
    return SimFileError;
  std::vector<uint8_t> Data((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  if (In.bad())
    return SimFileError;
  if (Data.size() > 0xFFFFFFFFu)
    return SimBadAddress;
  FileSize = static_cast<uint32_t>(Data.size());
  if (FileSize == 0)
    return SimOk;
  TSimMemory* M = nullptr;
  if (int Status = Reach(Address, FileSize, M); Status != SimOk)
    return Status;
  TTransfer T(*this, L"Downloading file", Address,
              static_cast<uint64_t>(FileSize) * (Verify ? 2 : 1));
  int Status = SkipErase ? SimOk : EraseRange(*M, Address, FileSize, T);
  if (Status == SimOk)
    Status = ProgramRange(*M, Address, Data.data(), FileSize, T);
  if (Status == SimOk && Verify) {
    std::vector<uint8_t> Back(FileSize);
    Status = ReadRange(*M, Address, Back.data(), FileSize, T);
    if (Status == SimOk && Back != Data)
      Status = SimVerifyError;
  }
  return T.Finish(Status);
}

// The checks run in a fixed order: connection, pointer, flash name, then every sector number, all
// before anything is erased. Unlike EraseRange, each sector here counts its size toward progress,
// so the bar advances.
int TSimDevice::SectorErase(const uint32_t* Sectors, uint32_t Count, const char* FlashName) {
  FLastCallUs = 0;
  if (!FConnected)
    return SimNoConnection;
  if (Sectors == nullptr && Count > 0)
    return SimBadArgument;
  TSimMemory* M = FindFlash(FlashName);
  if (M == nullptr)
    return SimBadArgument;
  for (uint32_t I = 0; I < Count; ++I)
    if (Sectors[I] >= M->SectorCount())
      return SimBadArgument; // nothing is erased when any number is wrong
  if (Count == 0)
    return SimOk;
  if (!Attach(*M))
    return SimFileError;
  TTransfer T(*this, L"Erasing sectors", M->Base(), static_cast<uint64_t>(Count) * M->SectorSize());
  for (uint32_t I = 0; I < Count; ++I) {
    if (T.StopRequested())
      return T.Finish(SimCancelled);
    if (!M->EraseSector(Sectors[I]))
      return T.Finish(SimFileError);
    T.Spend(FSettings.Link.EraseUsPer4K * M->SectorSize() / Unit);
    T.UnitDone(M->SectorSize());
  }
  return T.Finish(SimOk);
}
