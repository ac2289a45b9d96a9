#pragma once

#include <QByteArray>
#include <QString>

// A notebook file's pages enciphered and deciphered under its database password, as the
// engine does it (1024-byte pages, each with its IV and MAC in the last 48 bytes). The
// notebook fuzzer uses it to hand the opening probe files whose every page authenticates,
// so that mutations reach the engine's and the notebook's readers behind the key check.
namespace qbk::fuzz {

inline constexpr int kNotebookPageSize = 1024;

// The file whose pages decipher to plain (cut into whole pages, the last one filled up with
// zeros; at least one page). The first 16 bytes of plain (the database header's magic text)
// give way to the file's salt, as in every notebook. The salt and IVs are fixed, so the same
// plain bytes always make the same file.
QByteArray EncipherPages(const QByteArray& plain, const QString& dbPassword);

// The plain pages of a notebook file, as EncipherPages takes them; empty when a page does not
// authenticate under dbPassword.
QByteArray DecipherPages(const QByteArray& file, const QString& dbPassword);

} // namespace qbk::fuzz
