/* bench_floor_c.dll: the floor of a C DLL, for the load benchmark. No
 * runtime at all (linked with -nostdlib and an entry of its own), and only
 * the three registry functions that every event reads with as imports: what
 * any DLL that reads the product's switches costs a host to load and free,
 * whatever its compiler. */
#include <windows.h>

/* Reads one consent value. Nothing calls it; it is kept (its address is an
 * exported variable's value) so that the imports are there. */
static DWORD read_consent(void) {
    HKEY key = NULL;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Zentravo Tavrin\\prefs", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return 0;
    if (RegQueryValueExW(key, L"eula", NULL, NULL, (BYTE*)&value, &size) != ERROR_SUCCESS) value = 0;
    RegCloseKey(key);
    return value;
}

__declspec(dllexport) DWORD (*const floor_read_consent)(void) = read_consent;

/* The image's entry: nothing to set up or tear down. */
BOOL WINAPI floor_entry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
