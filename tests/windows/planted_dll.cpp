// A DLL planted beside a program: built once as a fake user32.dll that
// offers the synthetic pointer API, once as an innocent probe DLL.
#include <windows.h>

extern "C" __declspec(dllexport) void* CreateSyntheticPointerDevice(unsigned, unsigned, unsigned) {
    return reinterpret_cast<void*>(0x1234);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
