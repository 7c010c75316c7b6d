#pragma once

#include <cstddef>
#include <string>

#include "sources/byte_stream.h"

namespace msd {

// Reads the whole file at path into buffer, replacing its content; a gzip
// or zstd file (told by its first bytes) is decompressed, within
// decompressedCap. Returns false when the file cannot be opened (absent,
// unreadable, empty name); throws MsdError (status 1) when it opens but
// cannot be read, is not a regular file (a FIFO, a device), or holds
// corrupt, cut-short or oversized compressed data.
bool loadFrameFile(const std::string& path, std::string& buffer);
// The same for a file already open, read from its start (its read() is
// left where it is).
void loadFrameFile(const FileBytes& file, std::string& buffer);

}  // namespace msd
