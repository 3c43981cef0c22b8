// The parts of a path, as text: one rule each. A separator is "/" or "\" (the records' paths mix them); nothing
// is normalised and the file system is not asked.
#pragma once

#include <string>

namespace qv {

// The folder part of path, up to and including its last separator ("" when it has none). As the records keep
// folders: "C:\qv\apache\bin\httpd.exe" gives "C:\qv\apache\bin\".
std::string FolderOf(const std::string& path);
// The folder part of path without its last separator ("" when it has none): the parent of a file or of a folder
// given without a trailing separator. "C:\qv\apache\conf" gives "C:\qv\apache".
std::string ParentFolder(const std::string& path);
// The last part of path, after its last separator (the whole path when it has none).
std::string BaseName(const std::string& path);
// Whether path is absolute on either system: it starts with a separator, or with a drive letter and ":".
bool IsAbsolutePath(const std::string& path);
// name in folder: name itself when it is absolute or folder is empty, else folder and name with one separator
// between them ("/" when folder does not end with one).
std::string JoinPath(const std::string& folder, const std::string& name);

} // namespace qv
