#include "platform/files.h"

namespace qv {

std::string NativePath(const std::string& path)
{
    std::string out = path;
    for (auto& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

bool ReadWholeFile(const std::string&, std::string&, int*) { return false; }
bool WriteFileAtomic(const std::string&, const std::string&, int*) { return false; }
bool FileExists(const std::string&) { return false; }

} // namespace qv
