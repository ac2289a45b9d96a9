/*
 * Holds the fixed table of qbk's commands. For each command the table gives its name, usage words,
 * one-line summary, help text and accepted options. It also says whether the command reads the
 * password or needs a GUI application, and names the function that runs it. The Option arrays give
 * each command the options it takes, with a true second field marking those that take a value.
 * Commands() hands out the whole table in its written order, and FindCommand() looks one entry up
 * by name. The table is constant, so the pointers and spans handed out stay valid for the whole
 * run.
 */
#include "CommandTable.h"

#include "ConvertCommand.h"
#include "NotebookCommands.h"
#include "TransferCommands.h"

namespace qbk::cli {

namespace {

// Each array is the option set of one command, reached through that Command's span; a command that
// takes no options gives {} in the table instead, an empty span.
constexpr Option kTreeOptions[] = {{"--json"}};
constexpr Option kSetTreeOptions[] = {{"--drop-content"}};
// RunCat removes --rtf first and --text second, so when both are given the --text check runs last
// and the text is printed.
constexpr Option kCatOptions[] = {{"--rtf"}, {"--text"}};
// The value of --under is the parent page; takesValue makes the next word, or the part after
// "--under=", belong to it.
constexpr Option kImportOptions[] = {{"--under", true}};
// Only --to takes a value here; the three content choices are plain flags, and --all is the
// default when none is given.
constexpr Option kExportOptions[] = {{"--to", true}, {"--documents"}, {"--attachments"}, {"--all"}};
// RunConvert parses its words itself, taking "--to VALUE", "--to=VALUE" and "-o OUT" but not
// "-o=OUT".
constexpr Option kConvertOptions[] = {{"--to", true}, {"-o", true}};
// grep lists only -l; a "--" that ends the options is handled inside RunGrep, not through this
// array.
constexpr Option kGrepOptions[] = {{"-l"}};
constexpr Option kGetOptions[] = {{"-o", true}};
constexpr Option kUpgradeOptions[] = {{"--replace"}};
// The current password is not listed here: readsPassword in the table entry is what gives a
// command the password option.
constexpr Option kPasswdOptions[] = {{"--new-password-file", true}};

// One entry per command, in the order Commands() returns them. The fields run in the order of
// Command: name, synopsis, summary, details, options, readsPassword, needsGui, run. Only convert
// reads no password; cat, convert and grep set needsGui because they lay out documents. The
// details strings break their lines with \n. convert's run is a captureless lambda because
// RunConvert takes a const reference, and the lambda adapts it to the function pointer type that
// takes QStringList by value.
const Command kCommands[] = {
    {"create", "FILE", "make a new, empty notebook",
     "Creates the notebook FILE with no pages, keyed with the password. FILE must not exist.",
     {}, true, false, RunCreate},
    {"tree", "FILE [--json]", "print the page tree, TAB-indented (or as JSON)",
     "Prints the page tree of the notebook FILE in tree order, one page per line, indented by one\n"
     "TAB per level, in UTF-8. With --json it prints a JSON array of the top-level pages instead,\n"
     "each an object {\"name\": ..., \"children\": [...]}.\n"
     "A damaged tree prints the pages before the damage, then fails.",
     kTreeOptions, true, false, RunTree},
    {"set-tree", "FILE TREEFILE [--drop-content]", "replace the page tree by a TAB-indented list",
     "Replaces the page tree of the notebook FILE by the tree that TREEFILE describes: UTF-8 text,\n"
     "one page name per line, indented by one TAB per level (as \"qbk tree\" prints it). Every\n"
     "name must be unique; pages new to the notebook get an empty document. Pages the new tree\n"
     "leaves out are deleted with their rows; when one of them holds a document or attachments\n"
     "nothing is changed, unless --drop-content is given. All of it is one change: on any failure\n"
     "the notebook stays as it was.",
     kSetTreeOptions, true, false, RunSetTree},
    {"put", "FILE PAGE DOCUMENT", "store a file as a page's document",
     "Stores the bytes of the file DOCUMENT (usually RTF) as the document of the page PAGE of\n"
     "the notebook FILE. The page must be in the page tree.",
     {}, true, false, RunPut},
    {"cat", "FILE PAGE [--rtf|--text]", "print a page's document: its text, or the stored RTF",
     "Prints the document of the page PAGE of the notebook FILE: by default (--text) its text as\n"
     "the editor shows it, one line per paragraph, in UTF-8; with --rtf the stored RTF as it is.",
     kCatOptions, true, true, RunCat},
    {"import", "FILE [--under PAGE] PATH...", "make pages from files and folders",
     "Makes a page of each PATH in the notebook FILE, named like the file or folder, as the last\n"
     "children of the page PAGE (without --under, at the end of the top level). A folder's\n"
     "subfolders become child pages and its files go into its page: a .txt or .rtf file named\n"
     "like the page (or like the page with .rtf added) as the page's document, any other file as\n"
     "an attachment. Entries are taken in name order; symbolic links to folders are not\n"
     "followed. A file or folder whose name is a page already is skipped with all it holds, and\n"
     "so noted on standard error. The tree is stored once, at the end; a file that cannot be\n"
     "stored stops the import, keeping the pages and files before it, and so does Ctrl+C. On a\n"
     "terminal the progress is shown on standard error.",
     kImportOptions, true, false, RunImport},
    {"export", "FILE [PAGE...] --to DIR [--documents|--attachments|--all]", "write pages out to a folder tree",
     "Writes each PAGE of the notebook FILE with all pages below it (without PAGE, every top-level\n"
     "page) into the folder DIR, made if missing: a folder per page, named like the page, holding\n"
     "its document as PAGE.rtf (--documents), its attachments (--attachments), or both (--all,\n"
     "the default), and the folders of its child pages. Names that cannot be file names are\n"
     "made safe (\"/\" becomes \"_\"); names that would land on one file get \" (2)\", \" (3)\", ...\n"
     "Files of the same names in DIR are replaced. Folders left empty are removed. On a terminal\n"
     "the progress is shown on standard error.",
     kExportOptions, true, false, RunExport},
    {"convert", "IN --to rtf|text|html [-o OUT]", "convert RTF, HTML or text into RTF, text or HTML",
     "Reads IN (\"-\" for standard input): HTML when its name ends in .html or .htm, RTF when it\n"
     "is RTF, plain text otherwise. Writes it as this program's RTF, as plain text (UTF-8, one line\n"
     "per paragraph) or as HTML, to OUT or to standard output. Needs no notebook and no password.",
     kConvertOptions, false, true, [](QStringList args) { return qbk::RunConvert(args); }},
    {"grep", "FILE PATTERN [-l]", "find the pages whose text contains a pattern",
     "Searches the documents of the pages of the notebook FILE for PATTERN, plain text (no regular\n"
     "expression) compared without regard to letter case (\"word\" finds \"Word\" and \"WORD\"), and\n"
     "prints each page that contains it, in tree order, as the page name, \":\" and the line of its\n"
     "first match, shortened around the match; with -l only the page names. A match lies within one\n"
     "paragraph. Documents are decoded in memory only. Put -- before a PATTERN that could be taken\n"
     "for an option (-l, -h, --name).\n"
     "Exits with 0 when some page contains the pattern, with 1 when none does or when a page could\n"
     "not be read (named on standard error), as grep does.",
     kGrepOptions, true, true, RunGrep},
    {"ls", "FILE PAGE", "list a page's attachments: name, size, information",
     "Prints the attachments of the page PAGE of the notebook FILE in the order they were added, one\n"
     "per line: the file name, its size in bytes and its information text (the date it was added,\n"
     "the size, a picture's dimensions), separated by TABs. A damaged attachment shows \"?\" as its\n"
     "size and makes the command fail after the list.",
     {}, true, false, RunLs},
    {"get", "FILE PAGE NAME [-o OUT]", "write an attachment's file out",
     "Writes the file attached as NAME (letter case counts) to the page PAGE of the notebook FILE\n"
     "to OUT, or to standard output without -o (or with -o -). OUT is replaced when it exists; it\n"
     "is written under a temporary name and renamed into place when complete.",
     kGetOptions, true, false, RunGet},
    {"attach", "FILE PAGE PATH...", "attach files to a page",
     "Stores each file PATH as an attachment of the page PAGE of the notebook FILE, under its file\n"
     "name; an attachment of that name on the page is replaced. Pictures (.jpg .bmp .png .gif) get\n"
     "a thumbnail. Each file is stored whole or not at all; one that cannot be stored (a folder, a\n"
     "missing or unreadable file, a name too long) is named on standard error, the others are\n"
     "stored all the same, and the command fails.",
     {}, true, false, RunAttach},
    {"upgrade", "FILE [--replace]", "convert a notebook of the older 2.x format into a new notebook",
     "Reads the 2.x notebook FILE with the password and writes a notebook of the current format\n"
     "beside it, under the same password: work.qbk gives work(3.0).qbk, other names get\n"
     "(3.0).qbk appended. FILE itself is not changed. Prints the new notebook's path.\n"
     "When the new name is taken, it is replaced with --replace; without it qbk asks on a\n"
     "terminal and refuses otherwise. A failure leaves nothing behind.",
     kUpgradeOptions, true, false, RunUpgrade},
    {"passwd", "FILE [--new-password-file F]", "give a notebook a new password, or remove it",
     "Changes the password of the notebook FILE: the current one is taken as for every command, the\n"
     "new one from --new-password-file F (its first line), else the variable QBK_NEW_PASSWORD, else\n"
     "it is asked twice on a terminal. An empty new password removes the password. The notebook\n"
     "is rewritten into a copy beside it under the new password, checked, and put in its place\n"
     "only then: on any failure it stays as it was under the old password. Needs free disk space\n"
     "of about the notebook's size.",
     kPasswdOptions, true, false, RunPasswd},
};

} // namespace

// The span covers the whole array, so its size is the number of entries; it points at static
// storage and stays valid for the program's life.
std::span<const Command> Commands()
{
    return kCommands;
}

// Walks the table front to back and returns the first entry whose name equals name exactly, letter
// case counting; "Tree" or a prefix such as "tr" finds nothing.
const Command* FindCommand(const QString& name)
{
    for (const Command& command : kCommands) {
        // QString compares directly with QLatin1String, so no QString is built for each entry's
        // ASCII name.
        if (name == QLatin1String(command.name))
            return &command;
    }
    // Unknown names, and the empty name, end here; the caller must check for nullptr before
    // calling run.
    return nullptr;
}

} // namespace qbk::cli
