// An item library whose update step succeeds. It writes the user and the
// database it was given (never the password) into the file named by
// NUV_ITEMLIB_RECORD, so the test sees what the executor passed, and answers
// true only when it got a non-empty password.
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" __attribute__((visibility("default"))) bool IsUpdateComplete(const char *user, const char *password,
                                                                         const char *database)
{
    if (const char *record = std::getenv("NUV_ITEMLIB_RECORD")) {
        if (FILE *f = std::fopen(record, "w")) {
            std::fprintf(f, "%s\n%s\n", user, database);
            std::fclose(f);
        }
    }
    return password && std::strlen(password) > 0;
}
