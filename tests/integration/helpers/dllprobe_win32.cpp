// A probe of the program's DLL search for the Windows integration tests:
//   qv_dllprobe NAME [restricted]
// loads the DLL NAME by its bare name (after restricting the search as the panel does at its start, when
// "restricted" is given) and ends with 0 when a DLL was loaded, 1 when none was found, 2 when the search could
// not be restricted.
#include <windows.h>

#include "platform/win32/dllsearch_win32.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 3;
    if (argc > 2 && lstrcmpW(argv[2], L"restricted") == 0 && !qv::win32::RestrictDllSearchToSystem())
        return 2;
    return LoadLibraryW(argv[1]) ? 0 : 1;
}
