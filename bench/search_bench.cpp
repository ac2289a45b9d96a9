// Content search over a large notebook, beside grep -r over the same pages as text files,
// measured side by side in one run.
//
//   search_bench [FOLDER] [PAGES] [FILE_MB] [REPETITIONS]
//
// FOLDER keeps the notebook (search.qbk) and its pages as text (text/, one file per page, as
// "qbk cat --text" prints them) between runs; without it a temporary folder is used. The
// notebook is made to the given number of pages and about the given file size, of formatted
// text in Chinese and English written by the program's own RTF writer; a word is placed on
// one page in a hundred.
//
// Each repetition times, in turn: the search (opening the notebook, reading the tree and
// searching every page, as "qbk grep" does) and "grep -r -i -F" over the text folder (its
// whole run, output to /dev/null), each for a word found on 1% of the pages and for one found
// nowhere. It prints each measurement's median and the ratio of the medians.
#include "notebook/ContentSearch.h"
#include "notebook/Notebook.h"
#include "notebook/NotebookFiles.h"

#include "document/Rtf.h"
#include "storage/Engine.h"
#include "storage/FuncUnit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString kPassword = QStringLiteral("密码");
const QString kNeedle = QStringLiteral("Quillwort");
const QString kAbsent = QStringLiteral("xylophonist");

// Words of the generated text: common Chinese words and English ones.
QStringList Vocabulary()
{
    static const char* const chinese[] = {"笔记", "页面", "附件", "会议", "记录", "今天", "明天", "项目", "计划", "完成",
                                          "问题", "方法", "数据", "文件", "时间", "工作", "学习", "读书", "天气", "朋友",
                                          "城市", "旅行", "照片", "重要", "检查", "修改", "整理", "目录", "资料", "研究"};
    static const char* const latin[] = {"notebook", "meeting", "report", "draft", "review", "budget", "travel",
                                        "recipe", "garden", "invoice", "letter", "summary", "chapter", "reference",
                                        "contact", "address", "schedule", "project", "version", "backup"};
    QStringList words;
    for (const char* word : chinese)
        words << QString::fromUtf8(word);
    for (const char* word : latin)
        words << QString::fromLatin1(word);
    return words;
}

// One page's document: paragraphs of words, some runs bold, coloured or larger, a number here
// and there, about the given number of characters in all.
QByteArray PageDocument(QRandomGenerator& random, const QStringList& words, qsizetype characters, bool withNeedle)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat plain;
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat red;
    red.setForeground(Qt::red);
    QTextCharFormat large;
    large.setFontPointSize(16);
    const QTextCharFormat* formats[] = {&plain, &plain, &plain, &plain, &bold, &red, &large};
    const qsizetype needleAt = withNeedle ? random.bounded(int(characters)) : -1;
    for (qsizetype written = 0; written < characters;) {
        QString run;
        for (int n = 1 + random.bounded(12); n > 0; --n) {
            run += words[random.bounded(int(words.size()))];
            if (random.bounded(4) == 0)
                run += QString::number(random.bounded(100000));
            run += random.bounded(3) == 0 ? QStringLiteral("，") : QStringLiteral(" ");
        }
        if (written <= needleAt && needleAt < written + run.size())
            run += kNeedle + u' ';
        cursor.insertText(run, *formats[random.bounded(7)]);
        if (random.bounded(5) == 0)
            cursor.insertBlock();
        written += run.size();
    }
    return qbk::WriteRtf(&document);
}

void MakeNotebook(const QString& path, int pages, qint64 fileBytes)
{
    QRandomGenerator random(2024);
    const QStringList words = Vocabulary();
    // The text a page needs for the file to come out at about the size asked for.
    constexpr int kSamples = 20;
    constexpr qsizetype kSampleCharacters = 4000;
    qint64 sampleStored = 0;
    for (int i = 0; i < kSamples; ++i) {
        QByteArray stored = PageDocument(random, words, kSampleCharacters, false);
        qbk::BlobEncode(stored, kPassword);
        sampleStored += stored.size();
    }
    const double storedPerCharacter = double(sampleStored) / (kSamples * kSampleCharacters);
    const qsizetype characters = qsizetype(fileBytes / pages / storedPerCharacter);

    qbk::CreateNotebook(path, kPassword);
    qbk::Notebook book;
    book.Open(path, kPassword);
    qbk::TreeLines lines;
    qbk::Transaction transaction(book.connection());
    for (int i = 0; i < pages; ++i) {
        const QString name = QStringLiteral("页面 %1").arg(i + 1);
        lines.append({i % 10 == 0 ? 0 : 1, name});
        book.EnsurePageRow(name);
        // Pages from half to one and a half times the mean length.
        const qsizetype length = characters / 2 + random.bounded(int(characters) + 1);
        book.SavePageDocument(name, PageDocument(random, words, length, i % 100 == 37));
    }
    book.SaveTree(lines);
    transaction.Commit();
}

// Every page's text as "qbk cat --text" prints it, one file per page.
void ExportText(const QString& notebook, const QString& folder)
{
    QDir().mkpath(folder);
    qbk::Notebook book;
    book.Open(notebook, kPassword, qbk::Access::ReadOnly);
    qbk::TreeLines lines;
    book.LoadTree(lines);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QTextDocument document;
        qbk::ReadRtfOrText(book.LoadPageDocument(lines[i].name), &document);
        QByteArray text = qbk::DocumentText(&document).toUtf8();
        if (!text.isEmpty() && !text.endsWith('\n'))
            text.append('\n');
        QFile file(QStringLiteral("%1/%2.txt").arg(folder).arg(i + 1, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(file.fileName()));
    }
}

qint64 FolderBytes(const QString& folder)
{
    qint64 total = 0;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files))
        total += info.size();
    return total;
}

// Seconds to open the notebook, read its tree and search every page; the matches found.
std::pair<double, int> TimeSearch(const QString& notebook, const QString& pattern)
{
    QElapsedTimer timer;
    timer.start();
    qbk::Notebook book;
    book.Open(notebook, kPassword, qbk::Access::ReadOnly);
    qbk::TreeLines lines;
    book.LoadTree(lines);
    QStringList pages;
    for (const qbk::TreeLine& line : lines)
        pages << line.name;
    int found = 0;
    qbk::SearchReport report;
    report.onMatch = [&found](const qbk::ContentMatch&) { ++found; };
    qbk::SearchPages(book.connection(), kPassword, pages, qbk::ContentPattern(pattern), report);
    return {timer.nsecsElapsed() / 1e9, found};
}

// Seconds of a whole run of grep -r -i -F over the folder; the matching files.
std::pair<double, int> TimeGrep(const QString& folder, const QString& pattern)
{
    QProcess grep;
    grep.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    grep.start(QStringLiteral("grep"), {QStringLiteral("-r"), QStringLiteral("-i"), QStringLiteral("-F"), pattern, folder});
    grep.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    // Counted apart, untimed: which files match.
    QProcess count;
    count.start(QStringLiteral("grep"), {QStringLiteral("-r"), QStringLiteral("-i"), QStringLiteral("-F"), QStringLiteral("-l"), pattern, folder});
    count.waitForFinished(-1);
    return {seconds, int(count.readAllStandardOutput().count('\n'))};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTemporaryDir temporary;
    const QString folder = args.value(0).isEmpty() ? temporary.path() : args.value(0);
    const int pages = args.value(1, QStringLiteral("10000")).toInt();
    const qint64 fileBytes = args.value(2, QStringLiteral("50")).toLongLong() << 20;
    const int repetitions = std::max(1, args.value(3, QStringLiteral("5")).toInt());

    QDir().mkpath(folder);
    const QString notebook = folder + QStringLiteral("/search.qbk");
    const QString text = folder + QStringLiteral("/text");
    if (!QFile::exists(notebook)) {
        std::printf("making %d pages, about %lld MB ...\n", pages, fileBytes >> 20);
        std::fflush(stdout);
        QDir(text).removeRecursively();
        MakeNotebook(notebook, pages, fileBytes);
    }
    if (!QDir(text).exists())
        ExportText(notebook, text);
    std::printf("notebook %s: %.1f MB; its pages as text: %lld files, %.1f MB\n", qPrintable(notebook),
                QFileInfo(notebook).size() / 1048576.0, qint64(QDir(text).entryList(QDir::Files).size()),
                FolderBytes(text) / 1048576.0);

    struct Measure {
        const char* name;
        QString pattern;
        std::vector<double> search;
        std::vector<double> grep;
        int searchFound = 0;
        int grepFound = 0;
    };
    Measure measures[] = {{"word on 1% of the pages", kNeedle, {}, {}}, {"word on no page", kAbsent, {}, {}}};
    // One round of each first, so that both read from a warm file cache.
    for (Measure& m : measures) {
        m.searchFound = TimeSearch(notebook, m.pattern).second;
        m.grepFound = TimeGrep(text, m.pattern).second;
    }
    for (int r = 0; r < repetitions; ++r) {
        for (Measure& m : measures) {
            m.search.push_back(TimeSearch(notebook, m.pattern).first);
            m.grep.push_back(TimeGrep(text, m.pattern).first);
        }
    }
    const QByteArray heading = "median of " + QByteArray::number(repetitions);
    std::printf("%-26s %12s %12s %8s   pages found (search / grep)\n", heading.constData(), "search s", "grep -r s",
                "ratio");
    for (const Measure& m : measures) {
        const double search = Median(m.search);
        const double grep = Median(m.grep);
        std::printf("%-26s %12.3f %12.3f %7.1fx   %d / %d\n", m.name, search, grep, search / grep, m.searchFound,
                    m.grepFound);
    }
    return 0;
}
