// Run-time binding to the LZ4 library for high-compression (HC) raw blocks.
// The program does not carry the library: it is loaded for each compression
// and unloaded again, so nothing lasts between calls.
#pragma once

#include <string>
#include <vector>

#include "common/Stream.h"

namespace tesspack::convert {

// Compresses SourceSize bytes at Source into one raw LZ4 block (no frame, no
// size prefix) at Dest, at level 12. Returns the block's size, or 0 when
// SourceSize is 0 or the block does not fit into DestCapacity bytes. When
// the library cannot be loaded (also for 0 bytes) the error names the files
// tried and where the system looked, or the file that was found but did not
// load and why; a library without the function is refused by name.
int LZ4CompressHC(const void* Source, int SourceSize, void* Dest, int DestCapacity);

// Compresses the whole contents of Source and appends the block at Dest's
// position (nothing for an empty Source).
void LZ4CompressStream(common::TMemoryStream& Source, common::TMemoryStream& Dest);

// The library file names tried in order on this platform.
const std::vector<std::string>& LZ4LibraryNames();
// Where the system looks for a library given by its name alone.
std::string LZ4SearchPlaces();

// LZ4CompressHC with the library file names given; lets tests point the
// binding at a missing or an incomplete library.
int LZ4CompressHCFrom(const std::vector<std::string>& LibraryNames, const void* Source,
                      int SourceSize, void* Dest, int DestCapacity);

} // namespace tesspack::convert
