// Writes seed inputs for the storage and notebook fuzzers into the folders blob/, field/ and
// notebook/ of the folder given: small notebooks made through the notebook core (each as its
// file's bytes and as its plain pages, see NotebookChecks.h), and stored blobs and fields.
#include "NotebookChecks.h"
#include "NotebookPages.h"

#include "notebook/Attachments.h"
#include "notebook/NotebookFiles.h"
#include "notebook/Opening.h"
#include "notebook/PageDocuments.h"
#include "storage/DESUnit.h"
#include "storage/Derivations.h"
#include "storage/FuncUnit.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTextDocument>

#include <cstdio>

namespace {

// Throws qbk::Error when the file cannot be opened or is written short; main reports this and
// exits with 1.
void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw qbk::Error(QStringLiteral("cannot write %1").arg(path));
}

struct Page {
    int level;
    QString name;
    QString html;                     // empty: the page has no document
    QList<QPair<QString, QByteArray>> attachments;
};

// A small valid PNG, so that one seed holds a binary picture attachment.
QByteArray Png()
{
    QImage image(12, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds the notebook in the scratch folder through the notebook core, under the fuzz password, so
// every seed opens under the check's password. Returns the file's bytes.
QByteArray MakeNotebook(const QTemporaryDir& scratch, const QString& name, const QList<Page>& pages)
{
    const QString path = scratch.filePath(name);
    qbk::CreateNotebook(path, qbk::fuzz::kFuzzPassword);
    qbk::OpenResult opened = qbk::OpenNotebook(path, qbk::fuzz::kFuzzPassword);
    if (opened.outcome != qbk::OpenResult::Outcome::Opened)
        throw qbk::Error(opened.message);
    qbk::TreeLines lines;
    for (const Page& page : pages)
        lines.append({page.level, page.name});
    opened.notebook.SaveTree(lines);
    for (const Page& page : pages) {
        if (!page.html.isEmpty()) {
            QTextDocument document;
            document.setHtml(page.html);
            qbk::StorePage(opened.notebook, page.name, &document);
        }
        // Attachments are added from files, so each one's bytes are first written to scratch under
        // its file name.
        for (const auto& [fileName, bytes] : page.attachments) {
            const QString filePath = scratch.filePath(fileName);
            Write(filePath, bytes);
            qbk::AddAttachment(opened.notebook, page.name, filePath);
        }
    }
    // The notebook is closed before reading, so the bytes returned are the file as the notebook
    // leaves it.
    opened.notebook.Close();
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

int main(int argc, char** argv)
{
    // Set unconditionally before the application exists, so images and text documents work without
    // a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds FOLDER\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    for (const char* folder : {"blob", "field", "notebook"})
        root.mkpath(QString::fromLatin1(folder));
    try {
        QTemporaryDir scratch;
        // The seeds are an empty notebook, one with nested pages including a page without a
        // document, and one whose single page holds a picture and some binary data.
        const QList<QList<Page>> notebooks = {
            {},
            {{0, QStringLiteral("日记"), QStringLiteral("<p>今天<b>晴</b>。</p>"), {}},
             {1, QStringLiteral("2026-12-13"), QStringLiteral("<p>plain <i>text</i></p><ul><li>one</li></ul>"),
              {{QStringLiteral("note.txt"), QByteArray("attached text\n")}}},
             {1, QStringLiteral("空页"), QString(), {}},
             {0, QStringLiteral("Other"), QStringLiteral("<table><tr><td>a</td><td>b</td></tr></table>"), {}}},
            {{0, QStringLiteral("图片"), QStringLiteral("<p>%1</p>").arg(QString(300, QChar(u'字'))),
              {{QStringLiteral("picture.png"), Png()}, {QStringLiteral("data.bin"), QByteArray(2000, '\x5a')}}}},
        };
        const QString dbPassword = qbk::DbPassword(qbk::fuzz::kFuzzPassword);
        for (int i = 0; i < notebooks.size(); ++i) {
            const QByteArray file = MakeNotebook(scratch, QStringLiteral("seed%1.qbk").arg(i), notebooks[i]);
            // The first byte selects raw bytes, as NotebookFileOf reads it.
            Write(root.filePath(QStringLiteral("notebook/file-%1").arg(i)), char(qbk::fuzz::FuzzFile::Bytes) + file);
            // Each seed's pages must authenticate under the fuzz password; its plain pages become
            // a second seed, which the check enciphers again.
            const QByteArray plain = qbk::fuzz::DecipherPages(file, dbPassword);
            if (plain.isEmpty())
                throw qbk::Error(QStringLiteral("the pages of seed %1 do not decipher").arg(i));
            Write(root.filePath(QStringLiteral("notebook/pages-%1").arg(i)),
                  char(qbk::fuzz::FuzzFile::PlainPages) + plain);
        }

        // The blob fuzzer's first byte picks a prefix of its key list as the key.
        const QString keys = QStringLiteral("密码abcdefghijklmnop");
        const QList<QByteArray> plains = {"x", "{\\rtf1 \\b bold\\b0 text}", QByteArray(5000, 'a'), "a\r\n\tb\r\n"};
        for (int i = 0; i < plains.size(); ++i) {
            // Gives key lengths 0, 5, 10 and 15. Each is below 19, so the fuzzer's first byte mod
            // 19 gives the same length back.
            const int keyLength = (i * 5) % (keys.size() + 1);
            QByteArray stored = plains[i];
            qbk::BlobEncode(stored, keys.left(keyLength));
            Write(root.filePath(QStringLiteral("blob/seed-%1").arg(i)), char(keyLength) + stored);
        }
        // The field fuzzer takes "key NUL hex".
        const QList<QPair<QByteArray, QByteArray>> fields = {
            {"", "name.txt"}, {"key", "附件.png"}, {"0123456789ABCDEF", "2026-12-13 09:00:00"}};
        // None of these keys holds a NUL, so the fuzzer's split at the first NUL recovers the key.
        for (int i = 0; i < fields.size(); ++i)
            Write(root.filePath(QStringLiteral("field/seed-%1").arg(i)),
                  fields[i].first + '\0' + qbk::FieldEncryptBytes(fields[i].second, fields[i].first));
    } catch (const qbk::Error& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
