// Preloaded into the program under test: the file system it writes to has no unnamed files
// (O_TMPFILE) and renames that cannot refuse to replace (RENAME_NOREPLACE), as some FUSE file
// systems do.
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>

extern "C" {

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
