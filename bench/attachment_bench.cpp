// Attachment benchmarks: storing one 100 MB file and writing it back out, each beside gzip -1
// (compressing) and gzip -d (decompressing) the same bytes, measured side by side in one run.
//
//   attachment_bench [SIZE_MB] [REPETITIONS]
//
// Every measurement runs in a child process of its own, so that its peak memory (the largest
// resident set, as the kernel reports it) is its own. The store's time is taken around the
// operation inside the child (opening the notebook is not counted); gzip's is its whole run.
#include "notebook/Attachments.h"
#include "notebook/Notebook.h"
#include "notebook/NotebookFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString kPassword = QStringLiteral("密码");
const QString kPage = QStringLiteral("页面");

struct Run {
    double seconds = 0;
    long peakKiB = 0;
};

// Runs argv in a child with stdout going to outPath (or inherited when empty); the child's
// time is what it prints on its stdout's first line when timeFromChild, else its wall time.
Run RunChild(const std::vector<QByteArray>& argv, const QString& outPath, bool timeFromChild)
{
    int timing[2];
    if (pipe(timing) != 0)
        std::abort();
    // Nothing buffered may be written twice by the child.
    std::fflush(stdout);
    QElapsedTimer wall;
    wall.start();
    const pid_t pid = fork();
    if (pid == 0) {
        close(timing[0]);
        if (!outPath.isEmpty()) {
            FILE* out = std::freopen(QFile::encodeName(outPath).constData(), "wb", stdout);
            if (!out)
                _exit(127);
        } else {
            dup2(timing[1], STDOUT_FILENO);
        }
        std::vector<char*> args;
        for (const QByteArray& arg : argv)
            args.push_back(const_cast<char*>(arg.constData()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(timing[1]);
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    Run run;
    run.seconds = wall.nsecsElapsed() / 1e9;
    char buffer[64] = {};
    const ssize_t got = read(timing[0], buffer, sizeof buffer - 1);
    close(timing[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0].constData());
        std::exit(1);
    }
    if (timeFromChild && got > 0)
        run.seconds = std::atof(buffer);
    run.peakKiB = usage.ru_maxrss;
    return run;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Text-like data: compressible about as well as documents are.
QByteArray TextData(qsizetype size)
{
    static const QByteArray words[] = {"notebook ", "page ", "\\par ", "{\\b bold} ", "\xE6\xB5\x8B\xE8\xAF\x95 ",
                                       "attachment ", "\\f1\\fs24 ", "tree ", "1234 ", "\r\n"};
    QByteArray data;
    data.reserve(size);
    QRandomGenerator generator(42);
    while (data.size() < size)
        data += words[generator.bounded(10)];
    data.truncate(size);
    return data;
}

// Data that does not compress: photographs, videos and archives, the usual large attachments.
QByteArray RandomData(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    return data;
}

// Child: store the file as an attachment of a new notebook; prints the seconds it took.
int ChildAdd(const QString& notebook, const QString& file)
{
    qbk::CreateNotebook(notebook, kPassword);
    qbk::Notebook book;
    book.Open(notebook, kPassword);
    QElapsedTimer timer;
    timer.start();
    qbk::AddAttachment(book, kPage, file);
    std::printf("%.6f\n", timer.nsecsElapsed() / 1e9);
    return 0;
}

// Child: write the notebook's one attachment into folder; prints the seconds it took.
int ChildPut(const QString& notebook, const QString& folder)
{
    qbk::Notebook book;
    book.Open(notebook, kPassword);
    const QList<qint64> ids = qbk::AttachmentIds(book.connection(), kPage);
    QElapsedTimer timer;
    timer.start();
    qbk::PutFiles(book, kPage, ids, folder);
    std::printf("%.6f\n", timer.nsecsElapsed() / 1e9);
    return 0;
}

void Compare(const QString& kind, const QByteArray& data, int repetitions, const QTemporaryDir& dir)
{
    const QString file = dir.filePath(QStringLiteral("file.bin"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size())
            std::abort();
    }
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QString gz = dir.filePath(QStringLiteral("file.gz"));
    const QString notebook = dir.filePath(QStringLiteral("bench.qbk"));
    const QString folder = dir.filePath(QStringLiteral("out"));
    std::vector<double> add, gzip, put, gunzip, addPeak, gzipPeak, putPeak;
    for (int i = 0; i < repetitions; ++i) {
        QFile::remove(notebook);
        QDir(folder).removeRecursively();
        // Alternating, so that both see the same state of the machine.
        const Run a = RunChild({self, "--add", QFile::encodeName(notebook), QFile::encodeName(file)}, {}, true);
        const Run g = RunChild({"gzip", "-1", "-c", QFile::encodeName(file)}, gz, false);
        const Run p = RunChild({self, "--put", QFile::encodeName(notebook), QFile::encodeName(folder)}, {}, true);
        const Run d = RunChild({"gzip", "-d", "-c", QFile::encodeName(gz)}, dir.filePath(QStringLiteral("back.bin")), false);
        add.push_back(a.seconds);
        gzip.push_back(g.seconds);
        put.push_back(p.seconds);
        gunzip.push_back(d.seconds);
        addPeak.push_back(a.peakKiB);
        gzipPeak.push_back(g.peakKiB);
        putPeak.push_back(p.peakKiB);
    }
    const double mb = data.size() / 1048576.0;
    const double fileKiB = data.size() / 1024.0;
    std::printf("\n%s data, %.0f MB, %d repetitions (medians)\n", qPrintable(kind), mb, repetitions);
    std::printf("  store one file     %7.3f s  %7.1f MB/s   peak %6.0f MiB = %.2f x file\n", Median(add), mb / Median(add),
                Median(addPeak) / 1024, Median(addPeak) / fileKiB);
    std::printf("  gzip -1            %7.3f s  %7.1f MB/s   peak %6.0f MiB\n", Median(gzip), mb / Median(gzip),
                Median(gzipPeak) / 1024);
    std::printf("  -> store / gzip -1 throughput: %.2f (goal >= 0.6)\n", Median(gzip) / Median(add));
    std::printf("  write it back out  %7.3f s  %7.1f MB/s   peak %6.0f MiB = %.2f x file\n", Median(put), mb / Median(put),
                Median(putPeak) / 1024, Median(putPeak) / fileKiB);
    std::printf("  gzip -d            %7.3f s  %7.1f MB/s\n", Median(gunzip), mb / Median(gunzip));
    std::printf("  -> write-out / gzip -d throughput: %.2f\n", Median(gunzip) / Median(put));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == u"--add")
        return ChildAdd(args[2], args[3]);
    if (args.size() == 4 && args[1] == u"--put")
        return ChildPut(args[2], args[3]);

    const qsizetype size = qsizetype(args.value(1, QStringLiteral("100")).toInt()) << 20;
    const int repetitions = std::max(1, args.value(2, QStringLiteral("5")).toInt());
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("attachment_bench-XXXXXX")));
    std::printf("Files in %s\n", qPrintable(dir.path()));
    Compare(QStringLiteral("Incompressible"), RandomData(size), repetitions, dir);
    Compare(QStringLiteral("Text-like"), TextData(size), repetitions, dir);
    return 0;
}
