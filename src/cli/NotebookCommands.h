#pragma once

#include "notebook/Notebook.h"

#include <QStringList>

// Opens the notebook for a command, or fails (CliError) saying what is wrong with the file or
// the password, in the tool's words.
qbk::Notebook OpenForCommand(const QString& path, const QString& password, qbk::Access access);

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
// qbk grep FILE PATTERN [-l]: the pages whose text holds the pattern, with the line of the first match
int RunGrep(QStringList args);
// qbk ls FILE PAGE: the page's attachments, with their sizes and information texts
int RunLs(QStringList args);
// qbk get FILE PAGE NAME [-o OUT]: one attachment's file
int RunGet(QStringList args);
// qbk attach FILE PAGE PATH...: store files as attachments of the page
int RunAttach(QStringList args);
// qbk upgrade FILE [--replace]: write the 2.x notebook FILE as a notebook of the current layout
int RunUpgrade(QStringList args);
// qbk passwd FILE: give the notebook a new password (none when it is empty)
int RunPasswd(QStringList args);
