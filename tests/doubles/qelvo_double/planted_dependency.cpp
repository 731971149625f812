// zvplanted.dll: a library that the collector double qelvo_with_dependency.dll
// imports. Built away from that collector, so that a test decides where the
// loader can find it.
extern "C" __declspec(dllexport) int zvplanted_marker(void) { return 1; }
