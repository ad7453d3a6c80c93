// The demo patch's item library (Upd1.0.0.3\020_demo_check.dll): its update
// step checks that the district dictionary the patch created in 1.0.0.2 is
// in the database and holds rows.
//
// It asks the database the way a patch author's library on the server would:
// through SQL*Plus ("sqlplus.exe" on PATH, as after an Oracle installation),
// with the logon and the statements written to its standard input, so the
// password never shows on a command line. The answer is SQL*Plus's exit
// code: WHENEVER SQLERROR makes a missing table or an empty one exit with 1.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

bool WriteAll(int fd, const std::string &text)
{
    const char *p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= size_t(n);
    }
    return true;
}

} // namespace

extern "C" __attribute__((visibility("default"))) bool IsUpdateComplete(const char *user, const char *password,
                                                                         const char *database)
{
    if (!user || !password || !*user)
        return false;
    std::string logon = std::string(user) + "/" + password;
    if (database && *database)
        logon += std::string("@") + database;
    const std::string script = "whenever sqlerror exit 1\n"
                               "connect " + logon + "\n"
                               "declare\n"
                               "  n number;\n"
                               "begin\n"
                               "  select count(*) into n from dict_district;\n"
                               "  if n = 0 then\n"
                               "    raise_application_error(-20001, 'dict_district is empty');\n"
                               "  end if;\n"
                               "end;\n"
                               "/\n"
                               "exit 0\n";

    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char program[] = "sqlplus.exe";
    char silent[] = "-S";
    char nolog[] = "/nolog";
    char *argv[] = {program, silent, nolog, nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    if (spawned != 0) {
        close(in[1]);
        return false;
    }
    // A child that ends early must not take the caller down with SIGPIPE.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    const bool written = WriteAll(in[1], script);
    close(in[1]);
    sigaction(SIGPIPE, &previous, nullptr);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
