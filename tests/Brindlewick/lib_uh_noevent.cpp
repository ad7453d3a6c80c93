// An update handler library without HandleEvent.
extern "C" __attribute__((visibility("default"))) void SetConnectionStr(const char *) {}
