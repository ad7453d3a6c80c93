// Stands in for an outside utility (lsnrctl) in the session tests: appends
// one line per call to the file named by NUV_TEST_TOOL_LOG (the program's
// name, then the arguments, each in brackets) and ends with the exit code
// given by NUV_TEST_TOOL_EXIT (default 0), or with 1 when its first
// argument equals NUV_TEST_TOOL_FAIL_ON.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (const char *log = std::getenv("NUV_TEST_TOOL_LOG")) {
        if (FILE *f = std::fopen(log, "a")) {
            const char *slash = std::strrchr(argv[0], '/');
            std::fprintf(f, "%s", slash ? slash + 1 : argv[0]);
            for (int i = 1; i < argc; ++i)
                std::fprintf(f, "[%s]", argv[i]);
            std::fprintf(f, "\n");
            std::fclose(f);
        }
    }
    const char *failOn = std::getenv("NUV_TEST_TOOL_FAIL_ON");
    if (failOn && argc > 1 && std::strcmp(argv[1], failOn) == 0)
        return 1;
    const char *code = std::getenv("NUV_TEST_TOOL_EXIT");
    return code ? std::atoi(code) : 0;
}
