// A peer DLL that links the SDK-built service and the module's base.
int zvorvik_main() { return 0; }
