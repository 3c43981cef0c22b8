@echo off
rem Runtime detector of the Windows environment (the file keeps its old name: the control panel runs it by that
rem name). Tells the control panel whether the Visual C++ runtime that the shipped Apache and PHP modules need,
rem the 2015-2022 one (version 14, x86), is installed: by its registry entry, or by its library in the system
rem folder that 32-bit programs load from.
rem Prints "VC2008 runtime: INSTALLED" or "VC2008 runtime: MISSING" (the words the control panel reads).
reg query "HKLM\SOFTWARE\WOW6432Node\Microsoft\VisualStudio\14.0\VC\Runtimes\x86" /v Installed 2>nul | find "0x1" >nul && goto found
reg query "HKLM\SOFTWARE\Microsoft\VisualStudio\14.0\VC\Runtimes\x86" /v Installed 2>nul | find "0x1" >nul && goto found
if exist "%SystemRoot%\SysWOW64\vcruntime140.dll" goto found
if not exist "%SystemRoot%\SysWOW64" if exist "%SystemRoot%\System32\vcruntime140.dll" goto found
echo VC2008 runtime: MISSING
goto :eof
:found
echo VC2008 runtime: INSTALLED
