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
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString kFixture = QStringLiteral(QBK_RTF_FIXTURES_DIR "/wordpad-gbk-1252.rtf");

TEST(ConvertCommand, ToTextPrintsTheDocumentText)
{
    QTextDocument doc;
    ASSERT_TRUE(ReadRtf(ReadFile(kFixture), &doc));
    const CliResult run = Qbk({kFixture, QStringLiteral("--to"), QStringLiteral("text")});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(QString::fromUtf8(run.out), DocumentText(&doc) + u'\n');
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("写字板文档标题\n").toUtf8()));
}

TEST(ConvertCommand, ToRtfWritesOurRtfToTheOutputFile)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.rtf"));
    const CliResult run = Qbk({kFixture, QStringLiteral("--to"), QStringLiteral("rtf"), QStringLiteral("-o"), out});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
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
    EXPECT_EQ(QString::fromUtf8(run.out), QStringLiteral("中文 {\\b not rtf}\n\n"));
}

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
