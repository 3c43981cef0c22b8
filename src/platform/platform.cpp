/*
 * Os() returns the replacement installed by SetOs, else the native platform.
 */
#include "platform/platform.h"

namespace qv {

namespace {
Platform* replacement = nullptr;
}

Platform& Os()
{
    return replacement ? *replacement : NativePlatform();
}

void SetOs(Platform* p)
{
    replacement = p;
}

} // namespace qv
