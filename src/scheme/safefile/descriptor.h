#pragma once

// What every part of the safe-file unit shares: an owned file descriptor and a look at a file.

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace SafeFile {

// Owns a file descriptor and closes it when it goes out of scope.
class Descriptor
{
  public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_fd(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(); }

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd)
    {
        close();
        m_fd = fd;
    }
    explicit operator bool() const { return m_fd >= 0; }
    // Closes now; the error a close reports (a delayed write error), or 0.
    int close()
    {
        const int fd = std::exchange(m_fd, -1);
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

  private:
    int m_fd;
};

// How an open file stands; none when it cannot be looked at (errno says why).
inline std::optional<struct stat> statOf(int fd)
{
    struct stat info = {};
    return ::fstat(fd, &info) == 0 ? std::optional(info) : std::nullopt;
}

// How the entry name in a folder stands, the entry itself and never what a link leads to.
inline std::optional<struct stat> entryIn(int folder, const QByteArray& name)
{
    struct stat info = {};
    return ::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
               ? std::optional(info)
               : std::nullopt;
}

inline bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the entry name in a folder is the open file fd, and not one put there since.
inline bool namesFile(int folder, const QByteArray& name, int fd)
{
    const auto mine = statOf(fd);
    const auto named = entryIn(folder, name);
    return mine && named && sameFile(*mine, *named);
}

} // namespace SafeFile
