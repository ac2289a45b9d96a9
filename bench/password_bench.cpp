// Peak memory of a password change on a notebook holding one large attachment, against the
// size of that attachment and against compacting the same notebook (which copies the file
// without re-encoding anything).
//
//   password_bench [SIZE_MB [REPETITIONS]]     default 500 MB, 3 repetitions
//
// Each operation runs in a fresh child process, which reports its resident set before the
// operation and its peak (VmHWM) after it.
#include "notebook/NotebookFiles.h"
#include "notebook/PasswordChange.h"
#include "storage/DESUnit.h"
#include "storage/Derivations.h"
#include "storage/FuncUnit.h"
#include "storage/Layout.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

qint64 StatusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

void MakeNotebook(const QString& path, const QString& password, qsizetype size)
{
    qbk::CreateNotebookFile(path, qbk::DbPassword(password));
    qbk::Notebook book;
    book.Open(path, password);
    book.SaveTree({{0, QStringLiteral("大附件")}});
    book.EnsurePageRow(QStringLiteral("大附件"));
    // Random bytes: the attachment does not shrink when compressed, the worst case.
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator(1).fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    qbk::BlobEncode(data, password);
    qbk::DataSet rows(book.connection());
    rows.OpenTable(QStringLiteral("FILEDATA"));
    rows.Append();
    rows.SetText(QStringLiteral("UNIT"), qbk::UnitKey(QStringLiteral("大附件")));
    rows.SetText(QStringLiteral("FNAME"), qbk::FieldEncrypt(QStringLiteral("video.bin"), password));
    rows.SetText(QStringLiteral("FINFO"), qbk::FieldEncrypt(QStringLiteral("大小: ") + qbk::SizeText(size), password));
    rows.SetBlob(QStringLiteral("FDATA"), data);
    rows.Post();
}

// In the child: one operation, then "before peak milliseconds".
int RunChild(const QStringList& args)
{
    const QString operation = args[2];
    const QString path = args[3];
    const QString password = args[4];
    const qint64 before = StatusKiB("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    if (operation == QStringLiteral("change")) {
        qbk::Notebook book;
        book.Open(path, password);
        qbk::ChangeNotebookPassword(book, args[5]);
    } else if (!qbk::CompactNotebook(path, password)) {
        std::fprintf(stderr, "compaction failed\n");
        return 1;
    }
    std::printf("%lld %lld %lld\n", static_cast<long long>(before), static_cast<long long>(StatusKiB("VmHWM:")),
                static_cast<long long>(timer.elapsed()));
    return 0;
}

struct Figures {
    double peakMiB = 0;     // VmHWM after the operation
    double addedMiB = 0;    // the peak less the resident set before the operation
    double seconds = 0;
};

Figures RunInChild(const QStringList& args)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + args);
    child.waitForFinished(-1);
    const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
    if (child.exitCode() != 0 || words.size() != 3) {
        std::fprintf(stderr, "child %s failed\n", qPrintable(args.join(u' ')));
        std::exit(1);
    }
    return {words[1].toDouble() / 1024, (words[1].toDouble() - words[0].toDouble()) / 1024, words[2].toDouble() / 1000};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 1 && args[1] == QStringLiteral("--child"))
        return RunChild(args);

    const qsizetype sizeMiB = args.size() > 1 ? args[1].toLongLong() : 500;
    const int repetitions = args.size() > 2 ? args[2].toInt() : 3;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.qbk"));
    std::printf("making a notebook with one attachment of %lld MiB (random bytes)...\n", static_cast<long long>(sizeMiB));
    std::fflush(stdout);
    MakeNotebook(path, QStringLiteral("一"), sizeMiB << 20);
    std::printf("notebook file: %.1f MiB\n\n", QFile(path).size() / 1048576.0);
    std::printf("%-22s %10s %10s %12s %12s %8s\n", "operation", "peak MiB", "added MiB", "peak/value", "added/value",
                "seconds");

    // The password goes back and forth so that every change starts from the same file.
    const QString passwords[] = {QStringLiteral("一"), QStringLiteral("二")};
    auto print = [sizeMiB](const char* name, const Figures& f) {
        std::printf("%-22s %10.1f %10.1f %12.2f %12.2f %8.1f\n", name, f.peakMiB, f.addedMiB, f.peakMiB / sizeMiB,
                    f.addedMiB / sizeMiB, f.seconds);
        std::fflush(stdout);
    };
    for (int i = 0; i < repetitions; ++i) {
        print("password change", RunInChild({QStringLiteral("change"), path, passwords[i % 2], passwords[(i + 1) % 2]}));
        print("compaction (baseline)", RunInChild({QStringLiteral("compact"), path, passwords[(i + 1) % 2]}));
    }
    return 0;
}
