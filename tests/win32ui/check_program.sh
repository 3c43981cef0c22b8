#!/bin/sh
# Checks of the shipped Windows program file and its package:
#   check_program.sh PROGRAM.exe [PACKAGE.zip]
# The program: PE machine i386, GUI subsystem, imports only DLLs that every Windows has, under 1 MB, and the
# embedded manifest asks for administrator rights, Common Controls v6 and long paths. The package: the program and the
# runner folder's Windows data at their places in an environment's folder.
set -u
exe=$1
zipfile=${2:-}
objdump=i686-w64-mingw32-objdump
fail() {
    echo "check_program: $*" >&2
    exit 1
}
[ -f "$exe" ] || fail "$exe is missing: build the win32 preset first (cmake --build --preset win32)"
command -v "$objdump" >/dev/null || fail "$objdump is missing (Debian package binutils-mingw-w64-i686)"
headers=$("$objdump" -p "$exe") || fail "objdump cannot read $exe"

echo "$headers" | grep -q "file format pei-i386" || fail "$exe is not an i386 PE program"
echo "$headers" | grep -Eq "^Subsystem[[:space:]]+00000002" || fail "$exe is not a GUI subsystem program"

dlls=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
[ -n "$dlls" ] || fail "no imports found"
for dll in $dlls; do
    case $dll in
    kernel32.dll | user32.dll | gdi32.dll | comctl32.dll | shell32.dll | ws2_32.dll | advapi32.dll | ole32.dll | \
        oleaut32.dll | msvcrt.dll) ;;
    *) fail "$exe imports $dll, which is not a system DLL" ;;
    esac
done

sh "$(dirname "$0")/../wine/socket_imports.sh" "$objdump" "$exe" >/dev/null || fail "$exe: the port probe listens"

size=$(stat -c %s "$exe")
[ "$size" -lt 1000000 ] || fail "$exe has $size bytes, not under 1 MB (1,000,000 bytes)"

manifest=$(tr -d '\000' <"$exe" | sed -n '/<assembly /,/<\/assembly>/p')
echo "$manifest" | grep -q 'requestedExecutionLevel level="requireAdministrator"' ||
    fail "the manifest does not ask for administrator rights"
echo "$manifest" | grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' ||
    fail "the manifest does not name Common Controls v6"
echo "$manifest" | grep -q '<dpiAwareness[^>]*>PerMonitorV2' || fail "the manifest is not per-monitor DPI aware"
echo "$manifest" | grep -Eq '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true<' ||
    fail "the manifest does not declare long paths"

echo "$exe: i386, GUI, $size bytes, imports" $dlls

if [ -n "$zipfile" ]; then
    [ -f "$zipfile" ] || fail "$zipfile is missing: build the qv_package target of the win32 preset"
    listing=$(zip -sf "$zipfile") || fail "cannot list $zipfile"
    for entry in quorvel-panel.exe quorvelctl.exe runner/config.ini runner/languages/zh_cn.ini runner/languages/zh_tw.ini \
        runner/languages/en.ini runner/vc2008_detector.bat runner/res/apache/conf/httpd.conf runner/res/mysql/my.ini \
        runner/res/php/php.ini runner/res/phpmyadmin/config.inc.php; do
        echo "$listing" | grep -Eq "^[[:space:]]*$entry\$" || fail "$zipfile lacks $entry"
    done
    echo "$zipfile: complete"
fi
