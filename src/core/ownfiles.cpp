#include "core/ownfiles.h"

#include <cstdint>
#include <cstdio>

#include "core/messages.h"
#include "platform/files.h"

namespace qv {

nlohmann::json ReadOwnFile(const std::string& path, const char* format, std::size_t maxBytes)
{
    std::string text;
    if (path.empty() || !ReadWholeFile(path, text, nullptr, {maxBytes, false}))
        return nlohmann::json::object();
    nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object() || document.value("format", "") != format)
        return nlohmann::json::object();
    return document;
}

bool WriteOwnFile(const std::string& path, const char* format, nlohmann::json document)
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
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

} // namespace qv
