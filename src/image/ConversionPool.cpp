#include "image/ConversionPool.h"

#include <algorithm>
#include <chrono>

#include "common/Error.h"
#include "common/Stream.h"
#include "convert/Tqx.h"

namespace tesspack::image {

using namespace common;

namespace {

// How long the writer waits for a package before it lets the host's events
// run and looks at the abort request.
constexpr std::chrono::milliseconds AbortPoll{25};

} // namespace

TPackage MakePackage(const TBuildItem& Item, const TBuildOptions& Options, TPackageCache* Cache,
                     const THash128* Known) {
  TPackage Package;
  if (Cache && Known && Cache->Find(*Known, Package.Bytes)) {
    Package.Key = *Known;
    return Package;
  }
  TMemoryStream Elf;
  Elf.LoadFromFile(Item.Path);
  if (Cache) {
    Package.Key = TPackageCache::KeyOf(Elf.Data(), Options.CompressTqx);
    if (Cache->Find(Package.Key, Package.Bytes))
      return Package;
  }
  if (Options.OnConvert)
    Options.OnConvert(Item.Path);
  TMemoryStream Output;
  convert::ConvertElfToTqx(Elf, Output, Options.CompressTqx);
  Package.Bytes = Output.Data();
  if (Cache)
    Cache->Store(Package.Key, Package.Bytes);
  return Package;
}

TConversionPool::TConversionPool(const TBuildPlan& Plan, const TBuildOptions& Options,
                                 TPackageCache* Cache, unsigned Jobs,
                                 std::vector<std::optional<THash128>> KnownKeys)
    : FPlan(Plan), FOptions(Options), FCache(Cache), FKnownKeys(std::move(KnownKeys)),
      FAhead(2 * static_cast<size_t>(Jobs)) {
  for (size_t I = 0; I < Plan.Items.size(); ++I)
    if (Plan.Items[I].Action == TBuildAction::ConvertElf)
      FTasks.push_back(TTask{I, TState::Waiting, {}, nullptr});
  // The writer's thread is one of the Jobs (see Take): with the cache a
  // hand-over between threads can cost more than the work.
  if (Jobs <= 1 || FTasks.size() <= 1)
    return;
  const size_t Threads = std::min<size_t>(Jobs - 1, FTasks.size());
  FThreads.reserve(Threads);
  for (size_t I = 0; I < Threads; ++I)
    FThreads.emplace_back([this] { Work(); });
}

TConversionPool::~TConversionPool() {
  {
    std::lock_guard<std::mutex> Guard(FLock);
    FStop = true;
  }
  FWorkReady.notify_all();
  for (std::thread& Thread : FThreads)
    Thread.join();
}

// Called with the lock held and a task free to start; returns with the
// lock held again once that task is done.
void TConversionPool::RunNext(std::unique_lock<std::mutex>& Guard) {
  TTask& Task = FTasks[FNext++];
  Task.State = TState::Running;
  Guard.unlock();
  TPackage Package;
  std::exception_ptr Failure;
  try {
    const THash128* Known =
        Task.Item < FKnownKeys.size() && FKnownKeys[Task.Item] ? &*FKnownKeys[Task.Item] : nullptr;
    Package = MakePackage(FPlan.Items[Task.Item], FOptions, FCache, Known);
  } catch (...) {
    Failure = std::current_exception();
  }
  Guard.lock();
  Task.Package = std::move(Package);
  Task.Failure = Failure;
  Task.State = TState::Done;
  FTaskDone.notify_all();
}

bool TConversionPool::CanStart() const {
  return FNext < FTasks.size() && FNext < FTaken + FAhead;
}

void TConversionPool::Work() {
  std::unique_lock<std::mutex> Guard(FLock);
  for (;;) {
    // Bounded ahead of the writer: packages are held in memory until taken.
    FWorkReady.wait(Guard, [this] { return FStop || CanStart(); });
    if (FStop)
      return;
    RunNext(Guard);
  }
}

TPackage TConversionPool::Take(size_t Index, TOperationHost& Host) {
  std::unique_lock<std::mutex> Guard(FLock);
  TTask& Task = FTasks[FTaken];
  if (Task.Item != Index)
    throw EError("Packages taken out of order");
  while (Task.State != TState::Done) {
    // The writer's thread is one of the jobs: while its package is not
    // ready it makes the next one no thread has started (the package it
    // needs itself, when no thread has started that).
    if (CanStart()) {
      RunNext(Guard);
      continue;
    }
    if (FTaskDone.wait_for(Guard, AbortPoll) == std::cv_status::timeout) {
      Guard.unlock();
      Host.ProcessEvents();
      Host.CheckAbort();
      Guard.lock();
    }
  }
  ++FTaken;
  Guard.unlock();
  FWorkReady.notify_all();
  TPackage Package = std::move(Task.Package);
  if (Task.Failure)
    std::rethrow_exception(Task.Failure);
  return Package;
}

} // namespace tesspack::image
