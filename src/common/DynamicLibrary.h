// One loaded dynamic library, unloaded when its owner goes. Move-only: a
// handle has exactly one owner, so a library is never unloaded twice or
// left loaded by a copy.
#pragma once

#include <filesystem>
#include <string>

namespace tesspack::common {

class TDynamicLibrary {
public:
  TDynamicLibrary() = default; // holds nothing
  ~TDynamicLibrary();
  TDynamicLibrary(TDynamicLibrary&& Other) noexcept;
  TDynamicLibrary& operator=(TDynamicLibrary&& Other) noexcept;
  TDynamicLibrary(const TDynamicLibrary&) = delete;
  TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

  // Loads FileName. On failure the result holds nothing, Error receives the
  // platform's error number and Reason a readable text.
  static TDynamicLibrary Load(const std::filesystem::path& FileName, int& Error,
                              std::string& Reason);

  bool IsLoaded() const { return FHandle != nullptr; }
  explicit operator bool() const { return IsLoaded(); }
  // The address of an export; null when it is missing or nothing is loaded.
  void* Symbol(const char* Name) const;
  template <typename T> T Proc(const char* Name) const { return reinterpret_cast<T>(Symbol(Name)); }
  // Unloads now; holds nothing afterwards.
  void Unload();

private:
  explicit TDynamicLibrary(void* Handle) : FHandle(Handle) {}

  void* FHandle = nullptr;
};

} // namespace tesspack::common
