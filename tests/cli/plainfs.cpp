// Preloaded into the program under test: the file system it writes to has no unnamed files
// (O_TMPFILE) and renames that cannot refuse to replace (RENAME_NOREPLACE), as some FUSE file
// systems do. With ZSE_TAKE_SIDE_FILE set, another save takes the first new file the program
// makes beside its target (".wsc-...") for a leftover before the program locks it, and puts a
// file of its own in its place. With ZSE_SWAP_SIDE_FILE naming a file, when the program first
// locks a file beside its target that it opened to read (a leftover it means to remove), the
// leftover's save renames it away and another save puts that file, which it holds locked, at its
// name.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

extern "C" {

int flock(int fd, int operation)
{
    const auto real = reinterpret_cast<int (*)(int, int)>(::dlsym(RTLD_NEXT, "flock"));
    char self[64], name[4096];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(self, name, sizeof name - 1);
    if (length <= 0)
        return real(fd, operation);
    name[length] = '\0';
    const char* base = std::strrchr(name, '/');
    if (!base || std::strncmp(base + 1, ".wsc-", 5) != 0)
        return real(fd, operation);
    const bool reading = (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY;
    static bool swapped = false;
    const char* swap = std::getenv("ZSE_SWAP_SIDE_FILE");
    if (!swapped && swap && *swap && reading) {
        swapped = true;
        // The other save holds its new file's lock, as every save does, until the program ends.
        const int other = ::open(swap, O_RDONLY | O_CLOEXEC);
        if (other < 0 || real(other, LOCK_EX | LOCK_NB) != 0 || ::rename(swap, name) != 0)
            std::perror("plainfs");
    }
    static bool taken = false;
    const char* take = std::getenv("ZSE_TAKE_SIDE_FILE");
    if (!taken && take && *take && !reading) {
        taken = true;
        ::unlink(name);
        const int other = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (other >= 0) {
            if (::write(other, "taken", 5) != 5)
                std::perror("plainfs");
            ::close(other);
        }
    }
    return real(fd, operation);
}

int openat(int folder, const char* name, int flags, ...)
{
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list rest;
        va_start(rest, flags);
        mode = mode_t(va_arg(rest, int));
        va_end(rest);
    }
    using Real = int (*)(int, const char*, int, ...);
    return reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "openat"))(folder, name, flags, mode);
}

int renameat2(int olddir, const char* oldpath, int newdir, const char* newpath, unsigned flags)
{
    if ((flags & RENAME_NOREPLACE) != 0) {
        errno = EINVAL;
        return -1;
    }
    using Real = int (*)(int, const char*, int, const char*, unsigned);
    return reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "renameat2"))(olddir, oldpath, newdir, newpath,
                                                                   flags);
}
}
