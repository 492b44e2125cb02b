// Imports what the executable check must reject with --floor: functions
// newer than the oldest supported Windows, and one missing from the import
// table. The program is only read, never run.
#include <windows.h>

int main(int argc, char**) {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    if (argc > 5) Beep(440, 10);
    return static_cast<int>(GetTickCount64() % 2 + now.dwLowDateTime % 2);
}
