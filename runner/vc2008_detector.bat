#!/bin/sh
# Runtime detector of the Linux environment. The control panel asks it whether the VC2008 runtime is present;
# that runtime belongs to the Windows servers and does not apply to Debian's, so the answer is always yes.
echo "VC2008 runtime: INSTALLED (not needed on Linux)"
