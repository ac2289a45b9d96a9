/*
 * Runs every corpus RTF file through three checks. First, the text read from it must match the
 * stored plain-text file once both pass through ComparableText. Second, reading our own RTF of it
 * must give an equal Dump. Third, writing that second document must give the same bytes as the
 * first write. A separate test checks that, when the shared corpus directory exists, at least one
 * listed file comes from it.
 */
#include "CorpusFiles.h"
#include "DocumentDump.h"

#include "document/Rtf.h"

#include <QFile>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace qbk;
using namespace qbk::test;

namespace {

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    // A failed open is recorded but not fatal, because gtest's ASSERT macros only work in
    // functions returning void.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

class Corpus : public ::testing::TestWithParam<CorpusFile>
{
};

TEST_P(Corpus, TextIsWhatLibreOfficeGives)
{
    QTextDocument doc;
    ASSERT_TRUE(ReadRtf(ReadBytes(GetParam().rtfPath), &doc));
    EXPECT_EQ(ComparableText(DocumentText(&doc)).toStdString(),
              ComparableText(ReadUtf8File(GetParam().textPath)).toStdString());
}

TEST_P(Corpus, ReadingOurRtfKeepsTextAndFormats)
{
    QTextDocument doc;
    ASSERT_TRUE(ReadRtf(ReadBytes(GetParam().rtfPath), &doc));
    const QByteArray ours = WriteRtf(&doc);
    QTextDocument back;
    ASSERT_TRUE(ReadRtf(ours, &back));
    EXPECT_EQ(Dump(back), Dump(doc));
}

TEST_P(Corpus, WritingAgainGivesTheSameBytes)
{
    QTextDocument doc;
    ASSERT_TRUE(ReadRtf(ReadBytes(GetParam().rtfPath), &doc));
    const QByteArray ours = WriteRtf(&doc);
    QTextDocument back;
    ASSERT_TRUE(ReadRtf(ours, &back));
    // The second write is compared with the first write, not with the input, so only output that
    // has passed through one read is required to be stable.
    EXPECT_EQ(WriteRtf(&back), ours);
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, ::testing::ValuesIn(CorpusFiles()),
                         [](const auto& info) { return info.param.name.toStdString(); });

TEST(Corpus, SharedCorpusIsThere)
{
    if (!SharedCorpusPresent())
        GTEST_SKIP() << "no shared RTF corpus at " QBK_RTF_CORPUS_DIR;
    int shared = 0;
    for (const CorpusFile& file : CorpusFiles())
        shared += file.rtfPath.startsWith(QStringLiteral(QBK_RTF_CORPUS_DIR)) ? 1 : 0;
    EXPECT_GT(shared, 0);
}

} // namespace
