#pragma once

#include "Stream.h"

// Writes an executable package made from the ELF file at Input's position
// (which has passed CheckElfFile) at Output's position.
void ConvertElfToTqx(TStream& Input, TStream& Output, bool Compress);

// Writes the package at Input's position again at Output's position, with
// every uncompressed segment compressed where that makes it smaller.
void CompressTqx(TStream& Input, TStream& Output);
