// Service control: status queries, installation and removal, start and stop of the two services.
#pragma once

#include <string>

namespace qv {

// Status word of the service ("running", "stopped", "failed", "unknown"), recorded in ApacheConfig.Status or
// MysqlConfig.Status; delivered in status and returned.
std::string GetServiceStatus(const std::string& serviceName, std::string& status);
inline std::string GetServiceStatus(const std::string& serviceName)
{
    std::string status;
    return GetServiceStatus(serviceName, status);
}

// True when the installed service runs this installation's executable (or nothing could be read).
bool checkSevicePath(const std::string& serviceName);

bool InstallService(const std::string& serviceName);
bool UninstallService(const std::string& serviceName);
// Removes both services (one retry each); true when both are gone.
bool UninstallAllServices();
bool IsVCInstalled();
void InstallVC();

bool RestartService(const std::string& serviceName, bool installIfMissing, bool secondAttempt);
bool StopService(const std::string& serviceName, bool removeAfterwards);

// Fills every record, queries both services, regenerates the configuration files, asks the servers for their
// versions and writes the version and location lines.
void InitConfig();

} // namespace qv
