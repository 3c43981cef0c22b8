@echo off
rem Runtime detector of the Windows environment: tells the control panel whether the Visual C++ 2008
rem runtime (x86) that the servers need is installed, by its side-by-side manifest or its uninstall entry.
rem Prints "VC2008 runtime: INSTALLED" or "VC2008 runtime: MISSING".
dir /b "%SystemRoot%\WinSxS\Manifests\x86_microsoft.vc90.crt_1fc8b3b9a1e18e3b_*.manifest" >nul 2>&1 && goto found
reg query "HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{9BE518E6-ECC6-35A9-88E4-87755C07200F}" >nul 2>&1 && goto found
reg query "HKLM\SOFTWARE\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall\{9BE518E6-ECC6-35A9-88E4-87755C07200F}" >nul 2>&1 && goto found
echo VC2008 runtime: MISSING
goto :eof
:found
echo VC2008 runtime: INSTALLED
