// The Visual C++ runtime the Windows servers need: which architecture their programs are built for, whether the
// runtime of that architecture (recent enough) is installed, and where to get it.
#pragma once

#include <string>
#include <vector>

namespace qv {

// The machine a Windows program file is built for, read from its PE header: "x86", "x64", "arm64", or empty when
// the file is missing, unreadable or no Windows program.
std::string ProgramArchitecture(const std::string& path);

// The architectures of the servers' programs (Apache, PHP, MySQL, as the records resolve them), each once, in
// that order; "x86" alone when none of them can be read (the detector's old question).
std::vector<std::string> ServerArchitectures();

// The runtime detector's command line for one architecture: "<runner>vc2008_detector.bat <arch>".
std::string VCDetectorCommandLine(const std::string& architecture);

// What the runtime check found: the first architecture whose runtime the detector does not report installed
// (empty when every server's is), and whether the runner folder holds that runtime's installer.
struct RuntimeCheck {
    std::string missing;
    bool installerHere = false;
};
RuntimeCheck CheckRuntime();

// The installer of the runtime of one architecture in the runner folder (vcredist_<arch>.exe).
std::string RuntimeInstallerPath(const std::string& architecture);

// The page from which the Visual C++ 2015-2022 runtimes of every architecture are downloaded.
inline constexpr const char* RuntimeDownloadPage = "https://learn.microsoft.com/cpp/windows/latest-supported-vc-redist";

} // namespace qv
