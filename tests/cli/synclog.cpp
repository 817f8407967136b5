// Preloaded into the program under test: notes, in order, each sync with what it synced ("sync
// file NAME" or "sync folder NAME") and each name given to a file (link, rename) in the file that
// ZSE_SYNC_LOG names, then does the call itself.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void note(const char* what, const char* name = "")
{
    const char* log = std::getenv("ZSE_SYNC_LOG");
    if (!log)
        return;
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const char* base = std::strrchr(name, '/');
    char line[512];
    const int n = std::snprintf(line, sizeof line, "%s %s\n", what, base ? base + 1 : name);
    if (n > 0 && ::write(fd, line, size_t(n)) != n)
        std::perror("synclog");
    ::close(fd);
}

// What descriptor fd is open on: "file NAME" or "folder NAME"; an unnamed file's name is the
// one the kernel shows for it ("#123 (deleted)").
void noteSync(int fd)
{
    struct stat info
    {
    };
    char link[64], target[4096] = "";
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    target[n > 0 ? n : 0] = '\0';
    const bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    note(folder ? "sync folder" : "sync file", target);
}

template <typename F> F real(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int fsync(int fd)
{
    noteSync(fd);
    return real<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd)
{
    noteSync(fd);
    return real<int (*)(int)>("fdatasync")(fd);
}

int linkat(int olddir, const char* oldpath, int newdir, const char* newpath, int flags)
{
    note("name", newpath);
    return real<int (*)(int, const char*, int, const char*, int)>("linkat")(olddir, oldpath,
                                                                          newdir, newpath, flags);
}

int renameat(int olddir, const char* oldpath, int newdir, const char* newpath)
{
    note("name", newpath);
    return real<int (*)(int, const char*, int, const char*)>("renameat")(olddir, oldpath, newdir,
                                                                         newpath);
}

int renameat2(int olddir, const char* oldpath, int newdir, const char* newpath, unsigned flags)
{
    note("name", newpath);
    return real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(
        olddir, oldpath, newdir, newpath, flags);
}
}
