/*
 * Owns one handle from Platform::LoadLibrary. Symbol looks up exports through that handle, and
 * Unload, the destructor and move assignment each null the field as they release it, so the
 * library is freed once.
 */
#include "common/DynamicLibrary.h"

#include <utility>

#include "common/Platform.h"

namespace tesspack::common {

TDynamicLibrary::~TDynamicLibrary() {
  Unload();
}

TDynamicLibrary::TDynamicLibrary(TDynamicLibrary&& Other) noexcept
    : FHandle(std::exchange(Other.FHandle, nullptr)) {}

TDynamicLibrary& TDynamicLibrary::operator=(TDynamicLibrary&& Other) noexcept {
  // Without this check, a self-move would unload the handle that it then keeps.
  if (this != &Other) {
    Unload();
    FHandle = std::exchange(Other.FHandle, nullptr);
  }
  return *this;
}

TDynamicLibrary TDynamicLibrary::Load(const std::filesystem::path& FileName, int& Error,
                                      std::string& Reason) {
  return TDynamicLibrary(Platform::LoadLibrary(FileName, Error, Reason));
}

void* TDynamicLibrary::Symbol(const char* Name) const {
  return FHandle ? Platform::GetProcAddress(FHandle, Name) : nullptr;
}

void TDynamicLibrary::Unload() {
  if (FHandle)
    Platform::FreeLibrary(std::exchange(FHandle, nullptr));
}

} // namespace tesspack::common
