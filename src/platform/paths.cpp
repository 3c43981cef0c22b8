/*
 * Cuts and joins paths purely as text. FolderOf, ParentFolder and BaseName each find the last '/'
 * or '\' with LastSeparator and cut there: FolderOf keeps the separator, ParentFolder drops it,
 * and BaseName takes what follows. JoinPath calls IsAbsolutePath so that an absolute name replaces
 * the folder.
 */
#include "platform/paths.h"

namespace qv {

namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

std::size_t LastSeparator(const std::string& path)
{
    return path.find_last_of("/\\");
}

} // namespace

std::string FolderOf(const std::string& path)
{
    const std::size_t cut = LastSeparator(path);
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string ParentFolder(const std::string& path)
{
    const std::size_t cut = LastSeparator(path);
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string BaseName(const std::string& path)
{
    const std::size_t cut = LastSeparator(path);
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool IsAbsolutePath(const std::string& path)
{
    if (path.empty())
        return false;
    if (IsSeparator(path[0]))
        return true;
    const char d = path[0];
    // Only the drive letter and colon are checked, so "c:x" also counts as absolute, while a lone
    // "C" does not.
    return path.size() >= 2 && path[1] == ':' && ((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z'));
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty() || IsAbsolutePath(name))
        return name;
    return IsSeparator(folder.back()) ? folder + name : folder + "/" + name;
}

} // namespace qv
