// zarnock-scheme: reads, compares, checks and sets the fields of scheme files from a shell.
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/writers.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// The first argument that does not survive decoding and encoding unchanged (a file name that is
// not valid in the locale's encoding, which would name another file), or -1.
int undecodableArgument(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        if (QFile::encodeName(QFile::decodeName(raw)) != raw)
            return i;
    }
    return -1;
}

// The bytes as text, those outside printable ASCII as \xHH.
QString escaped(const QByteArray& raw)
{
    QString text;
    for (const char c : raw) {
        const auto byte = uchar(c);
        if (byte >= 0x20 && byte < 0x7F)
            text += QChar(byte);
        else
            text += QStringLiteral("\\x%1").arg(byte, 2, 16, QChar(u'0'));
    }
    return text;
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

    const ParsedArguments parsed = parseArguments(QCoreApplication::arguments().mid(1));
    std::unique_ptr<Writer> writer;
    if (parsed.json)
        writer = std::make_unique<JsonWriter>(out, err);
    else
        writer = std::make_unique<TextWriter>(out, err);
    int status = ExitError;
    if (const int bad = undecodableArgument(argc, argv); bad > 0)
        writer->error(QStringLiteral("argument %1 is not valid in the current encoding (%2); "
                                     "nothing was done")
                          .arg(bad)
                          .arg(escaped(argv[bad])));
    else if (!parsed.invocation)
        writer->error(parsed.error);
    else
        status = runCommand(*parsed.invocation, *writer);
    // Output that could not be written (a full disk, a closed standard output) is an error too.
    if (const QString why = writer->finish(); !why.isEmpty()) {
        writer->error(QStringLiteral("standard output: ") + why);
        writer->finish();
        return ExitError;
    }
    return status;
}
