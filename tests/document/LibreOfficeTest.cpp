/*
 * Writes our RTF of each corpus file into a temporary directory. One headless soffice run converts
 * them all to UTF-8 text files. Each result is then compared, through ComparableText, with the
 * stored text of the original.
 */
#include "CorpusFiles.h"

#include "document/Rtf.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace qbk;
using namespace qbk::test;

namespace {

// Our RTF of every corpus file, opened by LibreOffice, gives the text that
// LibreOffice gives for the original. One soffice run converts them all;
// without LibreOffice installed the test is skipped.
TEST(LibreOffice, ReadsOurRtfOfEachCorpusFileAsTheOriginalsText)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<CorpusFile> corpus = CorpusFiles();
    ASSERT_FALSE(corpus.empty());
    QStringList written;
    for (const CorpusFile& file : corpus) {
        QFile in(file.rtfPath);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << file.rtfPath.toStdString();
        QTextDocument doc;
        ASSERT_TRUE(ReadRtf(in.readAll(), &doc)) << file.rtfPath.toStdString();
        QFile out(dir.filePath(file.name + QStringLiteral(".rtf")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(WriteRtf(&doc));
        written << out.fileName();
    }
    QProcess process;
    // soffice's error output is forwarded to the test's own output rather than collected.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A profile directory inside the temporary directory keeps the run apart from the user's own
    // LibreOffice profile.
    process.start(soffice, QStringList{QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
                                       QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                                       QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral("--outdir"),
                                       dir.filePath(QStringLiteral("text"))} +
                           written);
    // 600000 ms allows ten minutes for the whole batch.
    ASSERT_TRUE(process.waitForFinished(600000));
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
    for (const CorpusFile& file : corpus) {
        // soffice names each output after its input, so name.rtf becomes text/name.txt.
        const QString text = dir.filePath(QStringLiteral("text/") + file.name + QStringLiteral(".txt"));
        EXPECT_EQ(ComparableText(ReadUtf8File(text)).toStdString(), ComparableText(ReadUtf8File(file.textPath)).toStdString())
            << "our RTF of " << file.rtfPath.toStdString();
    }
}

} // namespace
