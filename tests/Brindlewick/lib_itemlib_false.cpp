// An item library whose update step fails.
extern "C" __attribute__((visibility("default"))) bool IsUpdateComplete(const char *, const char *, const char *)
{
    return false;
}
