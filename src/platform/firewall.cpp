/*
 * Fw() returns the firewall a test installed through SetFirewall, or the native one when none is
 * installed.
 */
#include "platform/firewall.h"

#include <atomic>

namespace qv {

namespace {
std::atomic<Firewall*> replacement{nullptr};
}

Firewall& Fw()
{
    Firewall* f = replacement.load();
    return f ? *f : NativeFirewall();
}

void SetFirewall(Firewall* f)
{
    replacement.store(f);
}

} // namespace qv
