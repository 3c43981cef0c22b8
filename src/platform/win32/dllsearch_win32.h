// Where the program looks for DLLs: the system folder only.
#pragma once

namespace qv::win32 {

// Limits the search for every DLL the process (or a system library on its behalf) loads by name to the
// system folder, so that a DLL placed beside the program or in the working folder is never picked up. Called
// first thing in the program. SetDefaultDllDirectories is looked up at run time: Windows 7 has it only with
// update KB2533623; without it the working folder is at least taken out of the search. True when the system
// folder alone is searched from now on.
bool RestrictDllSearchToSystem();

} // namespace qv::win32
