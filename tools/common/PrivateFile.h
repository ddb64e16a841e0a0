#pragma once
// Writing a file that holds a host's serials, WWNs, addresses and VM names.

#include <string>

namespace nexa::tool {

// Writes `text` to a new file of the owner's alone (mode 0600) and renames it
// over `path`, so that neither a symbolic link nor a hard link at that name
// leads the text onto another file, and a FIFO there cannot stall the writer.
// Anything at `path` but a regular file is refused. Answers "" when written,
// else why not ("a FIFO, not a regular file", or the system's reason).
std::string writePrivateFile(const std::string& path, const std::string& text);

}  // namespace nexa::tool
