// Read and write throughput of our RTF beside Qt's own HTML import and export
// of the same documents:
//   text     about 1 MB of UTF-8 text, Chinese and Latin, formatted runs, links;
//   pictures about 10 MB of RTF, most of it PNG pictures.
// Every benchmark counts the document's RTF size as the bytes it processed, so
// the MB/s columns compare the same content; "own_bytes/s" counts the bytes of
// the format the benchmark itself reads or writes.
#include "document/Rtf.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Holds one document in several forms, built once and shared by every benchmark of the same
// sample. The RTF size is the byte count all benchmarks report. doc is what the writers serialise,
// and htmlEmbedded is what setHtml parses.
struct Sample
{
    QByteArray rtf;
    QString html;           // toHtml of the document read from rtf
    QString htmlEmbedded;   // the same, pictures as data: URLs so setHtml gets them too
    std::unique_ptr<QTextDocument> doc;  // read from rtf
};

// Draws pick in 0..15. Bit 0 gives bold and bit 1 italic. Underline needs exactly 4, a colour
// needs 8 or more, and a yellow background needs exactly 12. The size is 10.5 pt when pick is a
// multiple of 3, else 12 pt. For example, pick 12 gives neither bold nor italic, a colour, a
// yellow background and 10.5 pt.
QTextCharFormat RunFormat(QRandomGenerator& random)
{
    static const QColor colours[] = {Qt::red, QColor(0, 0x80, 0), QColor(0x12, 0x34, 0x56), Qt::blue, Qt::darkMagenta};
    static const char* const families[] = {"宋体", "Arial", "微软雅黑"};
    QTextCharFormat f;
    const quint32 pick = random.bounded(16u);
    if (pick & 1)
        f.setFontWeight(QFont::Bold);
    if (pick & 2)
        f.setFontItalic(true);
    if (pick == 4)
        f.setFontUnderline(true);
    if (pick >= 8)
        f.setForeground(colours[random.bounded(5u)]);
    if (pick == 12)
        f.setBackground(Qt::yellow);
    f.setFontPointSize(pick % 3 ? 12 : 10.5);
    f.setFontFamilies({QString::fromUtf8(families[random.bounded(3u)])});
    return f;
}

// Appends paragraphs of 12 formatted runs until the inserted text reaches 1,000,000 UTF-8 bytes.
// The fixed seed gives the same document every run. Paragraph breaks and formatting are not
// counted.
void BuildText(QTextDocument& doc)
{
    static const QString chinese = QStringLiteral(
        "岚石墨笺录是一个单用户的笔记本程序每一页保存一个富文本文档和任意数量的附件文件树中的节点就是页面"
        "用户可以在编辑器里输入中文和英文设置粗体斜体下划线颜色字号以及插入图片表格和链接");
    static const QStringList latin = {QStringLiteral("notebook"), QStringLiteral("page"), QStringLiteral("editor"),
                                      QStringLiteral("picture"), QStringLiteral("format"), QStringLiteral("RTF"),
                                      QStringLiteral("Quillbrook"), QStringLiteral("text"), QStringLiteral("2024")};
    QRandomGenerator random(42);
    QTextCursor cursor(&doc);
    qsizetype utf8 = 0;
    int paragraph = 0;
    while (utf8 < 1000 * 1000) {
        // The first paragraph fills the document's existing empty block, so the document does not
        // start with an empty paragraph.
        if (paragraph++ > 0)
            cursor.insertBlock();
        for (int run = 0; run < 12; ++run) {
            QString text;
            const int words = 2 + int(random.bounded(6u));
            for (int w = 0; w < words; ++w) {
                if (random.bounded(2u)) {
                    // The start stays at least 6 characters before the end, so a slice of 2 to 6
                    // characters always fits.
                    const int at = int(random.bounded(quint32(chinese.size() - 6)));
                    text += chinese.mid(at, 2 + int(random.bounded(5u)));
                } else {
                    text += latin[int(random.bounded(quint32(latin.size())))] + u' ';
                }
            }
            QTextCharFormat format = RunFormat(random);
            // About one run in 40 becomes a link, with an href numbered by its paragraph.
            if (random.bounded(40u) == 0) {
                format.setAnchor(true);
                format.setAnchorHref(QStringLiteral("https://example.com/page/%1").arg(paragraph));
            }
            cursor.insertText(text, format);
            // Counts UTF-8 bytes, so each Chinese character counts three toward the limit.
            utf8 += text.toUtf8().size();
        }
    }
}

// Builds 20 noise pictures of 320×270 pixels (259,200 bytes of raw RGB each), each preceded by a
// caption and followed by a new paragraph.
void BuildPictures(QTextDocument& doc)
{
    // Noise does not compress: 20 pictures of about 250 kB of PNG each.
    QRandomGenerator random(7);
    QTextCursor cursor(&doc);
    for (int i = 0; i < 20; ++i) {
        QImage image(320, 270, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
        }
        const QString name = QStringLiteral("bench:%1").arg(i);
        // The image format refers to the picture only by this name; the pixels live in the
        // document's resources.
        doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
        cursor.insertText(QStringLiteral("第%1张图片 picture %1: ").arg(i + 1));
        QTextImageFormat format;
        format.setName(name);
        format.setWidth(image.width());
        format.setHeight(image.height());
        cursor.insertImage(format);
        cursor.insertBlock();
    }
    cursor.insertText(QStringLiteral("结束 end"));
}

// Finds every src attribute in the HTML, re-encodes that resource's image as PNG in base64, and
// substitutes afterwards. The matches therefore come from the unchanged html, while out is edited.
// The replaced text includes the closing quote, so "bench:1" does not also hit "bench:10".
QString EmbedPictures(const QString& html, const QTextDocument& doc)
{
    QString out = html;
    static const QRegularExpression src(QStringLiteral("src=\"([^\"]+)\""));
    QRegularExpressionMatchIterator it = src.globalMatch(html);
    QList<QPair<QString, QString>> replacements;
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        doc.resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>().save(&buffer, "PNG");
        replacements.append({name, QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64())});
    }
    for (const auto& [name, data] : replacements)
        out.replace(QStringLiteral("src=\"%1\"").arg(name), QStringLiteral("src=\"%1\"").arg(data));
    return out;
}

// A function-local static, built on the first call. Building and round-tripping are therefore
// never inside a timed loop. The text has no pictures, so htmlEmbedded is just html.
Sample& Text()
{
    static Sample sample = [] {
        Sample s;
        QTextDocument built;
        BuildText(built);
        // doc is read back from the written RTF, so the writers serialise exactly what the reader
        // produced from rtf.
        s.rtf = qbk::WriteRtf(&built);
        s.doc = std::make_unique<QTextDocument>();
        qbk::ReadRtf(s.rtf, s.doc.get());
        s.html = s.doc->toHtml();
        s.htmlEmbedded = s.html;
        return s;
    }();
    return sample;
}

Sample& Pictures()
{
    static Sample sample = [] {
        Sample s;
        QTextDocument built;
        BuildPictures(built);
        s.rtf = qbk::WriteRtf(&built);
        s.doc = std::make_unique<QTextDocument>();
        qbk::ReadRtf(s.rtf, s.doc.get());
        s.html = s.doc->toHtml();
        s.htmlEmbedded = EmbedPictures(s.html, *s.doc);
        return s;
    }();
    return sample;
}

// Bytes processed are iterations × RTF size for every benchmark, so the MB/s columns compare the
// same content. The own_bytes/s counter is also multiplied by iterations and divided by time, in
// base 1024. rtf_MB is reported as a constant.
void Count(benchmark::State& state, const Sample& sample, qsizetype ownBytes)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * sample.rtf.size());
    state.counters["own_bytes/s"] =
        benchmark::Counter(double(ownBytes), benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1024);
    state.counters["rtf_MB"] = double(sample.rtf.size()) / 1e6;
}

void ReadRtf(benchmark::State& state, Sample& (*get)())
{
    const Sample& sample = get();
    for (auto _ : state) {
        QTextDocument doc;
        qbk::ReadRtf(sample.rtf, &doc);
        // Using the result keeps the parse from being optimised away.
        benchmark::DoNotOptimize(doc.characterCount());
    }
    Count(state, sample, sample.rtf.size());
}

void SetHtml(benchmark::State& state, Sample& (*get)())
{
    const Sample& sample = get();
    for (auto _ : state) {
        QTextDocument doc;
        doc.setHtml(sample.htmlEmbedded);
        benchmark::DoNotOptimize(doc.characterCount());
    }
    // The HTML is held as a QString but counted as its UTF-8 bytes.
    Count(state, sample, sample.htmlEmbedded.toUtf8().size());
}

void SetHtmlAndLoadPictures(benchmark::State& state, Sample& (*get)())
{
    // setHtml only notes where pictures are; showing the page decodes them.
    const Sample& sample = get();
    // Only data: URLs match, the form EmbedPictures wrote. The static expression is compiled once,
    // outside the timed loop.
    static const QRegularExpression src(QStringLiteral("src=\"(data:[^\"]+)\""));
    for (auto _ : state) {
        QTextDocument doc;
        doc.setHtml(sample.htmlEmbedded);
        QRegularExpressionMatchIterator it = src.globalMatch(sample.htmlEmbedded);
        while (it.hasNext()) {
            const QVariant data = doc.resource(QTextDocument::ImageResource, QUrl(it.next().captured(1)));
            benchmark::DoNotOptimize(QImage::fromData(data.toByteArray()).width());
        }
    }
    Count(state, sample, sample.htmlEmbedded.toUtf8().size());
}

void WriteRtf(benchmark::State& state, Sample& (*get)())
{
    const Sample& sample = get();
    // Keeps the last iteration's output size. Every iteration writes the same doc, so any
    // iteration would give the same value.
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray rtf = qbk::WriteRtf(sample.doc.get());
        size = rtf.size();
        benchmark::DoNotOptimize(rtf.constData());
    }
    Count(state, sample, size);
}

void ToHtml(benchmark::State& state, Sample& (*get)())
{
    const Sample& sample = get();
    for (auto _ : state) {
        const QString html = sample.doc->toHtml();
        benchmark::DoNotOptimize(html.constData());
    }
    // Counts the HTML made at setup, not the timed output.
    Count(state, sample, sample.html.toUtf8().size());
}

// Each capture registers a benchmark named after the function and the label, for example
// ReadRtf/text, passing the getter of its sample. Times are shown in milliseconds.
BENCHMARK_CAPTURE(ReadRtf, text, &Text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SetHtml, text, &Text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteRtf, text, &Text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ToHtml, text, &Text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadRtf, pictures, &Pictures)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SetHtml, pictures, &Pictures)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SetHtmlAndLoadPictures, pictures, &Pictures)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteRtf, pictures, &Pictures)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ToHtml, pictures, &Pictures)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Chooses the offscreen platform unless one is set, so the benchmarks run without a display.
    // The application exists before any document is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The QGuiApplication constructor and benchmark::Initialize have already taken their own flags
    // out of argv. Any argument still left makes the program exit with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
