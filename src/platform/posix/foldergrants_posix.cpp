// No access lists are changed on POSIX: the servers drop to users of their own (Apache's and MariaDB's).
#include "platform/foldergrants.h"

namespace qv {

FolderGrants& NativeFolderGrants()
{
    static NoFolderGrants instance;
    return instance;
}

} // namespace qv
