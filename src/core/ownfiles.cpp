/*
 * Reads and writes the panel's small JSON state files, each tagged with a "format" member. Reading
 * yields an empty object for anything missing, over maxBytes, unparsable, not an object or of
 * another format. Writing stamps the format and writes atomically, and ContentDigest turns bytes
 * into a fixed-width hexadecimal text.
 */
#include "core/ownfiles.h"

#include <cstdint>
#include <cstdio>

#include "core/fnv.h"
#include "core/messages.h"
#include "platform/files.h"

namespace qv {

OwnDocument ReadOwnFile(const std::string& path, const char* format, std::size_t maxBytes)
{
    std::string text;
    if (path.empty() || !ReadWholeFile(path, text, nullptr, {maxBytes, false}))
        return OwnDocument::object();
    // Parsing with exceptions off gives a discarded value on bad text, which is_object rejects.
    OwnDocument document = OwnDocument::parse(text, nullptr, false);
    if (!document.is_object() || document.value("format", "") != format)
        return OwnDocument::object();
    return document;
}

bool WriteOwnFile(const std::string& path, const char* format, OwnDocument document)
{
    document["format"] = format;
    int error = 0;
    if (WriteFileAtomic(path, document.dump(1) + "\n", &error))
        return true;
    DebugLog("  A state file could not be written (" + std::to_string(error) + ")", path);
    return false;
}

std::string ContentDigest(const std::string& bytes)
{
    char text[17];
    // "%016llx" zero-pads to exactly 16 digits, so the buffer holds them plus the terminator.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(Fnv1a64(bytes)));
    return text;
}

} // namespace qv
