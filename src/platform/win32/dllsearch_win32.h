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

namespace qv::win32 {

// Sets the process's error mode so that the system never shows a box of its own for a failure it can report:
// the loader's "the program can't start because X.dll is missing" box above all, but also "no disk in the
// drive". Children started afterwards inherit the mode (the process layer passes no CREATE_DEFAULT_ERROR_MODE),
// so a server's version command that misses its runtime ends with STATUS_DLL_NOT_FOUND instead of waiting for a
// click on a box nobody expects. Called first thing, with RestrictDllSearchToSystem, by both programs.
void QuietLoaderErrors();

} // namespace qv::win32
