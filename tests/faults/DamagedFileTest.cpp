// Damaged notebooks: a small notebook made here is damaged in every way a disk, a copy or a
// hostile hand can damage it, and read whole, through the notebook core and through qbk.
// Each read gives a clear error or exactly what was stored; never a shortened document, tree
// or file with success.
#include "QtPrinters.h"

#include "notebook/Attachments.h"
#include "notebook/Notebook.h"
#include "notebook/NotebookFiles.h"
#include "notebook/Opening.h"
#include "storage/Derivations.h"
#include "storage/Errors.h"
#include "storage/FuncUnit.h"
#include "storage/Layout.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace qbk;

namespace {

const QString kPassword = QStringLiteral("密码");
// Damage is placed at multiples of this size; the file size divided by it gives the number of
// whole pages, so a trailing partial page is never flipped or zeroed.
constexpr qint64 kPageSize = 1024;

// Builds a deterministic document of at least size bytes, one word, one random letter and a space
// per round, closed by a brace, so a seed always gives the same bytes to compare against.
QByteArray Text(quint32 seed, int size)
{
    // Words from a small vocabulary compress a little, as real text does, so documents keep
    // several database pages each.
    static const char* const words[] = {"notebook", "page", "墨笺", "tree", "{\\b bold}", "\\par\n", "测试", "text"};
    // A generator of its own per call keeps each document independent of the order in which
    // documents are made.
    QRandomGenerator random(seed);
    QByteArray text("{\\rtf1\\ansi ");
    // The length is checked before appending, so the text may pass size by up to one word and two
    // bytes, plus the closing brace.
    while (text.size() < size)
        text += QByteArray(words[random.bounded(8)]) + char('a' + random.bounded(26)) + ' ';
    return text + '}';
}

// What the small notebook holds.
struct Content {
    TreeLines tree;
    QMap<QString, QByteArray> documents;   // by page name
    QList<QByteArray> files;               // the first page's attachments, in order
};

// Built once on first use by the lambda; every test compares what it reads against this one
// instance.
const Content& Original()
{
    static const Content content = [] {
        Content c;
        c.tree = {{0, u"首页"_qs}, {1, u"长页"_qs}, {1, u"短页"_qs}, {0, u"尾页"_qs}};
        // Sizes from 40 to 30000 bytes let damage fall on both short and long documents.
        c.documents = {{u"首页"_qs, Text(1, 1500)}, {u"长页"_qs, Text(2, 30000)},
                       {u"短页"_qs, Text(3, 40)}, {u"尾页"_qs, Text(4, 4000)}};
        // Two attachments, both added to the first page below.
        c.files = {Text(5, 6000), Text(6, 300)};
        return c;
    }();
    return content;
}

// The notebook's bytes, made once per run.
const QByteArray& PristineFile()
{
    // The notebook lives in a temporary directory that is removed when the lambda returns; only
    // its bytes are kept, so each variant starts from the same file without building it again.
    static const QByteArray bytes = [] {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"book.qbk"_qs);
        CreateNotebook(path, kPassword);
        {
            // The braces end the Notebook's lifetime before the file is read, so the bytes taken
            // are those of the closed notebook.
            Notebook book;
            book.Open(path, kPassword);
            book.SaveTree(Original().tree);
            for (const auto& [name, document] : Original().documents.asKeyValueRange()) {
                // Each page gets its row before its document is stored; the tree alone does not
                // give it one.
                book.EnsurePageRow(name);
                book.SavePageDocument(name, document);
            }
            for (int i = 0; i < Original().files.size(); ++i) {
                // Attachments are added from real files, each written and closed before
                // AddAttachment reads it.
                const QString file = dir.filePath(QStringLiteral("附件%1.txt").arg(i));
                QFile out(file);
                out.open(QIODevice::WriteOnly);
                out.write(Original().files[i]);
                out.close();
                AddAttachment(book, u"首页"_qs, file);
            }
        }
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    return bytes;
}

// A damaged copy, and how it was damaged.
struct Variant {
    std::string name;
    // Writes a damaged notebook to the path; an ASSERT inside returns only from the lambda, so
    // callers check HasFatalFailure afterwards.
    std::function<void(const QString& path)> damage;
    // The file no longer derives the right key from its own first bytes, so nothing in it
    // can tell a wrong password from damage.
    bool saltDamaged = false;
};

// The ASSERTs return only from this function; the failure reaches callers through HasFatalFailure.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

Variant BytesVariant(std::string name, std::function<void(QByteArray&)> change, bool saltDamaged = false)
{
    return {std::move(name),
            [change](const QString& path) {
                // Each call starts from a fresh copy of the pristine bytes, so variants never see
                // one another's damage.
                QByteArray bytes = PristineFile();
                change(bytes);
                WriteBytes(path, bytes);
            },
            saltDamaged};
}

// Rewrites one stored value through the engine, the file staying sound.
Variant BlobVariant(std::string name, const QString& sql, std::function<void(QByteArray&)> change)
{
    // The damage goes in through the engine, so the file's pages stay sound and only reading the
    // value itself can notice it.
    return {std::move(name), [sql, change](const QString& path) {
                WriteBytes(path, PristineFile());
                Notebook book;
                book.Open(path, kPassword);
                DataSet rows(book.connection());
                rows.OpenQuery(sql);
                ASSERT_FALSE(rows.Eof());
                // The column follows the table in the query: TEXTDATA rows keep TDATA, FILEDATA
                // rows FDATA, and any other query, here the tree's QBK3DATA, LOAD.
                const QString column = sql.contains(u"TEXTDATA"_qs) ? u"TDATA"_qs
                    : sql.contains(u"FILEDATA"_qs)                   ? u"FDATA"_qs
                                                                     : u"LOAD"_qs;
                QByteArray value = rows.AsBlob(column);
                change(value);
                // Replaces the value in the first row the query found.
                rows.Edit();
                rows.SetBlob(column, value);
                rows.Post();
            }};
}

// Undoes the permutation, changes the zlib stream, and permutes again for the new length.
std::function<void(QByteArray&)> OnStream(std::function<void(QByteArray&)> change)
{
    // The positions depend on the length, so decoding uses the old length and encoding the new
    // one; chopping 4 bytes from 1000 decodes with positions for 1000 and encodes with positions
    // for 996.
    return [change](QByteArray& stored) {
        PermuteForDecoding(stored, VisitedPositions(stored.size(), kPassword));
        change(stored);
        PermuteForEncoding(stored, VisitedPositions(stored.size(), kPassword));
    };
}

std::vector<Variant> Variants(const std::string& kind)
{
    std::vector<Variant> variants;
    const qint64 size = PristineFile().size();
    const qint64 pages = size / kPageSize;
    // Names count from 1 while the index counts from 0, so page 0 prints as "page 1".
    auto pageName = [](qint64 page) { return "page " + std::to_string(page + 1); };
    if (kind == "FlippedByte") {
        for (qint64 page = 0; page < pages; ++page) {
            // The first bytes, the middle, and the last (in the check SQLCipher keeps per page).
            for (const qint64 at : {qint64(0), kPageSize / 2, kPageSize - 1}) {
                // For a 4096-byte file this gives four pages and twelve flips; only byte 0 of page
                // 0 is below 16, so exactly one variant is marked as salt damage.
                const qint64 offset = page * kPageSize + at;
                variants.push_back(BytesVariant(pageName(page) + " byte " + std::to_string(at),
                                                [offset](QByteArray& b) { b[offset] = char(b[offset] ^ 0x10); },
                                                offset < 16));
            }
        }
    } else if (kind == "ZeroedPage") {
        for (qint64 page = 0; page < pages; ++page) {
            // Only zeroing page 0 is marked as salt damage, since only it wipes the file's first
            // bytes.
            variants.push_back(BytesVariant(pageName(page), [page](QByteArray& b) {
                std::fill(b.begin() + page * kPageSize, b.begin() + (page + 1) * kPageSize, '\0');
            }, page == 0));
        }
    } else if (kind == "Truncated") {
        // Cuts at every page boundary from an empty file upward; a 4096-byte file is kept to 0,
        // 1024, 2048 and 3072 bytes.
        for (qint64 keep = 0; keep < size; keep += kPageSize)
            variants.push_back(BytesVariant("to " + std::to_string(keep) + " bytes", [keep](QByteArray& b) { b.truncate(keep); }));
        // Cuts inside pages too: inside the first, just past the start of the second, and one byte
        // short of the whole file.
        for (const qint64 keep : {qint64(10), kPageSize + 100, size - 1})
            variants.push_back(BytesVariant("to " + std::to_string(keep) + " bytes", [keep](QByteArray& b) { b.truncate(keep); }));
    } else if (kind == "JunkAppended") {
        for (const int junk : {1, 100, int(kPageSize), int(3 * kPageSize)}) {
            variants.push_back(BytesVariant(std::to_string(junk) + " bytes", [junk](QByteArray& b) {
                // Seeded with the junk length, so each length appends the same bytes on every run.
                QRandomGenerator random{quint32(junk)};
                for (int i = 0; i < junk; ++i)
                    b.append(char(random.bounded(256)));
            }));
        }
        variants.push_back(BytesVariant("a zero page", [](QByteArray& b) { b.append(QByteArray(kPageSize, '\0')); }));
    } else if (kind == "DamagedBlob") {
        const QString longPage = UnitKey(u"长页"_qs);
        const std::pair<std::string, QString> values[] = {
            {"document", u"SELECT * FROM TEXTDATA WHERE UNIT='"_qs + longPage + u'\''},
            {"tree", u"SELECT * FROM QBK3DATA"_qs},
            {"attachment", u"SELECT * FROM FILEDATA WHERE UNIT='"_qs + UnitKey(u"首页"_qs) + u'\''},
        };
        for (const auto& [what, sql] : values) {
            // Flipping a bit in the stored form keeps the length, so no permutation has to be
            // undone.
            variants.push_back(BlobVariant(what + " flipped byte", sql, [](QByteArray& v) { v[v.size() / 2] = char(v[v.size() / 2] ^ 1); }));
            // These three change the zlib stream itself, each losing a different amount of its
            // end.
            variants.push_back(BlobVariant(what + " last byte lost", sql, OnStream([](QByteArray& v) { v.chop(1); })));
            variants.push_back(BlobVariant(what + " check lost", sql, OnStream([](QByteArray& v) { v.chop(4); })));
            variants.push_back(BlobVariant(what + " cut in half", sql, OnStream([](QByteArray& v) { v.truncate(v.size() / 2); })));
            // A value stored under a different password inside a notebook that is otherwise sound.
            variants.push_back(BlobVariant(what + " under another key", sql, [](QByteArray& v) {
                BlobDecode(v, kPassword);
                BlobEncode(v, u"另一个"_qs);
            }));
            // Leaves the value in its decoded form, without the encoding the reader expects.
            variants.push_back(BlobVariant(what + " not encoded", sql, [](QByteArray& v) { BlobDecode(v, kPassword); }));
        }
        // One byte over kMaxDocumentSize and properly encoded, so only the size it inflates to is
        // wrong; only the document gets this variant.
        variants.push_back(BlobVariant("document inflating past the bound", values[0].second, [](QByteArray& v) {
            v = QByteArray(kMaxDocumentSize + 1, ' ');
            BlobEncode(v, kPassword);
        }));
    }
    return variants;
}

// One read of the damaged notebook through the core: each part an error or a value.
struct Reading {
    // Set when opening is refused; the other fields then stay empty.
    std::optional<OpenRefusal> refused;
    QString openMessage;
    std::optional<TreeLines> tree;
    QString treeError;
    QMap<QString, std::optional<QByteArray>> documents;
    // One entry per attachment row, or a single nullopt when the rows could not be listed at all.
    QList<std::optional<QByteArray>> files;
};

Reading ReadThroughTheCore(const QString& path)
{
    Reading reading;
    OpenResult opened = OpenNotebook(path, kPassword, Access::ReadOnly);
    if (opened.outcome != OpenResult::Outcome::Opened) {
        // An older layout counts as not a notebook, so the test only has to tell a wrong-password
        // refusal from the others.
        reading.refused = opened.outcome == OpenResult::Outcome::OlderLayout ? OpenRefusal::NotANotebook : opened.refusal;
        reading.openMessage = opened.message;
        return reading;
    }
    Notebook& book = opened.notebook;
    try {
        TreeLines lines;
        book.LoadTree(lines);
        reading.tree = lines;
    } catch (const Error& error) {
        reading.treeError = error.message();
    }
    // Each page is read on its own, so one damaged document still lets the others be compared.
    for (const QString& name : Original().documents.keys()) {
        try {
            reading.documents.insert(name, book.LoadPageDocument(name));
        } catch (const Error&) {
            reading.documents.insert(name, std::nullopt);
        }
    }
    try {
        DataSet files(book.connection());
        // Attachments are read straight from their rows and decoded here.
        files.OpenQuery(FileRowsQuery(u"首页"_qs));
        for (files.First(); !files.Eof(); files.Next()) {
            try {
                QByteArray data = files.AsBlob(u"FDATA"_qs);
                BlobDecode(data, kPassword);
                reading.files.append(data);
            } catch (const Error&) {
                reading.files.append(std::nullopt);
            }
        }
    } catch (const Error&) {
        // The query itself failed; one nullopt marks the attachments as incomplete.
        reading.files = {std::nullopt};
    }
    return reading;
}

class DamagedFile : public ::testing::TestWithParam<std::string> {
protected:
    QTemporaryDir m_dir;
};

TEST_P(DamagedFile, GivesAClearErrorOrExactlyWhatWasStored)
{
    const std::vector<Variant> variants = Variants(GetParam());
    // An unknown kind gives no variants, and would otherwise pass having checked nothing.
    ASSERT_FALSE(variants.empty());
    int errors = 0;
    int exact = 0;
    std::string exactNames;
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.name);
        // Each variant gets its own file, named after it.
        const QString path = m_dir.filePath(QString::fromStdString(variant.name) + u".qbk"_qs);
        variant.damage(path);
        // A damage step whose ASSERT failed has returned early, so the file may not exist or hold
        // the damage; the test stops instead of reading it.
        if (HasFatalFailure())
            return;
        const Reading reading = ReadThroughTheCore(path);
        if (reading.refused) {
            EXPECT_FALSE(reading.openMessage.isEmpty());
            // Only a file whose own key salt is damaged may read as a wrong password: nothing
            // in it can tell the two apart.
            if (!variant.saltDamaged) {
                EXPECT_NE(*reading.refused, OpenRefusal::WrongPassword) << reading.openMessage.toStdString();
            }
            ++errors;
            continue;
        }
        // A variant is exact only when the tree, every document and every stored attachment read
        // without an error; any missing part counts it as an error.
        bool allExact = true;
        if (reading.tree) {
            EXPECT_EQ(*reading.tree, Original().tree) << "a tree read without an error differs";
        } else {
            EXPECT_FALSE(reading.treeError.isEmpty());
            allExact = false;
        }
        for (const auto& [name, document] : reading.documents.asKeyValueRange()) {
            if (document) {
                EXPECT_EQ(*document, Original().documents[name])
                    << "page " << name.toStdString() << " read without an error differs";
            } else {
                allExact = false;
            }
        }
        int complete = 0;
        for (const auto& file : reading.files) {
            if (!file) {
                allExact = false;
                continue;
            }
            // contains, not position, so attachments may come back in any order; too few are
            // caught by the count below.
            EXPECT_TRUE(Original().files.contains(*file)) << "an attachment read without an error differs";
            ++complete;
        }
        // Fewer complete attachments than stored, such as one of two, means a part was lost
        // although nothing read wrongly.
        if (complete < Original().files.size())
            allExact = false;
        // Each variant counts once, as exact or as an error, so the two add up to the number of
        // variants that opened or were refused.
        ++(allExact ? exact : errors);
        if (allExact)
            exactNames += ' ' + variant.name + ';';
    }
    std::printf("[ damage   ] %s: %zu variants, %d with an error, %d read exactly:%s\n", GetParam().c_str(),
                variants.size(), errors, exact, exactNames.c_str());
}

struct ToolResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A timeout or crash returns the default result with exit code -1, which the check then reports
// since it expects 0 or 1.
ToolResult RunTool(const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QBK_PASSWORD"_qs, kPassword);
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(QBK_BINARY), args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// The tool prints what the core reads, so a few variants of each kind (the first, one in the
// middle, the last) show that it passes errors on and never prints a part as the whole.
TEST_P(DamagedFile, ThroughTheToolGivesAClearErrorOrExactlyWhatWasStored)
{
    const std::vector<Variant> variants = Variants(GetParam());
    ASSERT_FALSE(variants.empty());
    // One line per page with a tab per level, the text qbk tree is expected to print.
    QByteArray treeText;
    for (const TreeLine& line : Original().tree)
        treeText += QByteArray(line.level, '\t') + line.name.toUtf8() + '\n';
    // With few variants these indexes can repeat, and the same file is then written and checked
    // again.
    for (const size_t index : {size_t(0), variants.size() / 2, variants.size() - 1}) {
        const Variant& variant = variants[index];
        SCOPED_TRACE(variant.name);
        const QString path = m_dir.filePath(QStringLiteral("tool %1.qbk").arg(index));
        variant.damage(path);
        if (HasFatalFailure())
            return;
        // Exit 0 must print exactly the stored bytes; any other outcome must be exit 1 with one
        // qbk line and, unless the salt was damaged, no wrong-password message.
        auto check = [&variant](const ToolResult& result, const QByteArray& whole) {
            if (result.exitCode == 0) {
                EXPECT_EQ(result.out, whole) << "printed without an error, but not what was stored";
                return;
            }
            EXPECT_EQ(result.exitCode, 1);
            // One line of the tool's own (Qt may add notes of its own about the platform).
            EXPECT_EQ(result.err.count("qbk: "), 1) << result.err.constData();
            if (!variant.saltDamaged) {
                EXPECT_FALSE(result.err.contains("wrong password")) << result.err.constData();
            }
        };
        check(RunTool({u"tree"_qs, path}), treeText);
        for (const auto& [name, document] : Original().documents.asKeyValueRange())
            check(RunTool({u"cat"_qs, path, name, u"--rtf"_qs}), document);
    }
}

// The last argument names each instance after its kind, so the kind appears in every test's name.
INSTANTIATE_TEST_SUITE_P(Kinds, DamagedFile,
                         ::testing::Values("FlippedByte", "ZeroedPage", "Truncated", "JunkAppended", "DamagedBlob"),
                         [](const auto& info) { return info.param; });

} // namespace
