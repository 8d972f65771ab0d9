// Helper of the two-process mutex test: creates the named mutex given as its argument and exits
// 3 when it already existed, 0 when this process made it, 1 on failure.
#include "windows.h"

int main(int argc, char** argv)
{
    if (argc < 2) return 1;
    HANDLE mutex = CreateMutexA(nullptr, TRUE, argv[1]);
    if (!mutex) return 1;
    int result = GetLastError() == ERROR_ALREADY_EXISTS ? 3 : 0;
    CloseHandle(mutex);
    return result;
}
