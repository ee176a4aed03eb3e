// A stand-in for the device-operation child that ignores its standard input:
// it leaves a file in the temporary folder the window gave it, logs the
// banner as the real child would, and then waits a minute without ending, so
// that only the window's forced end stops it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main() {
  const char* Folder = std::getenv("TMPDIR");
  if (Folder == nullptr)
    return 1;
  if (std::FILE* File = std::fopen((std::string(Folder) + "/left.bin").c_str(), "wb")) {
    std::fputs("left\n", File);
    std::fclose(File);
  }
  std::fputs("L UPLOAD ...\nL \n", stdout);
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}
