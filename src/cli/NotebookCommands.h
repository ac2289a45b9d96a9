#pragma once

#include <QStringList>

// qbk create FILE
int RunCreate(QStringList args);
// qbk tree FILE [--json]
int RunTree(QStringList args);
// qbk set-tree FILE TREEFILE: replace the page tree by a UTF-8, TAB-indented list of names
int RunSetTree(QStringList args);
// qbk put FILE PAGE DOCUMENT: store a file's bytes as the page's document
int RunPut(QStringList args);
// qbk cat FILE PAGE [--rtf|--text]: print the page's stored RTF, or its text as the editor shows it
int RunCat(QStringList args);
