// A program that imports a function of qvabsent.dll, which the build puts in a folder of its own where no search
// finds it: the loader refuses to start this program, as it refuses a server's program whose runtime is missing.
__declspec(dllimport) int QvAbsentFunction();

int main()
{
    return QvAbsentFunction();
}
