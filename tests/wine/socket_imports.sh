#!/bin/sh
# The port probe binds and never listens (a listen on the wildcard address raises the Windows firewall's prompt):
# the program imports bind from ws2_32.dll and no listen.
#   socket_imports.sh OBJDUMP PROGRAM.exe
set -u
objdump=$1
exe=$2
fail() {
    echo "socket_imports: $*" >&2
    exit 1
}
[ -f "$exe" ] || fail "$exe is missing"
imports=$("$objdump" -p "$exe" | awk '
    /DLL Name:/ { ws2 = (tolower($3) == "ws2_32.dll"); next }
    ws2 && NF >= 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ && $3 ~ /^[A-Za-z_]/ { print $3 }') || fail "objdump cannot read $exe"
echo "$imports" | grep -qx bind || fail "$exe imports no bind from ws2_32.dll (is the probe linked?)"
if echo "$imports" | grep -qx listen; then
    fail "$exe imports listen from ws2_32.dll"
fi
echo "$exe: ws2_32 imports" $imports
