// The DLL that qv_needsabsent.exe imports; it is built into a folder of its own and never found at run time.
extern "C++" __declspec(dllexport) int QvAbsentFunction()
{
    return 0;
}
