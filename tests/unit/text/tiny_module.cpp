// A module with one export, loaded by the text tests from a long path.
#include "common/runtime_unload.h"

extern "C" __declspec(dllexport) int tiny_module_answer() { return 42; }

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    orvik::release_runtime_on_unload(reason, reserved);
    return TRUE;
}
