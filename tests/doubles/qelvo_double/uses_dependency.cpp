// Makes the collector import zvplanted.dll: the loader has to find it for the
// collector to load at all.
extern "C" __declspec(dllimport) int zvplanted_marker(void);

__attribute__((used)) int (*volatile zvplanted_import)(void) = &zvplanted_marker;
