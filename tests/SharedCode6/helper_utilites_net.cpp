// Stands in for "net" in the service tests: appends one line per call to the
// file named by NUV_TEST_NET_LOG (the arguments, each in brackets) and ends
// with the exit code given by NUV_TEST_NET_EXIT (default 0).
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (const char *log = std::getenv("NUV_TEST_NET_LOG")) {
        if (FILE *f = std::fopen(log, "a")) {
            for (int i = 1; i < argc; ++i)
                std::fprintf(f, "[%s]", argv[i]);
            std::fprintf(f, "\n");
            std::fclose(f);
        }
    }
    const char *code = std::getenv("NUV_TEST_NET_EXIT");
    return code ? std::atoi(code) : 0;
}
