// Storage benchmarks: the blob codec against bare zlib, a large blob through the engine,
// and the cost of probing a notebook's password.
#include "storage/Derivations.h"
#include "storage/Engine.h"
#include "storage/FuncUnit.h"
#include "storage/Layout.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fstream>
#include <string>

namespace {

// Text-like data: compressible about as well as page documents are.
QByteArray SampleData(qsizetype size)
{
    static const QByteArray words[] = {"notebook ", "page ", "\\par ", "{\\b bold} ", "\xE6\xB5\x8B\xE8\xAF\x95 ",
                                       "attachment ", "\\f1\\fs24 ", "tree ", "1234 ", "\r\n"};
    QByteArray data;
    data.reserve(size);
    // Seeded with a fixed value, so every run and every benchmark that calls this gets the same
    // text, and the codec and bare zlib see identical input.
    QRandomGenerator generator(42);
    while (data.size() < size)
        data += words[generator.bounded(10)];
    // The last word can run past size (e.g. a 9-byte word appended at 65530 ends at 65539), so the
    // surplus is cut off.
    data.truncate(size);
    return data;
}

QByteArray RandomData(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    // Random bytes are effectively incompressible, which keeps the stored blob about as large as
    // the input.
    generator.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    return data;
}

void BM_BlobEncode(benchmark::State& state)
{
    const QByteArray plain = SampleData(state.range(0));
    for (auto _ : state) {
        // The copy sits inside the timed loop so that each call gets the unencoded text even if it
        // rewrites its argument; the copy's cost is therefore counted too.
        QByteArray stream = plain;
        qbk::BlobEncode(stream, QStringLiteral("密码"));
        benchmark::DoNotOptimize(stream.data());
    }
    // Throughput is counted on the plain size, so the codec and zlib figures compare the same
    // input bytes.
    state.SetBytesProcessed(state.iterations() * plain.size());
}

void BM_ZlibCompress(benchmark::State& state)
{
    const QByteArray plain = SampleData(state.range(0));
    for (auto _ : state) {
        // A fresh output buffer per call, as any caller of compress2 needs one.
        QByteArray out(int(compressBound(uLong(plain.size()))), Qt::Uninitialized);
        uLongf length = uLongf(out.size());
        compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(plain.constData()),
                  uLong(plain.size()), 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * plain.size());
}

void BM_BlobDecode(benchmark::State& state)
{
    const QByteArray plain = SampleData(state.range(0));
    QByteArray stored = plain;
    qbk::BlobEncode(stored, QStringLiteral("密码"));
    for (auto _ : state) {
        QByteArray stream = stored;
        qbk::BlobDecode(stream, QStringLiteral("密码"));
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(state.iterations() * plain.size());
}

void BM_ZlibUncompress(benchmark::State& state)
{
    const QByteArray plain = SampleData(state.range(0));
    // Compressed once, outside the loop, so only decompression is timed.
    QByteArray stored(int(compressBound(uLong(plain.size()))), Qt::Uninitialized);
    uLongf storedLength = uLongf(stored.size());
    compress2(reinterpret_cast<Bytef*>(stored.data()), &storedLength, reinterpret_cast<const Bytef*>(plain.constData()),
              uLong(plain.size()), 1);
    for (auto _ : state) {
        // The original length is known, so the output buffer is sized to it exactly.
        QByteArray out(plain.size(), Qt::Uninitialized);
        uLongf length = uLongf(out.size());
        uncompress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(stored.constData()),
                   storedLength);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * plain.size());
}

// The two sizes are 65,536 bytes and 8,388,608 bytes.
BENCHMARK(BM_ZlibCompress)->Arg(64 << 10)->Arg(8 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobEncode)->Arg(64 << 10)->Arg(8 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->Arg(64 << 10)->Arg(8 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobDecode)->Arg(64 << 10)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

// Peak resident memory since the last reset, in bytes (VmHWM).
long long PeakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    // Reads one token per line; when it is not the wanted key, the rest of that line (up to 1 MiB
    // of characters) is skipped.
    while (status >> key) {
        if (key == "VmHWM:") {
            long long kb = 0;
            status >> kb;
            // The file gives this value in kB.
            return kb * 1024;
        }
        status.ignore(1 << 20, '\n');
    }
    // Also reached when the file cannot be opened or has no such key.
    return 0;
}

long long ResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long long kb = 0;
            status >> kb;
            return kb * 1024;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

void ResetPeak()
{
    // The temporary stream is flushed and closed at the end of this statement, so the reset
    // happens before the caller goes on.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Store a 100 MB blob into a notebook row and read it back; reports the peak memory above
// what was resident before the blob existed, as a multiple of the blob's size.
void BM_LargeBlobThroughEngine(benchmark::State& state)
{
    const qsizetype size = state.range(0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.qbk"));
    qbk::CreateNotebookFile(path, qbk::DbPassword(QString()));
    qbk::Connection connection;
    connection.Open(path, qbk::DbPassword(QString()));
    double peakRatio = 0;
    for (auto _ : state) {
        // Emptying the table is kept out of the timing, so each timed pass stores into an empty
        // FILEDATA.
        state.PauseTiming();
        {
            qbk::DataSet rows(connection);
            rows.OpenTable(QStringLiteral("FILEDATA"));
            while (!rows.Eof())
                rows.Delete();
        }
        // Measured after the cleanup and before the blob is allocated, so the blob itself counts
        // toward the peak.
        const long long before = ResidentBytes();
        ResetPeak();
        state.ResumeTiming();
        {
            QByteArray blob = RandomData(size);
            qbk::DataSet rows(connection);
            rows.OpenTable(QStringLiteral("FILEDATA"));
            rows.Append();
            rows.SetText(QStringLiteral("UNIT"), qbk::UnitKey(QStringLiteral("p")));
            rows.SetBlob(QStringLiteral("FDATA"), blob);
            rows.Post();
            // The source buffer is released before the read, so the read's copy is not added on
            // top of it.
            blob = QByteArray();
            qbk::DataSet back(connection);
            // The table holds only the row just posted, so the reader's current row is that one.
            back.OpenTable(QStringLiteral("FILEDATA"));
            const QByteArray read = back.AsBlob(QStringLiteral("FDATA"));
            benchmark::DoNotOptimize(read.constData());
            if (read.size() != size)
                state.SkipWithError("blob read back with the wrong size");
        }
        // For example, a peak 350 MB above the earlier level with a 100 MB blob gives 3.5; only
        // the last iteration's ratio is kept.
        peakRatio = double(PeakResidentBytes() - before) / double(size);
    }
    // Doubled because each iteration both writes and reads the blob.
    state.SetBytesProcessed(state.iterations() * size * 2);
    state.counters["peak_x_blob"] = peakRatio;
}

// A fixed three passes, since each pass moves 100 MB of data.
BENCHMARK(BM_LargeBlobThroughEngine)->Arg(100 << 20)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TryConnect(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("probe.qbk"));
    qbk::CreateNotebookFile(path, qbk::DbPassword(QStringLiteral("abc")));
    const QString right = qbk::DbPassword(QStringLiteral("abc"));
    const QString wrong = qbk::DbPassword(QStringLiteral("abd"));
    // Argument 1 probes with the right password and 0 with a wrong one, so both paths are timed.
    const bool useRight = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(qbk::TryConnect(path, useRight ? right : wrong));
}

BENCHMARK(BM_TryConnect)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
