/*
 * Replays every saved fuzzer finding as its own test. Findings walks the regressions folder, where
 * each subfolder names a fuzzer, and the test feeds the file's bytes to that fuzzer's check. The
 * check must return an empty string for the test to pass. A subfolder with no matching check fails
 * its tests rather than being skipped.
 */
#include "StorageChecks.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Finding {
    std::string fuzzer;   // the folder: blob, tree or field
    std::string file;
};

void PrintTo(const Finding& finding, std::ostream* out)
{
    *out << finding.fuzzer << '/' << finding.file;
}

std::vector<Finding> Findings()
{
    std::vector<Finding> findings;
    const QDir root(QStringLiteral(QBK_STORAGE_FUZZ_REGRESSIONS_DIR));
    // Both levels are listed sorted by name, so test order and names stay the same from run to
    // run.
    for (const QString& fuzzer : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        for (const QString& file : QDir(root.filePath(fuzzer)).entryList(QDir::Files, QDir::Name))
            findings.push_back({fuzzer.toStdString(), file.toStdString()});
    }
    return findings;
}

std::string TestName(const Finding& finding)
{
    std::string name = finding.fuzzer + '_' + finding.file;
    // Test names may hold only letters, digits and underscores, so fuzzer "blob" with file
    // "crash-1" becomes "blob_crash_1". The cast keeps isalnum defined for bytes above 127.
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

class StorageFuzzRegression : public ::testing::TestWithParam<Finding> {};

TEST_P(StorageFuzzRegression, PassesTheFuzzersChecks)
{
    const Finding& finding = GetParam();
    QFile file(QDir(QStringLiteral(QBK_STORAGE_FUZZ_REGRESSIONS_DIR))
                   .filePath(QString::fromStdString(finding.fuzzer + '/' + finding.file)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray input = file.readAll();
    const std::map<std::string, std::function<std::string(const QByteArray&)>> checks = {
        {"blob", qbk::fuzz::CheckBlobDecode},
        {"tree", qbk::fuzz::CheckTreeText},
        {"field", qbk::fuzz::CheckFieldCipher},
    };
    ASSERT_TRUE(checks.contains(finding.fuzzer)) << "no fuzzer named " << finding.fuzzer;
    EXPECT_EQ(checks.at(finding.fuzzer)(input), "");
}

INSTANTIATE_TEST_SUITE_P(Findings, StorageFuzzRegression, ::testing::ValuesIn(Findings()),
                         [](const auto& info) { return TestName(info.param); });

} // namespace
