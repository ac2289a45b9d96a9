/*
 * Implements qbk convert, which parses its own arguments and reads the input from a file or from
 * standard input under a size cap. The input is decoded into a QTextDocument as HTML, as RTF or as
 * plain text, and the document is written out as RTF, text or HTML to OUT or to standard output.
 * ReadBounded is the only reader. Each failure prints one "qbk convert:" line and returns exit
 * code 2 for a wrong command line or 1 for input or output trouble.
 */
#include "ConvertCommand.h"

#include "document/Rtf.h"
#include "storage/FuncUnit.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace qbk {

namespace {

constexpr int kUsageError = 2;
constexpr int kFileError = 1;

void PrintError(const QString& message)
{
    std::fputs(qPrintable(QStringLiteral("qbk convert: %1\n").arg(message)), stderr);
}

int Usage()
{
    std::fputs("usage: qbk convert IN --to rtf|text|html [-o OUT]\n", stderr);
    return kUsageError;
}

enum class ReadResult { Read, Failed, TooLarge };

// Reads the whole input, but never more than limit bytes: standard input or a device may not
// end at all.
ReadResult ReadBounded(QFile& in, qsizetype limit, QByteArray& bytes)
{
    // For a regular file the size is known ahead, so an oversized file fails before any read and
    // the buffer is reserved once.
    if (!in.isSequential()) {
        if (in.size() > limit)
            return ReadResult::TooLarge;
        bytes.reserve(qsizetype(in.size()));
    }
    constexpr qsizetype kPiece = 1 << 20;
    for (;;) {
        const qsizetype old = bytes.size();
        // Each pass asks for at most 1 MiB and never past limit + 1 bytes in all, so one byte
        // beyond the limit is enough to tell a too-large input; with limit 10 and 4 bytes read,
        // the next request is 7.
        bytes.resize(old + std::min(kPiece, limit + 1 - old));
        const qint64 got = in.read(bytes.data() + old, bytes.size() - old);
        if (got < 0)
            return ReadResult::Failed;
        bytes.resize(old + qsizetype(got));
        if (bytes.size() > limit)
            return ReadResult::TooLarge;
        // A read of zero bytes is end of input; the limit check comes first, so an input of
        // exactly limit bytes still counts as read.
        if (got == 0)
            return ReadResult::Read;
    }
}

} // namespace

int RunConvert(const QStringList& args)
{
    QString input;
    QString output;
    QString to;
    // Words may come in any order; the first one that does not start with "-" (or is "-" itself)
    // is the input, and any further such word is a usage error.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--to") || arg == QLatin1String("-o")) {
            if (i + 1 >= args.size())
                return Usage();
            (arg == QLatin1String("--to") ? to : output) = args[++i];
        } else if (arg.startsWith(QLatin1String("--to="))) {
            to = arg.mid(5);
        } else if (input.isEmpty() && (!arg.startsWith(u'-') || arg == QLatin1String("-"))) {
            input = arg;
        } else {
            return Usage();
        }
    }
    if (input.isEmpty() || (to != QLatin1String("rtf") && to != QLatin1String("text") && to != QLatin1String("html")))
        return Usage();

    QFile in;
    bool opened = false;
    if (input == QLatin1String("-")) {
        opened = in.open(stdin, QIODevice::ReadOnly);
    } else {
        in.setFileName(input);
        opened = in.open(QIODevice::ReadOnly);
    }
    if (!opened) {
        PrintError(QStringLiteral("cannot read %1: %2").arg(input, in.errorString()));
        return kFileError;
    }
    QByteArray bytes;
    switch (ReadBounded(in, kMaxDocumentSize, bytes)) {
    case ReadResult::Read: break;
    case ReadResult::Failed:
        PrintError(QStringLiteral("cannot read %1: %2").arg(input, in.errorString()));
        return kFileError;
    case ReadResult::TooLarge:
        PrintError(QStringLiteral("%1 is larger than %2, the most a document may hold")
                       .arg(input == QLatin1String("-") ? QStringLiteral("standard input") : input,
                            SizeText(kMaxDocumentSize)));
        return kFileError;
    }
    in.close();

    QByteArray result;
    {
        QTextDocument doc;
        // HTML sources (the help pages are written in it) are read as HTML; all else as RTF or text.
        const QString suffix = QFileInfo(input).suffix().toLower();
        if (suffix == QLatin1String("html") || suffix == QLatin1String("htm")) {
            // Pictures named by a relative path are found beside the page, as a browser finds them.
            doc.setBaseUrl(QUrl::fromLocalFile(QFileInfo(input).absolutePath() + u'/'));
            // std::exchange hands the bytes over and empties bytes at once, so the raw input is
            // not held next to the decoded string.
            doc.setHtml(QString::fromUtf8(std::exchange(bytes, QByteArray())));
        } else {
            ReadRtfOrText(bytes, &doc);
        }
        // The document holds the text now; the input is not needed beside it and the output.
        bytes = QByteArray();

        if (to == QLatin1String("rtf")) {
            result = WriteRtf(&doc);
        } else if (to == QLatin1String("text")) {
            result = DocumentText(&doc).toUtf8();
            // An empty document gives empty output; otherwise one newline ends the last paragraph.
            if (!result.isEmpty())
                result.append('\n');
        } else {
            result = doc.toHtml().toUtf8();
        }
    }

    if (output.isEmpty() || output == QLatin1String("-")) {
        const size_t written = std::fwrite(result.constData(), 1, size_t(result.size()), stdout);
        if (written != size_t(result.size()) || std::fflush(stdout) != 0) {
            PrintError(QStringLiteral("cannot write to standard output"));
            return kFileError;
        }
        return 0;
    }
    // QSaveFile writes beside OUT and replaces it only on commit, so a failed write leaves an
    // existing OUT untouched.
    QSaveFile out(output);
    if (!out.open(QIODevice::WriteOnly) || out.write(result) != result.size() || !out.commit()) {
        PrintError(QStringLiteral("cannot write %1: %2").arg(output, out.errorString()));
        return kFileError;
    }
    return 0;
}

} // namespace qbk
