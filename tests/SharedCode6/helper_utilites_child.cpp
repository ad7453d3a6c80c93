// A child program for the runner tests. Arguments are steps done in order:
//   print TEXT    TEXT and a line end on standard output (flushed)
//   stderr TEXT   the same on standard error
//   raw HEX       the bytes HEX (two hex digits each) on standard output,
//                 without a line end (flushed)
//   sleep MS      waits MS milliseconds
//   exit N        ends with exit code N
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const char *what = argv[i];
        const char *arg = argv[i + 1];
        if (std::strcmp(what, "print") == 0) {
            std::fprintf(stdout, "%s\n", arg);
            std::fflush(stdout);
        } else if (std::strcmp(what, "stderr") == 0) {
            std::fprintf(stderr, "%s\n", arg);
            std::fflush(stderr);
        } else if (std::strcmp(what, "raw") == 0) {
            for (const char *p = arg; p[0] && p[1]; p += 2) {
                const char hex[3] = {p[0], p[1], 0};
                std::fputc(int(std::strtol(hex, nullptr, 16)), stdout);
            }
            std::fflush(stdout);
        } else if (std::strcmp(what, "sleep") == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(arg)));
        } else if (std::strcmp(what, "exit") == 0) {
            return std::atoi(arg);
        }
    }
    return 0;
}
