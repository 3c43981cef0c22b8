@echo off
rem Runtime detector of the Windows environment (the file keeps its old name: the control panel runs it by that
rem name). Tells the control panel whether the Visual C++ 2015-2022 runtime (version 14) of one architecture,
rem the one the shipped servers are built for, is installed and recent enough for them:
rem     vc2008_detector.bat [x86 ^| x64 ^| arm64]      (x86 when none is given)
rem The runtime's setup records each architecture under the 32-bit view of the registry, with its version in
rem Major, Minor and Bld. The servers of this environment are built with Visual Studio 2019 or later, whose
rem programs need version 14.20 at least: an older 14.x loads, and then fails on a missing entry point.
rem Prints "VC2008 runtime: INSTALLED", or "VC2008 runtime: MISSING" / "VC2008 runtime: OUTDATED 14.<minor>"
rem (the control panel reads only the word INSTALLED).
setlocal
set ARCH=%~1
if "%ARCH%"=="" set ARCH=x86
set NEED_MINOR=20
set INSTALLED=
set MAJOR=
set MINOR=
for /f "tokens=3" %%v in ('reg query "HKLM\SOFTWARE\Microsoft\VisualStudio\14.0\VC\Runtimes\%ARCH%" /v Installed /reg:32 2^>nul') do set INSTALLED=%%v
for /f "tokens=3" %%v in ('reg query "HKLM\SOFTWARE\Microsoft\VisualStudio\14.0\VC\Runtimes\%ARCH%" /v Major /reg:32 2^>nul') do set /a MAJOR=%%v
for /f "tokens=3" %%v in ('reg query "HKLM\SOFTWARE\Microsoft\VisualStudio\14.0\VC\Runtimes\%ARCH%" /v Minor /reg:32 2^>nul') do set /a MINOR=%%v
if not "%INSTALLED%"=="0x1" goto missing
if not "%MAJOR%"=="14" goto missing
if %MINOR% LSS %NEED_MINOR% goto outdated
echo VC2008 runtime: INSTALLED
goto :eof
:outdated
echo VC2008 runtime: OUTDATED 14.%MINOR%
goto :eof
:missing
echo VC2008 runtime: MISSING
