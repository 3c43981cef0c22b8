// Small state files of the panel's own beside the user settings (remembered versions, digests of the files it
// generated): JSON documents that name their format. What is not such a document (another format, another
// program's data, damage, a file too large) reads as empty, so a caller writes it anew instead of trusting it.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace qv {

// The panel's one JSON flavour, keys in the order written (the configuration's reader uses it too): every other
// flavour would add its own parser and printer, about 45 KB of the Windows program.
using OwnDocument = nlohmann::ordered_json;

// The document at path when it is an object whose "format" is format; otherwise an empty object.
OwnDocument ReadOwnFile(const std::string& path, const char* format, std::size_t maxBytes = 256 * 1024);
// Writes the document with its format, atomically. False (debug-logged) when it cannot be written.
bool WriteOwnFile(const std::string& path, const char* format, OwnDocument document);

// A digest of bytes for telling whether a file changed (64-bit FNV-1a, in hexadecimal; not for security).
std::string ContentDigest(const std::string& bytes);

} // namespace qv
