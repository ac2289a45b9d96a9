/*
 * Replays each saved fuzzer input found in the regressions directory. Reading it must succeed.
 * Write, read and write again must give identical bytes and the same DocumentText. Inserting the
 * raw bytes between "a" and "b" must leave 'a' first and 'b' last. Each test is named after its
 * file's base name.
 */
#include "document/Rtf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace qbk;

namespace {

// Inputs the fuzzer (fuzz/rtf_reader_fuzzer.cpp) found to crash, hang or
// break an invariant; each is checked the way the fuzzer checks its inputs.
std::vector<std::string> Inputs()
{
    std::vector<std::string> files;
    const QDir dir(QStringLiteral(QBK_FUZZ_REGRESSIONS_DIR));
    // Only regular files ending in .rtf are used, sorted by name so the test order is stable.
    for (const QString& name : dir.entryList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name))
        files.push_back(dir.filePath(name).toStdString());
    return files;
}

class FuzzRegression : public ::testing::TestWithParam<std::string>
{
};

TEST_P(FuzzRegression, ReadsAndWritesStably)
{
    QFile file(QString::fromStdString(GetParam()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QTextDocument doc;
    ASSERT_TRUE(ReadRtf(bytes, &doc));
    const QByteArray written = WriteRtf(&doc);
    QTextDocument back;
    ASSERT_TRUE(ReadRtf(written, &back));
    EXPECT_EQ(WriteRtf(&back), written);
    EXPECT_EQ(DocumentText(&back), DocumentText(&doc));

    QTextDocument target;
    target.setPlainText(QStringLiteral("ab"));
    QTextCursor cursor(&target);
    cursor.setPosition(1);
    // The raw bytes are inserted, not the rewritten ones, so bad input reaches InsertRtf
    // unchanged.
    InsertRtf(cursor, bytes);
    EXPECT_TRUE(target.toPlainText().startsWith(u'a'));
    EXPECT_TRUE(target.toPlainText().endsWith(u'b'));
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegression, ::testing::ValuesIn(Inputs()),
                         [](const auto& info) {
                             QString name = QFileInfo(QString::fromStdString(info.param)).completeBaseName();
                             // Hyphens are replaced because gtest parameter names may hold only
                             // letters, digits and underscores.
                             return name.replace(u'-', u'_').toStdString();
                         });

} // namespace
