// A tiny library that the module tests load at run time.
extern "C" __attribute__((visibility("default"))) int ProbeAnswer() { return 42; }
extern "C" __attribute__((visibility("default"))) const void* ProbeAddress() {
    return reinterpret_cast<const void*>(&ProbeAnswer);
}
