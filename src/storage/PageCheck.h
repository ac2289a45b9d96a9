#pragma once

#include <QString>

namespace qbk {

// Whether the database password is the file's own although the engine refused the file.
// SQLCipher authenticates each page on its own and cannot tell a wrong key from a damaged
// first page; a right key still authenticates the file's other pages. Only reads the file;
// false for a wrong key, a file too short to hold a page, or one whose salt is damaged too.
bool KeyAuthenticatesSomePage(const QString& path, const QString& dbPassword);

} // namespace qbk
