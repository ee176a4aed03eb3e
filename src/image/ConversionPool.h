// The ELF programs of a build turned into packages ahead of the image's
// writer, on several threads, each from the package cache where it holds
// the program's package. The writer takes them in image order, so the
// image and its log do not depend on how many threads there are.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/Host.h"
#include "image/ImageBuilderPlan.h"
#include "image/PackageCache.h"

namespace tesspack::image {

struct TPackage {
  std::vector<uint8_t> Bytes;
  common::THash128 Key; // its key in the cache (none without a cache)
};

// The package of one ELF program: from Cache when it holds it (Cache may be
// null), else converted (and stored in Cache). With Known, the key of the
// program's contents is known already (the file has not changed since it
// was read for that key): the program is read only when the cache has lost
// that package.
TPackage MakePackage(const TBuildItem& Item, const TBuildOptions& Options, TPackageCache* Cache,
                     const common::THash128* Known = nullptr);

class TConversionPool {
public:
  // Jobs - 1 threads run ahead, the writer's own thread is the last one;
  // with Jobs 1 each package is made when taken. KnownKeys, by item, is
  // empty or holds the known key of each program whose contents have one.
  TConversionPool(const TBuildPlan& Plan, const TBuildOptions& Options, TPackageCache* Cache,
                  unsigned Jobs, std::vector<std::optional<common::THash128>> KnownKeys = {});
  // Stops the threads after the conversions they are in.
  ~TConversionPool();
  TConversionPool(const TConversionPool&) = delete;
  TConversionPool& operator=(const TConversionPool&) = delete;

  // The package of Plan.Items[Index], a ConvertElf item, once it is made;
  // raises its failure. Items are taken in image order. While it waits the
  // host's events run and an abort request stops the wait; meanwhile the
  // calling thread makes packages no other thread has started.
  TPackage Take(size_t Index, common::TOperationHost& Host);

private:
  enum class TState { Waiting, Running, Done };
  struct TTask {
    size_t Item;
    TState State = TState::Waiting;
    TPackage Package;
    std::exception_ptr Failure;
  };

  void Work();
  bool CanStart() const;
  void RunNext(std::unique_lock<std::mutex>& Guard);

  const TBuildPlan& FPlan;
  const TBuildOptions& FOptions;
  TPackageCache* FCache;
  std::vector<std::optional<common::THash128>> FKnownKeys;
  std::vector<TTask> FTasks; // the ELF items in image order
  size_t FNext = 0;          // the first task no thread has started
  size_t FTaken = 0;         // tasks the writer has taken
  size_t FAhead;             // tasks made at most ahead of the writer
  bool FStop = false;
  std::mutex FLock;
  std::condition_variable FWorkReady; // a task may start, or stop
  std::condition_variable FTaskDone;
  std::vector<std::thread> FThreads;
};

} // namespace tesspack::image
