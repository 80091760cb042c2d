// A library without resources of its own that links against one which has some: its lookups
// must not find the other library's table.
extern "C" int ResourceProbeAnswer();
extern "C" __attribute__((visibility("default"))) int ResourceUserAnswer() {
    return ResourceProbeAnswer() + 1;
}
