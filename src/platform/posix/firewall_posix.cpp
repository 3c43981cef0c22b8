// No firewall is asked on POSIX: the environment's servers are reached as the system's own firewall allows.
#include "platform/firewall.h"

namespace qv {

Firewall& NativeFirewall()
{
    static NoFirewall instance;
    return instance;
}

} // namespace qv
