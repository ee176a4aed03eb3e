// The binding against the tests' own minimal library: loading, the current
// directory, missing exports, statuses and how arguments reach the library.
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

#include "ProgrammerTestUtil.h"
#include "common/Files.h"
#include "programmer/CubeProgrammerAPI.h"
#include "programmer/StatusText.h"
#include "support/ErrorOf.h"

using tesspack::common::ToPath;
using namespace tesspack::programmer;

namespace {

// Each test loads its own copy, so the library's state starts afresh.
class BindingTest : public ::testing::Test {
protected:
  // Copies the variant into a fresh install layout and loads it through the binding. Only after
  // that does it fetch the control block, because FakeState finds the block through the library
  // the binding has just loaded.
  void Load(const std::string& Variant) {
    Install = MakeInstall(Temp.Path(), Variant);
    LibraryFile = InstallLibraryFile(Install);
    Api = std::make_unique<TCubeProgrammerAPI>(LibraryFile);
    State = FakeState(LibraryFile);
  }

  TTempFolder Temp;
  std::string Install, LibraryFile;
  std::unique_ptr<TCubeProgrammerAPI> Api;
  // Points into the loaded library, so it may be used only while Api keeps that library loaded.
  TFakeLibState* State = nullptr;
};

TEST_F(BindingTest, LoadsInsideTheLibraryFolderAndRestoresTheCurrentDirectory) {
  // This is captured before Load, because loading itself switches directories and must switch
  // back.
  std::string Before = CurrentDir();
  Load(FakeLibFull());
  // The fake's load-time constructor records getcwd, so LoadDir shows which directory the binding
  // was in while loading.
  EXPECT_EQ(std::string(State->LoadDir), InstallLibraryFolder(Install));
  EXPECT_EQ(CurrentDir(), Before);
  // The library's folder with a trailing separator.
  EXPECT_EQ(Api->BinPath(), LibraryFile.substr(0, InstallLibraryFolder(Install).size() + 1));
}

TEST_F(BindingTest, ListsProbesInsideTheLibraryFolderAndPassesAnyCountBack) {
  Load(FakeLibFull());
  std::string Before = CurrentDir();
  // The binding must hand back whatever the library returns, including zero and a negative count.
  for (int32_t Count : {2, 0, -3}) {
    State->ProbeCount = Count;
    // Cleared on each round, so a ListDir left over from the previous round cannot pass.
    State->ListDir[0] = '\0';
    TDebugConnectParameters* List = nullptr;
    EXPECT_EQ(Api->GetStLinkList(&List, 0), Count);
    EXPECT_EQ(std::string(State->ListDir), InstallLibraryFolder(Install));
    EXPECT_EQ(CurrentDir(), Before);
  }
}

TEST_F(BindingTest, UnloadsWhenDestroyed) {
  Load(FakeLibFull());
  ASSERT_TRUE(IsLibraryLoaded(LibraryFile));
  // Destroying the binding must release its handle on the library.
  Api.reset();
  EXPECT_FALSE(IsLibraryLoaded(LibraryFile));
}

TEST(BindingLoad, FailsWithTheFileNameAndRestoresTheCurrentDirectory) {
  TTempFolder Temp;
  std::string Before = CurrentDir();
  std::string NotALibrary = InstallLibraryFile(Temp.Path());
  // The layout is copied in first, so the folder exists. Then the copied file is overwritten with
  // non-ELF bytes, which makes it present but unloadable. In the opposite order, copy_file would
  // replace those bytes.
  MakeInstall(Temp.Path(), FakeLibFull());
  WriteFileBytes(NotALibrary, {'n', 'o', 't', ' ', 'E', 'L', 'F'});
  std::string Missing = Temp / "nowhere/libCubeProgrammer_API.so";

  // Covers a file that is not a library, a path under a folder that does not exist, and an empty
  // name.
  for (const std::string& File : {NotALibrary, Missing, std::string()}) {
    SCOPED_TRACE(File);
    // The file name once, then the system's reason.
    std::string Message = ErrorOf([&] { TCubeProgrammerAPI Api(File); });
    std::string Start = "Cannot load the programmer library \"" + File + "\": ";
    EXPECT_EQ(Message.rfind(Start, 0), 0u) << Message;
    EXPECT_GT(Message.size(), Start.size()) << Message;
    if (!File.empty()) {
      // The search starts after the prefix, so the system's reason must not repeat the name.
      EXPECT_EQ(Message.find(File, Start.size()), std::string::npos) << Message;
    }
    EXPECT_EQ(Message.find("LoadLibrary"), std::string::npos) << Message;
    EXPECT_EQ(CurrentDir(), Before);
  }
}

TEST(BindingLoad, ARelativeFileNameIsTakenFromTheCurrentDirectory) {
  TTempFolder Temp;
  MakeInstall(Temp.Path(), FakeLibFull());
  std::string Before = CurrentDir();
  // Moving into the temp folder makes InstallLibraryFile(".") a relative path.
  ASSERT_EQ(chdir(Temp.Path().c_str()), 0);
  // Loading switches into the library's folder first; the name must not be looked up from there.
  std::string Error = ErrorOf([] { TCubeProgrammerAPI Api(InstallLibraryFile(".")); });
  // The directory is restored before any expectation, so a failure does not leave the process in
  // the temp folder.
  ASSERT_EQ(chdir(Before.c_str()), 0);
  EXPECT_EQ(Error, "(no error)");
}

TEST_F(BindingTest, EveryMethodNamesItsMissingExport) {
  // This variant is built with FAKE_NO_EXPORTS, so only FakeLibState is exported. Each call must
  // throw "<name> missing".
  Load(FakeLibNoExports());
  TDebugConnectParameters Probe{};
  TDebugConnectParameters* List = nullptr;
  TExternalLoader* Loader = nullptr;
  uint8_t* Data = nullptr;
  const std::pair<const char*, std::function<void()>> Cases[] = {
      {"SetDisplayCallbacks missing", [&] { Api->SetDisplayCallbacks(TDisplayCallBacks{}); }},
      {"GetStLinkList missing", [&] { Api->GetStLinkList(&List, 0); }},
      {"DeleteInterfaceList missing", [&] { Api->DeleteInterfaceList(); }},
      {"SetLoadersPath missing", [&] { Api->SetLoadersPath("x"); }},
      {"ConnectStLink missing", [&] { Api->ConnectStLink(Probe); }},
      {"Disconnect missing", [&] { Api->Disconnect(); }},
      {"ReadMemory missing", [&] { Api->ReadMemory(0, &Data, 4); }},
      {"SetExternalLoaderPath missing", [&] { Api->SetExternalLoaderPath("x", &Loader); }},
      {"GetCancelPointer missing", [&] { Api->GetCancelPointer(); }},
      {"SaveMemoryToFile missing", [&] { Api->SaveMemoryToFile(0, 4, "f"); }},
      {"DownloadFile missing", [&] { Api->DownloadFile("f", 0, 0, 0, ""); }},
      {"Reset missing", [&] { Api->Reset(TDebugResetMode::HARDWARE_RESET); }},
  };
  for (const auto& [Message, Action] : Cases)
    EXPECT_EQ(ErrorOf(Action), Message);
}

TEST_F(BindingTest, NonzeroStatusesRaiseWithTheSignedStatus) {
  Load(FakeLibFull());
  TDebugConnectParameters Probe{};
  uint8_t* Data = nullptr;
  const std::pair<const char*, std::function<void()>> Cases[] = {
      {"ConnectStLink", [&] { Api->ConnectStLink(Probe); }},
      {"ReadMemory", [&] { Api->ReadMemory(0, &Data, 4); }},
      {"SaveMemoryToFile", [&] { Api->SaveMemoryToFile(0, 4, "f"); }},
      {"DownloadFile", [&] { Api->DownloadFile("f", 0, 0, 0, ""); }},
      {"Reset", [&] { Api->Reset(TDebugResetMode::SOFTWARE_RESET); }},
  };
  // The last value is INT32_MIN, written as -2147483647 - 1 because the literal 2147483648 does
  // not fit in int.
  for (int32_t Status : {-5, 7, -2147483647 - 1}) {
    State->Status = Status;
    const std::string Tail = " (" + std::to_string(Status) + ")";
    // The placeholder name "X" checks the tail alone. For example, a status of -5 must end the
    // message with " (-5)".
    const std::string Any = LibraryStatusMessage("X", Status);
    EXPECT_EQ(Any.substr(Any.size() - Tail.size()), Tail);
    for (const auto& [Method, Action] : Cases)
      // The call's own sentence (its texts are tested with the table), the
      // status signed and in parentheses at the end.
      EXPECT_EQ(ErrorOf(Action), LibraryStatusMessage(Method, Status)) << Method;
  }
  // A zero status is success, so no call may raise.
  State->Status = 0;
  for (const auto& [Method, Action] : Cases)
    EXPECT_EQ(ErrorOf(Action), "(no error)") << Method;
}

// Loader starts pointing at Dummy. While refusing, the fake writes nothing through the pointer, so
// both the error and the null Loader come from the binding.
TEST_F(BindingTest, ARefusedLoaderRaisesEvenWhenThePointerHeldSomething) {
  Load(FakeLibFull());
  TExternalLoader Dummy{};
  TExternalLoader* Loader = &Dummy;
  State->RefuseLoader = 1;
  EXPECT_EQ(ErrorOf([&] { Api->SetExternalLoaderPath("MX25U12835F_TESSERA", &Loader); }),
            "SetExternalLoaderPath failed");
  EXPECT_EQ(Loader, nullptr);
  State->RefuseLoader = 0;
  EXPECT_EQ(ErrorOf([&] { Api->SetExternalLoaderPath("MX25U12835F_TESSERA", &Loader); }),
            "(no error)");
  EXPECT_NE(Loader, nullptr);
  EXPECT_STREQ(State->LastPath, "MX25U12835F_TESSERA");
}

TEST_F(BindingTest, TextsReachTheLibraryWhole) {
  Load(FakeLibFull());
  // 8-bit paths go as UTF-8; file names as wide text keep every character.
  const std::string Name = "/tmp/\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80.bin"; // ä € 😀
  Api->SetLoadersPath(ToPath(Name));
  EXPECT_EQ(std::string(State->LastPath), Name);
  // saveMemoryToFile copies the wide name it received into LastFile.
  Api->SaveMemoryToFile(0x90000000, 16, ToPath(Name));
  EXPECT_EQ(std::wstring(State->LastFile), std::wstring(L"/tmp/\u00E4\u20AC\U0001F600.bin"));

  // An empty text is an empty string, never a null pointer.
  Api->DownloadFile("", 0x90000000, 1, 0, "");
  EXPECT_EQ(State->BinPathIsNull, 0);
  EXPECT_EQ(std::wstring(State->LastBinPath), L"");
  EXPECT_EQ(std::wstring(State->LastFile), L"");
  EXPECT_EQ(State->SkipErase, 1u);
  EXPECT_EQ(State->Verify, 0u);
  Api->SetLoadersPath("");
  EXPECT_EQ(std::string(State->LastPath), "");
}

} // namespace
