#pragma once

#include <QStringList>

// qbk import FILE [--under PAGE] PATH...: pages from files and folders
int RunImport(QStringList args);
// qbk export FILE [PAGE...] --to DIR [--documents|--attachments|--all]: pages to a folder tree
int RunExport(QStringList args);
