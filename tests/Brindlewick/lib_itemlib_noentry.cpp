// A library that is no item library: it lacks IsUpdateComplete.
extern "C" __attribute__((visibility("default"))) int SomethingElse() { return 1; }
