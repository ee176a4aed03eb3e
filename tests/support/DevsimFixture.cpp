#include "support/DevsimFixture.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "support/SimLoader.h"

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string S) {
  for (char& C : S)
    C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

[[noreturn]] void Fail(const std::string& Message) {
  // Thrown rather than asserted, so it also works inside constructors and in helpers that return
  // values.
  throw std::runtime_error("devsim fixture: " + Message);
}

// The simulator's Qt stand-in, which it finds beside itself (Linux).
const char* const QtStandIn = "libQt6Core.so.6";

// A probe record of the current release (the helper's), as the library lists and takes it.
struct TRawProbe {
  // Copied byte for byte from the library's list and passed by value to Connect, so its size must
  // match the record the library uses.
  alignas(4) unsigned char Bytes[312];
};

// The handful of entry points the helper needs, declared here on purpose: this fixture must
// not borrow the tool's binding, which is what the tests check.
struct THelper {
  void* Handle = nullptr;
  int (*GetList)(void**, int) = nullptr;
  void (*SetLoadersPath)(const char*) = nullptr;
  int (*Connect)(TRawProbe) = nullptr;
  void (*Disconnect)() = nullptr;
  int (*Read)(unsigned, unsigned char**, unsigned) = nullptr;
  void (*SetLoader)(const char*, void**) = nullptr;
  int (*Download)(const wchar_t*, unsigned, unsigned, unsigned, const wchar_t*) = nullptr;
  void (*DeleteList)() = nullptr;
  void (*FreeMemory)(void*) = nullptr;

  template <typename T> void Resolve(T& Slot, const char* Name) {
    // A missing symbol throws, so every pointer is non-null once the constructor finishes.
    Slot = reinterpret_cast<T>(SimSymbol(Handle, Name));
    if (Slot == nullptr)
      Fail(std::string("simulator lacks ") + Name);
  }

  THelper(const std::string& Library, const std::string& LoadersPath) {
    std::string Error;
    Handle = SimLoad(Library, Error);
    if (Handle == nullptr)
      Fail("cannot load " + Library + ": " + Error);
    Resolve(GetList, "getStLinkList");
    Resolve(SetLoadersPath, "setLoadersPath");
    Resolve(Connect, "connectStLink");
    Resolve(Disconnect, "disconnect");
    Resolve(Read, "readMemory");
    Resolve(SetLoader, "setExternalLoaderPath");
    Resolve(Download, "downloadFile");
    Resolve(DeleteList, "deleteInterfaceList");
    Resolve(FreeMemory, "freeLibraryMemory");
    // The loaders path is set before probes are listed and connected.
    SetLoadersPath(LoadersPath.c_str());
    void* List = nullptr;
    if (GetList(&List, 0) < 1)
      Fail("no probe listed");
    TRawProbe Probe{};
    // Only the first listed record is used.
    std::copy_n(static_cast<unsigned char*>(List), sizeof Probe.Bytes, Probe.Bytes);
    if (Connect(Probe) != 0)
      Fail("cannot connect");
    for (const char* Loader : {"MX25U12835F_TESSERA.stldr", "MT29F2G_TESSERA.stldr"}) {
      void* Info = nullptr;
      // Info is filled in by the call but not used here.
      SetLoader(Loader, &Info);
    }
  }

  ~THelper() {
    // Teardown runs in reverse order: disconnect, free the list, then unload the library.
    Disconnect();
    DeleteList();
    SimUnload(Handle);
  }
};

// A new folder of our own in the system's temporary folder.
fs::path CreateUniqueFolder() {
  std::random_device Seed;
  // Seeded from random_device so that parallel test processes pick different names.
  std::mt19937_64 Random(Seed());
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    char Name[32];
    // Twelve hex digits from the low 48 bits of each draw.
    std::snprintf(Name, sizeof Name, "tesspack-devsim-%012llx",
                  static_cast<unsigned long long>(Random() & 0xFFFFFFFFFFFFull));
    fs::path Folder = fs::temp_directory_path() / Name;
    std::error_code Ec;
    // create_directory returns false when the name already exists, so a clash just tries another
    // name, up to 100 times.
    if (fs::create_directory(Folder, Ec))
      return Folder;
  }
  Fail("cannot create a temporary folder");
  return {};
}

} // namespace

TDevsimRelease TDevsimFixture::DefaultRelease() {
  const char* Value = std::getenv("TESSPACK_DEVSIM_RELEASE");
  // Case-insensitive; an unset or empty variable means Current.
  std::string Name = Value ? Lower(Value) : "";
  if (Name.empty() || Name == "current")
    return TDevsimRelease::Current;
  if (Name == "old")
    return TDevsimRelease::Old;
  // Fail throws, so no return is needed after it.
  Fail("TESSPACK_DEVSIM_RELEASE must be old or current, not " + Name);
}

const char* TDevsimFixture::ReleaseName(TDevsimRelease Release) {
  return Release == TDevsimRelease::Old ? "old" : "current";
}

void TDevsimFixture::SetRelease(TDevsimRelease Release) {
  FRelease = Release;
  // Kept both in FRelease and in the ini's Simulator section.
  Set("Simulator", "Release", ReleaseName(Release));
}

TDevsimFixture::TDevsimFixture(TDevsimRelease Release) {
  FFolder = CreateUniqueFolder().string();
  fs::path Source(TESSPACK_DEVSIM_DIR);
  // Both folders are created before anything is copied into them.
  fs::create_directories(LibraryFolder());
  fs::create_directories(fs::path(FFolder) / "bin" / "ExternalLoader");
  fs::copy_file(Source / SimLibraryFolderName() / SimLibraryFileName(), LibraryPath());
  // The Qt stand-in beside the library, where the simulator finds it (Linux only).
  if (fs::exists(Source / SimLibraryFolderName() / QtStandIn))
    fs::copy_file(Source / SimLibraryFolderName() / QtStandIn,
                  fs::path(LibraryFolder()) / QtStandIn);
  for (const auto& E : fs::directory_iterator(Source / "bin" / "ExternalLoader"))
    fs::copy_file(E.path(), fs::path(FFolder) / "bin" / "ExternalLoader" / E.path().filename());
  // Each Set rewrites devsim.ini, so the file exists once construction ends.
  Set("Simulator", "TraceFile", "trace.log");
  SetRelease(Release);
}

TDevsimFixture::~TDevsimFixture() {
  std::error_code Ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(FFolder, Ec);
}

std::string TDevsimFixture::LibraryFolder() const {
  return (fs::path(FFolder) / SimLibraryFolderName()).string();
}

std::string TDevsimFixture::LibraryPath() const {
  return (fs::path(LibraryFolder()) / SimLibraryFileName()).string();
}

std::string TDevsimFixture::StateFolder(int Probe) const {
  std::string State = Value("Simulator", "StateFolder");
  // The default "../state" is resolved against the library folder, and lexically_normal then
  // removes the "..": <folder>/<lib>/../state becomes <folder>/state.
  fs::path P(State.empty() ? "../state" : State);
  if (P.is_relative())
    P = fs::path(LibraryFolder()) / P;
  // Probe 0 or below gives the shared root; a positive probe gets a subfolder named by its serial.
  if (Probe > 0)
    P /= ProbeSerial(Probe);
  return P.lexically_normal().string();
}

std::string TDevsimFixture::ProbeSerial(int Index) const {
  std::string Serial = Value("Probe" + std::to_string(Index), "SerialNumber");
  if (!Serial.empty())
    return Serial;
  char Default[40];
  // The default serial ends in the two hex digits of 0x43 + Index: Index 1 gives 44.
  std::snprintf(Default, sizeof Default, "0670FF36384257%02X", 0x43 + Index);
  return Default;
}

std::string TDevsimFixture::Value(const std::string& Section, const std::string& Key) const {
  // The first case-insensitive match wins, and a key set to an empty value reads the same as a
  // missing one.
  for (const auto& [Name, Keys] : FSections)
    if (Lower(Name) == Lower(Section))
      for (const auto& [K, V] : Keys)
        if (Lower(K) == Lower(Key))
          return V;
  return "";
}

void TDevsimFixture::Set(const std::string& Section, const std::string& Key,
                         const std::string& Value) {
  auto S = std::find_if(FSections.begin(), FSections.end(),
                        [&](const auto& E) { return Lower(E.first) == Lower(Section); });
  // New sections and keys keep the spelling they were first given; existing ones are matched
  // case-insensitively and overwritten.
  if (S == FSections.end())
    S = FSections.insert(FSections.end(), {Section, {}});
  auto K = std::find_if(S->second.begin(), S->second.end(),
                        [&](const auto& E) { return Lower(E.first) == Lower(Key); });
  if (K == S->second.end())
    S->second.emplace_back(Key, Value);
  else
    K->second = Value;
  // The whole file is rewritten on each call.
  WriteIni((fs::path(LibraryFolder()) / "devsim.ini").string(), FSections);
}

void TDevsimFixture::WriteIni(const std::string& Path, const TSections& Sections) {
  // Binary mode keeps "\n" line ends on every platform.
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  for (const auto& [Name, Keys] : Sections) {
    Out << "[" << Name << "]\n";
    for (const auto& [K, V] : Keys)
      Out << K << "=" << V << "\n";
  }
  if (!Out)
    Fail("cannot write " + Path);
}

std::vector<std::string> TDevsimFixture::TraceLines() const {
  std::vector<std::string> Lines;
  std::ifstream In(fs::path(LibraryFolder()) / "trace.log", std::ios::binary);
  // A missing trace file yields an empty list.
  for (std::string Line; std::getline(In, Line);)
    Lines.push_back(Line);
  return Lines;
}

void TDevsimFixture::ClearTrace() {
  std::error_code Ec;
  // A missing file is ignored.
  fs::remove(fs::path(LibraryFolder()) / "trace.log", Ec);
}

// A second copy of the simulator, with the test's device settings but without trace, faults
// or waiting, on the state folder of the device behind probe Probe (as its one probe).
std::string TDevsimFixture::PrepareHelper(int Probe) {
  fs::path Lib = fs::path(FFolder) / "helper" / SimLibraryFolderName();
  fs::path Library = Lib / SimLibraryFileName();
  // The helper library is copied once per fixture and then reused.
  if (!fs::exists(Library)) {
    fs::create_directories(Lib);
    fs::copy_file(LibraryPath(), Library);
    if (fs::exists(fs::path(LibraryFolder()) / QtStandIn))
      fs::copy_file(fs::path(LibraryFolder()) / QtStandIn, Lib / QtStandIn);
  }
  TSections Sections;
  for (const auto& Section : FSections)
    if (Lower(Section.first) != "faults" && Lower(Section.first).rfind("probe", 0) != 0)
      Sections.push_back(Section);
  // Appended after the copied sections so these values override a copied Simulator section: the
  // helper shares the chosen probe's state folder, writes no trace or stats file and runs on the
  // current release.
  Sections.push_back({"Simulator",
                      {{"StateFolder", StateFolder(Probe)},
                       {"TraceFile", ""},
                       {"StatsFile", ""},
                       {"Profile", "instant"},
                       {"Release", "current"}}});
  Sections.push_back({"Probes", {{"Count", "1"}}});
  WriteIni((Lib / "devsim.ini").string(), Sections); // later sections win
  return Library.string();
}

std::vector<uint8_t> TDevsimFixture::ReadDevice(uint32_t Address, uint32_t Size, int Probe) {
  // A fresh helper for each call: its constructor connects, and its destructor disconnects and
  // unloads, also when Fail throws below.
  THelper H(PrepareHelper(Probe), (fs::path(FFolder) / "bin").string());
  unsigned char* Data = nullptr;
  int Status = H.Read(Address, &Data, Size);
  if (Status != 0)
    Fail("reading " + std::to_string(Size) + " bytes at " + std::to_string(Address) + " failed (" +
         std::to_string(Status) + ")");
  // Copied out before FreeMemory hands the library's buffer back.
  std::vector<uint8_t> Bytes(Data, Data + Size);
  H.FreeMemory(Data);
  return Bytes;
}

void TDevsimFixture::WriteDevice(uint32_t Address, const std::vector<uint8_t>& Data, int Probe) {
  THelper H(PrepareHelper(Probe), (fs::path(FFolder) / "bin").string());
  fs::path File = fs::path(FFolder) / "helper" / "chunk.bin";
  {
    std::ofstream Out(File, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Data.data()),
              static_cast<std::streamsize>(Data.size()));
    if (!Out)
      Fail("cannot write " + File.string());
  }
  // The path is passed as a wide string.
  int Status = H.Download(File.wstring().c_str(), Address, 0, 1, L"");
  if (Status != 0)
    Fail("writing " + std::to_string(Data.size()) + " bytes at " + std::to_string(Address) +
         " failed (" + std::to_string(Status) + ")");
}
