// Helpers of the programmer layer's tests: installation layouts around a
// library file, and a look into the fake library. Temporary folders and the
// loaded-library probe come from the shared test support.
#pragma once

#include <string>
#include <vector>

#include "FakeLib.h"
#include "support/InstallLayout.h"
#include "support/LibraryProbe.h"
#include "support/TestFiles.h"

// Lays out InstallLibraryFile(Root) (a copy of Library) and
// <Root>/bin/ExternalLoader; returns Root as the installation folder.
std::string MakeInstall(const std::string& Root, const std::string& Library);

// The built variants of the tests' own library (paths from CMake).
std::string FakeLibFull();
std::string FakeLibNoStLinkList();
std::string FakeLibNoExports();

// The control block of a fake library that the code under test has loaded.
TFakeLibState* FakeState(const std::string& FileName);
// The export names the fake library saw, one per entry, and clears them.
std::vector<std::string> TakeCalls(TFakeLibState* State);

// File names are UTF-8.
void WriteFileBytes(const std::string& FileName, const std::vector<unsigned char>& Bytes);
std::vector<unsigned char> ReadFileBytes(const std::string& FileName);
std::string CurrentDir();
