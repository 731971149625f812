// A module with one export, loaded by the text tests from a long path.
extern "C" __declspec(dllexport) int tiny_module_answer() { return 42; }
