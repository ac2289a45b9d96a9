/*
 * Runs the built tool with "convert" put before the arguments and checks its output against
 * ReadRtf, WriteRtf and DocumentText run in process on the same fixture. Further tests cover HTML
 * input whose pictures are named relative to the page, and plain text that is not UTF-8. Argument
 * errors must exit with 2 and input or output failures with 1, with nothing on stdout. Endless or
 * oversized input is refused at a 128 MB bound, and standard input must be read to its end across
 * many writes.
 */
#include "document/Rtf.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace qbk;

namespace {

// Runs the real command-line tool.
struct CliResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Waits up to 60 seconds. On a timeout the result keeps exitCode -1 and empty output, and a
// crashed process also gets -1.
CliResult Qbk(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral(QBK_CLI_PATH), QStringList{QStringLiteral("convert")} + args);
    CliResult run;
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    // An unreadable file gives empty bytes, so a missing output file compares unequal to any
    // written RTF.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString kFixture = QStringLiteral(QBK_RTF_FIXTURES_DIR "/wordpad-gbk-1252.rtf");

TEST(ConvertCommand, ToTextPrintsTheDocumentText)
{
    QTextDocument doc;
    ASSERT_TRUE(ReadRtf(ReadFile(kFixture), &doc));
    const CliResult run = Qbk({kFixture, QStringLiteral("--to"), QStringLiteral("text")});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    // The tool adds one newline after the document's text.
    EXPECT_EQ(QString::fromUtf8(run.out), DocumentText(&doc) + u'\n');
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("写字板文档标题\n").toUtf8()));
}

TEST(ConvertCommand, ToRtfWritesOurRtfToTheOutputFile)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.rtf"));
    const CliResult run = Qbk({kFixture, QStringLiteral("--to"), QStringLiteral("rtf"), QStringLiteral("-o"), out});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    // With -o the RTF goes only to the file, which must equal WriteRtf of the same parse byte for
    // byte.
    EXPECT_TRUE(run.out.isEmpty());
    QTextDocument doc;
    ASSERT_TRUE(ReadRtf(ReadFile(kFixture), &doc));
    EXPECT_EQ(ReadFile(out), WriteRtf(&doc));
}

TEST(ConvertCommand, ToHtmlIsQtsHtml)
{
    const CliResult run = Qbk({kFixture, QStringLiteral("--to=html")});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_TRUE(run.out.contains("<!DOCTYPE HTML"));
    EXPECT_TRUE(run.out.contains(QStringLiteral("写字板文档标题").toUtf8()));
    EXPECT_TRUE(run.out.contains("href=\"http://www.example.com/wordpad\""));
}

TEST(ConvertCommand, HtmlPicturesAreFoundBesideThePage)
{
    // The page lies in a folder other than the working one; its picture is named relative to it.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("pages/pictures")));
    QImage picture(12, 7, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(dir.filePath(QStringLiteral("pages/pictures/red.png"))));
    const QString page = dir.filePath(QStringLiteral("pages/page.html"));
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html><body><p>before<img src=\"pictures/red.png\" width=\"24\" height=\"14\">after</p></body></html>");
    file.close();

    // The picture's path is relative to the page's folder, not to the tool's working folder. The
    // RTF records the image's 12 by 7 pixels, not the 24 by 14 given in the tag.
    const CliResult run = Qbk({page, QStringLiteral("--to"), QStringLiteral("rtf")});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_TRUE(run.out.contains("before{\\pict\\pngblip\\picw12\\pich7")) << run.out.constData();
}

TEST(ConvertCommand, PlainTextInputIsReadAsText)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("plain.txt"));
    QFile file(in);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xD6\xD0\xCE\xC4 {\\b not rtf}\n");  // GB18030, not UTF-8
    file.close();
    const CliResult run = Qbk({in, QStringLiteral("--to"), QStringLiteral("text")});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    // The braces stay as literal text, since the file is not read as RTF. The two newlines are the
    // file's own and the one the tool adds.
    EXPECT_EQ(QString::fromUtf8(run.out), QStringLiteral("中文 {\\b not rtf}\n\n"));
}

// Missing or unknown arguments and an unknown target format exit with 2 and print usage. A path
// that cannot be read or written exits with 1, naming it. No case writes to stdout.
TEST(ConvertCommand, Errors)
{
    struct Case
    {
        QStringList args;
        int exitCode;
        QByteArray message;
    };
    const Case cases[] = {
        {{}, 2, "usage: qbk convert"},
        {{kFixture}, 2, "usage: qbk convert"},
        {{kFixture, QStringLiteral("--to"), QStringLiteral("pdf")}, 2, "usage: qbk convert"},
        {{kFixture, QStringLiteral("--to")}, 2, "usage: qbk convert"},
        {{kFixture, QStringLiteral("--to"), QStringLiteral("text"), QStringLiteral("--bogus")}, 2, "usage: qbk convert"},
        {{QStringLiteral("/nonexistent/in.rtf"), QStringLiteral("--to"), QStringLiteral("text")}, 1,
         "qbk convert: cannot read /nonexistent/in.rtf"},
        {{kFixture, QStringLiteral("--to"), QStringLiteral("rtf"), QStringLiteral("-o"), QStringLiteral("/nonexistent/dir/out.rtf")},
         1, "qbk convert: cannot write /nonexistent/dir/out.rtf"},
    };
    for (const Case& c : cases) {
        const CliResult run = Qbk(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.constData();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

} // namespace

namespace {

// Input that never ends, or is larger than a document may be, is refused with one line
// instead of being read until memory runs out.
struct EndlessInput
{
    const char* name;
    bool fromStandardInput;
    QString path;
};

// Lets gtest print a case by its name.
void PrintTo(const EndlessInput& c, std::ostream* os) { *os << c.name; }

class ConvertBound : public ::testing::TestWithParam<EndlessInput>
{
};

// An empty path means a sparse file is made instead; /dev/zero is used both as standard input and
// as a named path. Each case must finish within 60 seconds with exit 1, the bound's message and
// nothing on stdout.
TEST_P(ConvertBound, StopsWithAClearError)
{
    QTemporaryDir dir;
    QString path = GetParam().path;
    if (path.isEmpty()) {
        // A file larger than the bound, without its bytes on the disk.
        path = dir.filePath(QStringLiteral("huge.rtf"));
        QFile huge(path);
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        // qint64(200) << 20 is 209,715,200 bytes, 200 MiB, above the 128 MB bound, yet no data is
        // written.
        ASSERT_TRUE(huge.resize(qint64(200) << 20));
    }
    QProcess process;
    QStringList args{QStringLiteral("convert"), GetParam().fromStandardInput ? QStringLiteral("-") : path,
                     QStringLiteral("--to"), QStringLiteral("text")};
    if (GetParam().fromStandardInput)
        process.setStandardInputFile(path);
    process.start(QStringLiteral(QBK_CLI_PATH), args);
    ASSERT_TRUE(process.waitForFinished(60000)) << "still reading";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    const QByteArray err = process.readAllStandardError();
    EXPECT_TRUE(err.contains("is larger than 128 MB, the most a document may hold")) << err.constData();
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
}

// Tests are named after each case's name field.
INSTANTIATE_TEST_SUITE_P(Inputs, ConvertBound, ::testing::Values(
    EndlessInput{"EndlessStandardInput", true, QStringLiteral("/dev/zero")},
    EndlessInput{"EndlessDevice", false, QStringLiteral("/dev/zero")},
    EndlessInput{"FileLargerThanTheBound", false, QString()}),
    [](const auto& info) { return std::string(info.param.name); });

// 300,000 "word " give 1,500,000 bytes of RTF body, sent in 100,000-byte writes. The expected
// output is 1,500,000 + "end" + the newline = 1,500,004 bytes, so no chunk may be lost.
TEST(ConvertCommand, ReadsStandardInputToItsEnd)
{
    QProcess process;
    process.start(QStringLiteral(QBK_CLI_PATH), {QStringLiteral("convert"), QStringLiteral("-"), QStringLiteral("--to"), QStringLiteral("text")});
    ASSERT_TRUE(process.waitForStarted());
    // More than one read's worth, in several writes.
    QByteArray rtf = "{\\rtf1\\ansi ";
    for (int i = 0; i < 300000; ++i)
        rtf += "word ";
    rtf += "end}";
    for (qsizetype at = 0; at < rtf.size(); at += 100000)
        process.write(rtf.mid(at, 100000));
    // The tool only sees the end of its input once the write channel is closed.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    const QByteArray out = process.readAllStandardOutput();
    EXPECT_EQ(out.size(), 300000 * 5 + 4);
    EXPECT_TRUE(out.endsWith("word end\n"));
}

} // namespace
