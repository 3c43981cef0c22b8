// The holder's description in a lock file, read alike on both systems: the text after the first byte (which the
// holder keeps locked on Windows).
#include "platform/folderlock.h"

#include <algorithm>

#include "platform/files.h"

namespace qv {

std::string FolderLock::Holder(const std::string& path)
{
    constexpr long long kMostChars = 512; // a description is a program's name and a number
    const long long size = FileSize(path);
    std::string text;
    if (size <= 1 || !ReadFileAt(path, 1, static_cast<std::size_t>(std::min(size, kMostChars) - 1), text))
        return {};
    // Only the printable part: the file is another program's, and the text goes into a line of the panel.
    std::string shown;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            shown += c;
    while (!shown.empty() && shown.back() == ' ')
        shown.pop_back();
    return shown;
}

} // namespace qv
