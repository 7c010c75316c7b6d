#pragma once

#include <string>

namespace msd {

// Reads the whole file at path into buffer, replacing its content. Returns
// false when the file cannot be opened (absent, unreadable, empty name);
// throws MsdError (status 1) when it opens but cannot be read or is not a
// regular file (a FIFO, a device).
bool loadFrameFile(const std::string& path, std::string& buffer);

}  // namespace msd
