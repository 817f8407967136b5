// What the recovery benchmarks need of the records, through the program's own code.
//
//   recovery-tool hold FOLDER N      keeps N records in FOLDER, each under a lock held as a
//                                    running window holds its own; prints "ready" once all are
//                                    written, and holds them until its input ends
//   recovery-tool decode FILE...     prints each record's view ("view NAME TEXT") and the bytes
//                                    the transfer would store ("byte OFFSET VALUE"), or fails
//   recovery-tool keep FOLDER N      writes one window's record N times, as N edits would (for
//                                    callgrind: --toggle-collect=RecoveryStore::keep*)
//   recovery-tool cost FOLDER N      times N writes of one window's record each way, alternating:
//                                    a plain write of the same bytes, the record's replacement
//                                    without and with sync; prints the medians and ratios
#include "scheme/privatefolder.h"
#include "scheme/recovery.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// A record as a window of the editor writes one: a named file, a view of every control.
RecoveryRecord sampleRecord(int n)
{
    RecoveryRecord record;
    record.savedAtMs = QDateTime::currentMSecsSinceEpoch();
    record.fileName = "/home/player/schemes/match-" + QByteArray::number(n) + ".wsc";
    record.known.exists = true;
    record.known.size = SchemeSize;
    for (int i = 0; i < SchemeSize; ++i)
        record.snapshot[i] = std::uint8_t(i * 37 + 11);
    record.scheme = record.snapshot;
    record.scheme[10] ^= 1;
    for (int i = 0; i < 60; ++i)
        record.view.append({QStringLiteral("control%1").arg(i), QString::number(i % 3)});
    return record;
}

int hold(const QByteArray& folder, int n)
{
    std::vector<std::unique_ptr<RecoveryStore>> stores;
    for (int i = 0; i < n; ++i) {
        stores.push_back(std::make_unique<RecoveryStore>(folder));
        const FileResult result = stores.back()->keep(sampleRecord(i));
        if (!result) {
            std::fprintf(stderr, "record %d: %s\n", i, qPrintable(result.error));
            return 1;
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}

int decode(int argc, char* argv[])
{
    int status = 0;
    for (int i = 0; i < argc; ++i) {
        QFile file(QString::fromLocal8Bit(argv[i]));
        const auto record = file.open(QIODevice::ReadOnly)
                                ? DecodeRecoveryRecord(file.read(RecoveryRecordLimit + 1))
                                : std::nullopt;
        if (!record) {
            std::printf("bad %s\n", argv[i]);
            status = 1;
            continue;
        }
        for (const auto& [name, text] : record->view)
            std::printf("view %s %s\n", qPrintable(name), qPrintable(text));
        for (int at = 0; at < SchemeSize; ++at)
            std::printf("byte %d %d\n", at, record->scheme[at]);
    }
    return status;
}

int keep(const QByteArray& folder, int n)
{
    RecoveryStore store(folder);
    RecoveryRecord record = sampleRecord(0);
    for (int i = 0; i < n; ++i) {
        record.scheme[29] = std::uint8_t(i);
        if (!store.keep(record))
            return 1;
    }
    store.drop();
    return 0;
}

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int cost(const QByteArray& folderPath, int n)
{
    PrivateFolder folder(folderPath);
    if (!folder.result()) {
        std::fprintf(stderr, "%s\n", qPrintable(folder.result().error));
        return 1;
    }
    RecoveryRecord record = sampleRecord(0);
    std::vector<double> encode, plain, replace, synced;
    const auto us = [](Clock::time_point from) {
        return std::chrono::duration<double, std::micro>(Clock::now() - from).count();
    };
    const QByteArray plainPath = folderPath + "/plain";
    for (int i = 0; i < n; ++i) {
        record.scheme[29] = std::uint8_t(i);
        auto t = Clock::now();
        const QByteArray bytes = EncodeRecoveryRecord(record);
        encode.push_back(us(t));

        // The least a write can be: the same bytes over a file already there.
        t = Clock::now();
        const int fd =
            ::open(plainPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() ||
            ::close(fd) != 0) {
            std::perror("plain write");
            return 1;
        }
        plain.push_back(us(t));

        t = Clock::now();
        if (!folder.replace("unsynced.record", bytes, false))
            return 1;
        replace.push_back(us(t));

        t = Clock::now();
        if (!folder.replace("synced.record", bytes, true))
            return 1;
        synced.push_back(us(t));
    }
    folder.remove("plain");
    folder.remove("unsynced.record");
    folder.remove("synced.record");
    const double e = median(encode), p = median(plain), r = median(replace), s = median(synced);
    std::printf("record: %lld bytes, %d writes each way, alternating (medians)\n",
                static_cast<long long>(EncodeRecoveryRecord(record).size()), n);
    std::printf("encode %.1f us, plain write %.1f us, record write %.1f us, synced %.1f us\n", e, p,
                r, s);
    std::printf("record write (encode + replace) / plain write: %.2f\n", (e + r) / p);
    std::printf("synced record write / unsynced record write: %.1f\n", s / r);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    const QByteArray command = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (command == "hold" && argc == 4)
        return hold(argv[2], std::atoi(argv[3]));
    if (command == "decode" && argc >= 3)
        return decode(argc - 2, argv + 2);
    if (command == "keep" && argc == 4)
        return keep(argv[2], std::atoi(argv[3]));
    if (command == "cost" && argc == 4)
        return cost(argv[2], std::atoi(argv[3]));
    std::fprintf(stderr,
                 "usage: %s hold FOLDER N | decode FILE... | keep FOLDER N | cost FOLDER N\n",
                 argv[0]);
    return 2;
}
