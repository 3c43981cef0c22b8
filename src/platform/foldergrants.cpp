/*
 * Grants() returns the folder-grants object a test installed through SetFolderGrants, or the
 * native one when none is installed.
 */
#include "platform/foldergrants.h"

#include <atomic>

namespace qv {

namespace {
std::atomic<FolderGrants*> replacement{nullptr};
}

FolderGrants& Grants()
{
    FolderGrants* g = replacement.load();
    return g ? *g : NativeFolderGrants();
}

void SetFolderGrants(FolderGrants* g)
{
    replacement.store(g);
}

} // namespace qv
