// A loadable library for the library-loading tests: an item library's entry
// point that answers whether all three texts are given.
#include <cstring>

extern "C" __attribute__((visibility("default"))) bool IsUpdateComplete(const char *user, const char *password,
                                                                        const char *database)
{
    return user && password && database && std::strcmp(user, "scott") == 0 && std::strcmp(password, "tiger") == 0;
}
