// The edge where a test names a service: the name becomes its server, as the panel's own edge does it.
#pragma once

#include <string>

#include "core/records.h"

namespace qv::test {

// ApacheConfig when the name is the one ApacheConfig carries, MysqlConfig for any other name, which that record
// then carries.
inline ServerRecord& Server(const std::string& serviceName)
{
    if (serviceName == ApacheConfig.ServiceName)
        return ApacheConfig;
    MysqlConfig.ServiceName = serviceName;
    return MysqlConfig;
}

// The state a status word names ("" for a service not asked about yet).
inline ServiceState StateOf(const std::string& word)
{
    for (ServiceState s : {ServiceState::NotAsked, ServiceState::Running, ServiceState::Stopped, ServiceState::Missing})
        if (word == EnglishStateWord(s))
            return s;
    return ServiceState::Unknown;
}

} // namespace qv::test
