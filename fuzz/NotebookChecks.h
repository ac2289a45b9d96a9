#pragma once

#include <QByteArray>
#include <QString>
#include <string>

// What the notebook fuzzer checks of one input, shared with the test that replays its
// findings.
namespace qbk::fuzz {

// The password every fuzzed notebook is opened with; the seeds are made under it.
inline const QString kFuzzPassword = QStringLiteral("墨笺fuzz");

// How the input after its first byte becomes the file: the lowest bit of the first byte
// chooses.
enum class FuzzFile {
    Bytes = 0,        // the file's bytes as they stand
    PlainPages = 1,   // plain database pages, enciphered under the notebook's key
};

// The file the input stands for.
QByteArray NotebookFileOf(const QByteArray& input);

// Writes the file the input stands for at path and opens it through the opening probe with
// kFuzzPassword; if it opens, reads the page tree, every page's document and every page's
// attachment list, as the program does. Every refusal and error must carry a message, and a
// file whose every page is enciphered under the right key must never be called a wrong
// password. Returns an empty text when the input was handled well, else what went wrong.
std::string CheckNotebookOpen(const QByteArray& input, const QString& path);

} // namespace qbk::fuzz
