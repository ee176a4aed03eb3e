// Packages kept by content between builds, and ELF programs converted on
// several threads: the image and its log never depend on either.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "CacheBuildTest.h"
#include "common/Error.h"
#include "common/Files.h"
#include "common/Platform.h"
#include "common/Stream.h"
#include "common/Text.h"
#include "image/ImageBuilder.h"
#include "image/ImageBuilderPlan.h"
#include "image/PackageCache.h"
#include "support/ErrorOf.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/TestHost.h"
#include "synthetic/ElfMaker.h"

using namespace tesspack::common;
using namespace tesspack::image;
namespace fs = std::filesystem;

namespace {

using namespace cache_build_test;

class PackageCacheBuild : public TCacheBuildTest {};

// The packages in the cache (beside them lie the records of builds).
std::vector<std::string> EntryNames(const std::string& Folder) {
  std::vector<std::string> Names;
  std::error_code Error;
  for (const auto& Entry : fs::directory_iterator(ToPath(Folder), Error))
    if (Entry.path().extension() == ".pkg")
      Names.push_back(FromPath(Entry.path().filename()));
  std::sort(Names.begin(), Names.end());
  return Names;
}

TEST_F(PackageCacheBuild, ConvertsOnlyWhatChanged) {
  std::vector<std::string> ReferenceLog;
  const std::string Expected = Reference(&ReferenceLog);

  EXPECT_EQ(Build(), Expected);
  EXPECT_EQ(FConverted, 6);
  EXPECT_EQ(EntryNames(FromPath(FOptions.CacheFolder)).size(), 6u);

  EXPECT_EQ(Build(), Expected);
  EXPECT_EQ(FConverted, 0) << "unchanged programs came from the cache";
  EXPECT_EQ(FHost.Lines, ReferenceLog);

  WriteElf(3, 77);
  const std::string Changed = Reference();
  EXPECT_NE(Changed, Expected);
  EXPECT_EQ(Build(), Changed);
  EXPECT_EQ(FConverted, 1);
}

TEST_F(PackageCacheBuild, OptionsArePartOfTheKey) {
  Build();
  FOptions.CompressTqx = false;
  const std::string Expected = Reference();
  EXPECT_EQ(Build(), Expected);
  EXPECT_EQ(FConverted, 6) << "packages made with compression do not serve a build without";
  EXPECT_EQ(EntryNames(FromPath(FOptions.CacheFolder)).size(), 12u);

  // The key covers every byte and the length, not a prefix.
  const TBytes Elf = ProgramElf(1);
  TBytes OneByte = Elf, Longer = Elf;
  OneByte[OneByte.size() / 2] ^= 1;
  Longer.push_back(0);
  const auto Key = TPackageCache::KeyOf(Elf, true);
  EXPECT_EQ(Key, TPackageCache::KeyOf(ProgramElf(1), true));
  for (const auto& Other : {TPackageCache::KeyOf(Elf, false), TPackageCache::KeyOf(OneByte, true),
                            TPackageCache::KeyOf(Longer, true)})
    EXPECT_NE(Key, Other);
}

// Entries a crash, a full disk or another program left broken; each is
// converted again, packed right and replaced by a good entry.
TEST_F(PackageCacheBuild, DamagedEntryIsIgnoredAndReplaced) {
  const std::string Expected = Reference();
  Build();
  const std::string Entry = EntryOf(2);
  const std::string Good = ReadFile(Entry);
  const std::string OtherEntry = ReadFile(EntryOf(3));
  const size_t Header = sizeof(TPackageCacheHeader);
  struct TCase {
    const char* Name;
    std::function<std::string(std::string)> Damage;
  };
  const TCase Cases[] = {
      {"empty", [](std::string) { return std::string(); }},
      {"header cut", [&](std::string S) { return S.substr(0, Header - 1); }},
      {"package cut", [](std::string S) { return S.substr(0, S.size() - 1); }},
      {"byte appended", [](std::string S) { return S + '\0'; }},
      {"package byte changed",
       [](std::string S) {
         S[S.size() - 1] ^= 0x40;
         return S;
       }},
      {"checksum changed",
       [&](std::string S) {
         S[Header - 1] ^= 1;
         return S;
       }},
      {"other magic",
       [](std::string S) {
         S[0] ^= 1;
         return S;
       }},
      {"other layout version",
       [](std::string S) {
         S[4] += 1;
         return S;
       }},
      // Whole and checked, but made from another program.
      {"other program's entry", [&](std::string) { return OtherEntry; }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    WriteFile(Entry, Case.Damage(Good));
    EXPECT_EQ(Build(), Expected);
    EXPECT_EQ(FConverted, 1);
    EXPECT_EQ(ReadFile(Entry), Good);
  }
}

TEST_F(PackageCacheBuild, JobsAndCacheNeverChangeImageOrLog) {
  std::vector<std::string> ReferenceLog;
  const std::string Expected = Reference(&ReferenceLog);
  for (unsigned Jobs : {1u, 2u, 5u, 0u}) {
    for (bool Cached : {false, true}) {
      SCOPED_TRACE(std::to_string(Jobs) + (Cached ? " jobs, cache" : " jobs, no cache"));
      TBuildOptions Options = FOptions;
      Options.Jobs = Jobs;
      Options.CacheFolder = Cached ? FDir / ("cache" + std::to_string(Jobs)) : "";
      // Without a cache the second build converts again; with one it
      // takes every package from there.
      for (int Run = 0; Run < 2; ++Run) {
        EXPECT_EQ(Build(Options), Expected);
        EXPECT_EQ(FHost.Lines, ReferenceLog);
        EXPECT_EQ(FConverted, Cached && Run == 1 ? 0 : 6);
      }
    }
  }
}

// Conversions that fail ahead of the writer are reported where one at a
// time would have met them: the first in image order, after the lines of
// the files before it.
TEST_F(PackageCacheBuild, FirstFailureInImageOrderIsReported) {
  const TBuildPlan Plan = PlanImage(FOptions);
  // Gone after planning: each fails when it is converted.
  fs::remove(ToPath(ElfPath(5)));
  fs::remove(ToPath(ElfPath(2)));
  std::string FirstGone;
  for (const TBuildItem& Item : Plan.Items)
    if (FirstGone.empty() && (Item.Path == ElfPath(5) || Item.Path == ElfPath(2)))
      FirstGone = FromPath(Item.Path);
  std::string FirstError;
  std::vector<std::string> FirstLog;
  for (unsigned Jobs : {1u, 3u, 6u}) {
    SCOPED_TRACE(Jobs);
    TBuildOptions Options = FOptions;
    Options.Jobs = Jobs;
    TMemoryStream Image;
    FHost.Lines.clear();
    const std::string Error = ErrorOf([&] { WriteImage(FHost, Options, Plan, Image); });
    if (Jobs == 1) {
      FirstError = Error;
      FirstLog = FHost.Lines;
      EXPECT_EQ(Error.rfind(FirstGone + "\r\n", 0), 0u) << Error;
    } else {
      EXPECT_EQ(Error, FirstError);
      EXPECT_EQ(FHost.Lines, FirstLog);
    }
  }
}

// Abort stops a build with threads converting ahead as it stops one that
// converts one program at a time: before the next file, naming it.
TEST_F(PackageCacheBuild, AbortStopsLikeOneAtATime) {
  FHost.OnLog = [](TTestHost& Host, const std::string& Line) {
    if (Line.find("p0.elf") != std::string::npos)
      Host.RequestAbort();
  };
  std::string FirstError;
  std::vector<std::string> FirstLog;
  for (unsigned Jobs : {1u, 4u}) {
    SCOPED_TRACE(Jobs);
    FOptions.Jobs = Jobs;
    FHost.Lines.clear();
    FHost.ClearAbortRequest();
    const std::string Error = ErrorOf([&] { BuildImage(FHost, FOptions); });
    EXPECT_EQ(FHost.Lines.back(), "=> ABORT");
    EXPECT_FALSE(PathExists(FromPath(FOptions.OutputFile)));
    if (Jobs == 1) {
      FirstError = Error;
      FirstLog = FHost.Lines;
      EXPECT_NE(Error.find("\r\n\r\nABORT"), std::string::npos) << Error;
    } else {
      EXPECT_EQ(Error, FirstError);
      EXPECT_EQ(FHost.Lines, FirstLog);
    }
  }
}

// The cache is a help, never a requirement: a folder that cannot be made
// is a cache that holds nothing, and the log says nothing of it.
TEST_F(PackageCacheBuild, UnusableCacheFolderIsSilent) {
  std::vector<std::string> ReferenceLog;
  const std::string Expected = Reference(&ReferenceLog);
  WriteFile(FDir / "blocked", std::string("a file"));
  FOptions.CacheFolder = FDir / "blocked/cache";
  for (int Run = 0; Run < 2; ++Run) {
    EXPECT_EQ(Build(), Expected);
    EXPECT_EQ(FHost.Lines, ReferenceLog);
    EXPECT_EQ(FConverted, 6);
  }
}

TEST(PackageCache, SizeLimitRemovesLeastRecentlyUsedFirst) {
  TTempFolder Dir;
  const std::string Folder = Dir / "cache";
  const TBytes Package(1000, 7);
  const THash128 A{1, 0}, B{2, 0}, C{3, 0};
  const uint64_t EntrySize = sizeof(TPackageCacheHeader) + Package.size();
  TPackageCache Cache(Folder, 2 * EntrySize);
  Cache.Store(A, Package);
  Cache.Store(B, Package);
  const auto Now = fs::file_time_type::clock::now();
  fs::last_write_time(Cache.EntryPath(A), Now - std::chrono::hours(3));
  fs::last_write_time(Cache.EntryPath(B), Now - std::chrono::hours(2));
  // A temporary file of a write killed long ago goes; one of a write that
  // may still be under way stays.
  const std::string EntryC = FromPath(Cache.EntryPath(C));
  WriteFile(EntryC + ".abc123.tmp", std::string("old"));
  WriteFile(EntryC + ".def456.tmp", std::string("new"));
  fs::last_write_time(ToPath(EntryC + ".abc123.tmp"), Now - std::chrono::hours(5));

  TBytes Found;
  ASSERT_TRUE(Cache.Find(A, Found)); // used now: B is the oldest
  EXPECT_EQ(Found, Package);
  Cache.Store(C, Package);
  Cache.Trim();
  EXPECT_TRUE(fs::is_regular_file(Cache.EntryPath(A)));
  EXPECT_FALSE(fs::exists(Cache.EntryPath(B)));
  EXPECT_TRUE(fs::is_regular_file(Cache.EntryPath(C)));
  EXPECT_FALSE(IsFile(EntryC + ".abc123.tmp"));
  EXPECT_TRUE(IsFile(EntryC + ".def456.tmp"));
  EXPECT_FALSE(Cache.Find(B, Found));
}

TEST(PackageCache, DefaultFolderFollowsXdgRule) {
#ifdef _WIN32
  GTEST_SKIP() << "the XDG variables are for POSIX systems";
#else
  const auto SavedCache = GetEnvironment("XDG_CACHE_HOME");
  const auto SavedHome = GetEnvironment("HOME");
  struct TCase {
    const char* Cache; // nullptr: unset
    const char* Expected;
  } Cases[] = {
      {"/var/cache/me", "/var/cache/me/tesspack/packages/"},
      {"/var/cache/me/", "/var/cache/me/tesspack/packages/"},
      {"relative/cache", "/home/someone/.cache/tesspack/packages/"},
      {"", "/home/someone/.cache/tesspack/packages/"},
      {nullptr, "/home/someone/.cache/tesspack/packages/"},
  };
  SetEnvironment("HOME", "/home/someone");
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Cache ? Case.Cache : "(unset)");
    if (Case.Cache)
      SetEnvironment("XDG_CACHE_HOME", Case.Cache);
    else
      UnsetEnvironment("XDG_CACHE_HOME");
    EXPECT_EQ(FromPath(DefaultPackageCacheFolder()), Case.Expected);
  }
  SavedCache ? SetEnvironment("XDG_CACHE_HOME", *SavedCache) : UnsetEnvironment("XDG_CACHE_HOME");
  SavedHome ? SetEnvironment("HOME", *SavedHome) : UnsetEnvironment("HOME");
#endif
}

} // namespace
