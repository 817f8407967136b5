// zarnock-scheme: reads, compares, checks and sets the fields of scheme files from a shell.
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/writers.h"
#include "scheme/filename.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// The arguments as the system gave them: a file name need not be valid in the locale's
// encoding, and such a name still names its own file, not the one its decoded text would.
QStringList argumentsOf(int argc, char* argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(decodeName(QByteArray(argv[i])));
    return args;
}

// A standard descriptor that was closed is taken by /dev/null, read-only: no file this program
// opens can then become its output, and a write to it fails as it should.
void guardStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

} // namespace

int main(int argc, char* argv[])
{
    // A file-size limit then fails the write with "File too large" instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    guardStandardDescriptors();
    QCoreApplication app(argc, argv);
    QFile out, err;
    out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered,
             QFileDevice::DontCloseHandle);
    err.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered,
             QFileDevice::DontCloseHandle);

    const ParsedArguments parsed = parseArguments(argumentsOf(argc, argv));
    std::unique_ptr<Writer> writer;
    if (parsed.json)
        writer = std::make_unique<JsonWriter>(out, err);
    else
        writer = std::make_unique<TextWriter>(out, err);
    int status = ExitError;
    if (!parsed.invocation)
        writer->error(parsed.error);
    else
        status = runCommand(*parsed.invocation, *writer);
    // Output that could not be written (a full disk, a closed standard output, a reader gone)
    // is an error too, and so is a close that reports a write that failed late (a network file
    // system).
    QString why = writer->finish();
    if (why.isEmpty() && ::close(STDOUT_FILENO) != 0 && errno != EINTR && errno != EBADF)
        why = QString::fromLocal8Bit(std::strerror(errno));
    if (!why.isEmpty()) {
        // A file set wrote stays written: a script must not take the failure for "nothing done".
        const QString& written = writer->written();
        writer->error(QLatin1String(written.isEmpty() ? "" : "written; ") +
                          QStringLiteral("standard output: ") + why,
                      written);
        writer->finish();
        return ExitError;
    }
    return status;
}
