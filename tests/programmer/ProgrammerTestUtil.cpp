/*
 * Builds install layouts around a copy of a fake library, finds the fake library's control block
 * through the handle that the code under test has loaded, and reads and writes whole files by
 * UTF-8 name. Tests call MakeInstall before the binding loads the copy. They call FakeState only
 * afterwards, because it looks up an export of a library that is already loaded.
 */
#include "ProgrammerTestUtil.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "common/Files.h"

using tesspack::common::ToPath;

namespace fs = std::filesystem;

// create_directories does nothing for folders that already exist, and copy_file overwrites, so
// installing twice into the same root replaces the library file.
std::string MakeInstall(const std::string& Root, const std::string& Library) {
  fs::create_directories(InstallLibraryFolder(Root));
  fs::create_directories(fs::path(Root) / "bin" / "ExternalLoader");
  fs::copy_file(Library, InstallLibraryFile(Root), fs::copy_options::overwrite_existing);
  return Root;
}

std::string FakeLibFull() {
  return TESSPACK_FAKELIB_FULL;
}
std::string FakeLibNoStLinkList() {
  return TESSPACK_FAKELIB_NO_STLINK_LIST;
}
std::string FakeLibNoExports() {
  return TESSPACK_FAKELIB_NO_EXPORTS;
}

TFakeLibState* FakeState(const std::string& FileName) {
  // The code under test holds its own reference; the block stays valid as
  // long as it keeps the library loaded.
  auto Proc = reinterpret_cast<TFakeLibStateProc>(LoadedLibrarySymbol(FileName, "FakeLibState"));
  // A null symbol means this file is not loaded in the process, or the variant lacks the export.
  if (!Proc)
    throw std::runtime_error("fake library not loaded or FakeLibState missing: " + FileName);
  return Proc();
}

std::vector<std::string> TakeCalls(TFakeLibState* State) {
  std::vector<std::string> Lines;
  std::string Text = State->Calls;
  size_t Start = 0;
  // Only newline-terminated names are returned. Called in the fake writes a name and its newline
  // together, or skips both when the buffer would overflow.
  for (size_t End; (End = Text.find('\n', Start)) != std::string::npos; Start = End + 1)
    Lines.push_back(Text.substr(Start, End - Start));
  // Clearing the first byte empties the log, so the next TakeCalls sees only later calls.
  State->Calls[0] = '\0';
  return Lines;
}

void WriteFileBytes(const std::string& FileName, const std::vector<unsigned char>& Bytes) {
  std::ofstream Out(ToPath(FileName), std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Bytes.data()),
            static_cast<std::streamsize>(Bytes.size()));
  // The stream state is checked after writing, so a failed open and a failed write both throw.
  if (!Out)
    throw std::runtime_error("cannot write " + FileName);
}

std::vector<unsigned char> ReadFileBytes(const std::string& FileName) {
  std::ifstream In(ToPath(FileName), std::ios::binary);
  if (!In)
    throw std::runtime_error("cannot read " + FileName);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(In),
                                    std::istreambuf_iterator<char>());
}

std::string CurrentDir() {
  return fs::current_path().string();
}
