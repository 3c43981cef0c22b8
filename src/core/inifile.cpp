#include "core/inifile.h"

namespace qv {

TIniFile::TIniFile(const std::string& fileName)
{
    if (!fileName.empty())
        LoadFromFile(fileName);
}

bool TIniFile::LoadFromFile(const std::string&) { return false; }

std::string TIniFile::ReadValue(const std::string&, const std::string& defaultValue) const { return defaultValue; }

} // namespace qv
