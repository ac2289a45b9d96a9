// Import and export benchmarks, each beside tar reading the same folder, in one run:
//
//   transfer_bench [REPETITIONS]
//
// 1. A folder of 2,000 files in 200 folders (30 MB, a third of it incompressible) is imported
//    into a new notebook and the page tree is exported again; each is timed around the core's
//    call (opening the notebook is not counted) and compared with "tar -c" of the same folder,
//    whose output goes through a pipe to /dev/null (GNU tar reads nothing when its archive is
//    /dev/null itself).
// 2. Every page of a notebook of 10,000 pages is exported by one "qbk export" command, timed
//    as a whole, beside tar of the folder tree it writes.
#include "notebook/Export.h"
#include "notebook/Import.h"
#include "notebook/Notebook.h"
#include "notebook/NotebookFiles.h"
#include "storage/Derivations.h"
#include "storage/PageRows.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString kPassword = QStringLiteral("密码");

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Text-like bytes (compressible about as well as documents are), or random ones (pictures,
// archives).
QByteArray FileData(qsizetype size, bool random, QRandomGenerator& generator)
{
    QByteArray data(size, Qt::Uninitialized);
    if (random) {
        for (char& byte : data)
            byte = char(generator.generate() & 0xFF);
        return data;
    }
    static const QByteArray words[] = {"notebook ", "page ", "\\par ", "{\\b bold} ", "\xE6\xB5\x8B\xE8\xAF\x95 ",
                                       "attachment ", "\\f1\\fs24 ", "tree ", "1234 ", "\r\n"};
    data.clear();
    while (data.size() < size)
        data += words[generator.bounded(10)];
    data.truncate(size);
    return data;
}

// 200 folders of 10 files, 30 MB in all; sizes vary between 1 and 30 KB around 15.7 KB.
qint64 MakeSource(const QString& root)
{
    QRandomGenerator generator(2024);
    qint64 total = 0;
    for (int folder = 0; folder < 200; ++folder) {
        const QString path = QStringLiteral("%1/top/folder %2").arg(root).arg(folder, 3, 10, QLatin1Char('0'));
        QDir().mkpath(path);
        for (int file = 0; file < 10; ++file) {
            const qsizetype size = 1024 + qsizetype(generator.bounded(29500));
            QFile out(QStringLiteral("%1/file %2.%3").arg(path).arg(file).arg(file % 3 == 0 ? "jpg" : "txt"));
            if (!out.open(QIODevice::WriteOnly) || out.write(FileData(size, file % 3 == 0, generator)) != size)
                std::abort();
            total += size;
        }
    }
    return total;
}

double Tar(const QString& folder)
{
    QElapsedTimer timer;
    timer.start();
    QProcess tar;
    tar.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("tar -cf - -C \"$1\" . | cat > /dev/null"),
                                     QStringLiteral("sh"), folder});
    if (!tar.waitForFinished(-1) || tar.exitCode() != 0)
        std::abort();
    return timer.nsecsElapsed() / 1e9;
}

void ImportAndExport(const QTemporaryDir& dir, int repetitions)
{
    const QString source = dir.filePath(QStringLiteral("source"));
    const qint64 bytes = MakeSource(source);
    const QString notebook = dir.filePath(QStringLiteral("bench.qbk"));
    const QString out = dir.filePath(QStringLiteral("out"));
    std::vector<double> tar, import, exported;
    for (int i = 0; i < repetitions; ++i) {
        QFile::remove(notebook);
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        qbk::CreateNotebook(notebook, kPassword);
        qbk::Notebook book;
        book.Open(notebook, kPassword);
        qbk::PageTreeModel tree;

        tar.push_back(Tar(source));
        QElapsedTimer timer;
        timer.start();
        const qbk::ImportResult result = qbk::ImportPaths(book, tree, -1, {source + QStringLiteral("/top")});
        import.push_back(timer.nsecsElapsed() / 1e9);
        if (result.files != 2000 || result.pages != 201)
            std::abort();
        timer.start();
        const qbk::ExportResult written = qbk::ExportPages(book, tree, {0}, out, qbk::ExportKind::All);
        exported.push_back(timer.nsecsElapsed() / 1e9);
        if (written.files != 2000)
            std::abort();
    }
    const double mb = bytes / 1048576.0;
    std::printf("\n2,000 files in 200 folders, %.1f MB, %d repetitions (medians)\n", mb, repetitions);
    std::printf("  tar -c | cat > /dev/null  %7.3f s  %7.1f MB/s\n", Median(tar), mb / Median(tar));
    std::printf("  import                    %7.3f s  %7.1f MB/s  throughput / tar's: %.2f\n", Median(import),
                mb / Median(import), Median(tar) / Median(import));
    std::printf("  export                    %7.3f s  %7.1f MB/s  throughput / tar's: %.2f\n", Median(exported),
                mb / Median(exported), Median(tar) / Median(exported));
}

// A notebook of 100 top-level pages with 99 children each, every page with a small document.
void MakeLargeNotebook(const QString& path)
{
    qbk::CreateNotebook(path, kPassword);
    qbk::Notebook book;
    book.Open(path, kPassword);
    qbk::TreeLines lines;
    for (int top = 0; top < 100; ++top) {
        lines.append({0, QStringLiteral("Chapter %1").arg(top)});
        for (int child = 1; child < 100; ++child)
            lines.append({1, QStringLiteral("Section %1.%2").arg(top).arg(child)});
    }
    qbk::Transaction transaction(book.connection());
    book.SaveTree(lines);
    for (const qbk::TreeLine& line : lines)
        book.SavePageDocument(line.name, "{\\rtf1\\ansi " + line.name.toUtf8() + "\\par }");
    transaction.Commit();
}

void LargeExport(const QTemporaryDir& dir, int repetitions, const QString& qbk)
{
    const QString notebook = dir.filePath(QStringLiteral("large.qbk"));
    MakeLargeNotebook(notebook);
    const QString out = dir.filePath(QStringLiteral("large-out"));
    std::vector<double> command, tar;
    for (int i = 0; i < repetitions; ++i) {
        QDir(out).removeRecursively();
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QBK_PASSWORD"), kPassword);
        process.setProcessEnvironment(environment);
        QElapsedTimer timer;
        timer.start();
        process.start(qbk, {QStringLiteral("export"), notebook, QStringLiteral("--to"), out});
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            std::fprintf(stderr, "qbk export failed: %s\n", process.readAllStandardError().constData());
            std::exit(1);
        }
        command.push_back(timer.nsecsElapsed() / 1e9);
        tar.push_back(Tar(out));
    }
    std::printf("\nqbk export of every page of a 10,000-page notebook, one command, %d repetitions (medians)\n",
                repetitions);
    std::printf("  qbk export (whole command)    %7.3f s\n", Median(command));
    std::printf("  tar -c of the folders written %7.3f s  -> export takes %.1f x tar's time\n", Median(tar),
                Median(command) / Median(tar));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repetitions = std::max(1, app.arguments().value(1, QStringLiteral("5")).toInt());
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("transfer_bench-XXXXXX")));
    std::printf("Files in %s\n", qPrintable(dir.path()));
    ImportAndExport(dir, repetitions);
    LargeExport(dir, repetitions, QStringLiteral(QBK_BINARY));
    return 0;
}
