// The conventions every qbk command follows: help at every level, the version, exit codes
// (0 success, 1 failure, 2 usage error), and output meant for scripts.
#include "CliFixture.h"

#include "storage/Derivations.h"
#include "storage/Layout.h"
#include "notebook/Notebook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// The command names "qbk --help" lists under "Commands:".
QStringList ListedCommands(const QByteArray& help)
{
    QStringList names;
    const QString text = QString::fromUtf8(help);
    // The command section runs from the Commands: heading to the first blank line after it.
    const qsizetype start = text.indexOf(u"Commands:\n"_qs);
    const qsizetype end = text.indexOf(u"\n\n"_qs, start);
    // An entry is a line starting with exactly two spaces and then a lowercase name that may hold
    // hyphens. For example, "  set-tree  ..." yields set-tree. A line indented further does not
    // match, because a space follows the two spaces. MultilineOption lets ^ match at the start of
    // each line.
    static const QRegularExpression entry(u"^  ([a-z-]+)"_qs, QRegularExpression::MultilineOption);
    auto matches = entry.globalMatch(text.mid(start, end - start));
    while (matches.hasNext())
        names << matches.next().captured(1);
    return names;
}

class CommandLineTest : public CliTest {
protected:
    // Gives each test a notebook with two top-level pages. Only "-1" has a document, so a test can
    // read a page whose name begins with a dash.
    void SetUp() override
    {
        m_book = PathOf(u"book.qbk"_qs);
        // Built through the library rather than the tool, so each test starts from a known
        // notebook without depending on create.
        qbk::CreateNotebookFile(m_book, qbk::DbPassword(u"pw"_qs));
        qbk::Notebook notebook;
        notebook.Open(m_book, u"pw"_qs);
        notebook.SaveTree({{0, u"A"_qs}, {0, u"-1"_qs}});
        notebook.EnsurePageRow(u"A"_qs);
        notebook.EnsurePageRow(u"-1"_qs);
        notebook.SavePageDocument(u"-1"_qs, "minus one");
    }

    QString m_book;
};

TEST_F(CommandLineTest, HelpAtEveryLevelGoesToStandardOutput)
{
    // Top-level help. Its output is the reference that the other help forms must match byte for
    // byte.
    const Result top = Run({u"--help"_qs});
    ASSERT_EQ(top.exitCode, 0);
    const QStringList commands = ListedCommands(top.out);
    // Every command of the tool must appear in the Commands: section.
    for (const char* expected : {"create", "tree", "set-tree", "put", "cat", "import", "export", "convert", "grep", "ls", "get", "attach", "help"})
        EXPECT_TRUE(commands.contains(QLatin1String(expected))) << expected << " in " << top.out.constData();
    // The exit codes are documented.
    EXPECT_TRUE(top.out.contains("  1  failure")) << top.out.constData();
    // The two exit code lines are matched with their two-space indent, as they appear in the help
    // text.
    EXPECT_TRUE(top.out.contains("  2  usage error")) << top.out.constData();

    // Three other ways of asking for top-level help, including help about help itself. Each must
    // print the same text on standard output and nothing on standard error.
    for (const QStringList& args : {QStringList{u"-h"_qs}, QStringList{u"help"_qs}, QStringList{u"help"_qs, u"help"_qs}}) {
        const Result r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << args.join(u' ').toStdString();
        EXPECT_EQ(r.out, top.out) << args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.isEmpty());
    }

    // For each listed command, the output of help COMMAND becomes the expected text, and three
    // other spellings must give the same bytes.
    for (const QString& command : commands) {
        if (command == u"help"_qs)
            continue;
        // The trailing space makes the command name a whole word, so "usage: qbk tree" cannot pass
        // by being the start of a longer name.
        const QByteArray usage = "usage: qbk " + command.toUtf8() + ' ';
        const Result byHelp = Run({u"help"_qs, command});
        EXPECT_EQ(byHelp.exitCode, 0) << command.toStdString();
        EXPECT_TRUE(byHelp.out.startsWith(usage)) << byHelp.out.constData();
        EXPECT_TRUE(byHelp.err.isEmpty());
        // After the command, anywhere among its words, and before a missing argument.
        for (const QStringList& args : {QStringList{command, u"--help"_qs}, QStringList{command, u"-h"_qs},
                                         QStringList{command, m_book, u"--help"_qs}}) {
            // The valid password is set, so the form naming the real notebook could run the
            // command. Help must still be printed instead, with exit code 0.
            const Result r = Run(args, u"pw"_qs);
            EXPECT_EQ(r.exitCode, 0) << args.join(u' ').toStdString();
            EXPECT_EQ(r.out, byHelp.out) << args.join(u' ').toStdString();
        }
    }
}

TEST_F(CommandLineTest, VersionIsTheProjectVersion)
{
    const Result r = Run({u"--version"_qs});
    EXPECT_EQ(r.exitCode, 0);
    // Tool name, program name, then QBK_VERSION. That macro must be a string literal for the
    // adjacent literals to join. One newline ends the line.
    EXPECT_EQ(r.out, QByteArray("qbk (岚石墨笺录 Quillbrook) " QBK_VERSION "\n"));
}

// One row of the exit code table. The name field also becomes the test instance's name.
struct ExitCase {
    const char* name;
    QStringList args;  // "BOOK" is the test's notebook, "MISSING" a path where nothing is
    // 2 for a usage error, 1 for a failure.
    int exitCode;
    const char* message;  // part of what standard error says
};

// gtest calls this to describe a parameter in failure messages. Printing only the name keeps them
// short instead of dumping the QStringList.
void PrintTo(const ExitCase& c, std::ostream* out)
{
    *out << c.name;
}

// Uses CommandLineTest's SetUp notebook, so cases can name real pages such as A.
class ExitCodes : public CommandLineTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitCodes, UsageErrorsAreTwoAndFailuresOne)
{
    QStringList args = GetParam().args;
    // The placeholders are replaced per run, because the temporary folder's path is known only
    // once the fixture exists.
    args.replaceInStrings(u"BOOK"_qs, m_book);
    args.replaceInStrings(u"MISSING"_qs, PathOf(u"missing"_qs));
    const Result r = Run(args, u"pw"_qs);
    EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err.constData();
    // GrepNoMatch has an empty message, which any standard error contains, so for that case only
    // the exit code is checked.
    EXPECT_TRUE(r.err.contains(GetParam().message)) << r.err.constData();
    // No case may write to standard output, not even a partial result.
    EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
    // Only usage errors also point to the help with a "Try 'qbk ..." hint.
    if (r.exitCode == 2) {
        EXPECT_TRUE(r.err.contains("Try 'qbk ")) << r.err.constData();
    }
}

// Each instance is named by ExitCase::name through the lambda. Usage errors, such as a missing or
// extra argument, an unknown option, or a value given to a flag or left out for an option, expect
// 2. Failures while running expect 1. A grep with no match expects 1 and prints no message.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExitCodes,
    ::testing::Values(
        ExitCase{"NoCommand", {}, 2, "usage: qbk COMMAND"},
        ExitCase{"UnknownCommand", {u"frobnicate"_qs}, 2, "unknown command 'frobnicate'"},
        ExitCase{"UnknownOptionFirst", {u"--frobnicate"_qs}, 2, "unknown option --frobnicate"},
        ExitCase{"HelpForUnknownCommand", {u"help"_qs, u"frobnicate"_qs}, 2, "unknown command 'frobnicate'"},
        ExitCase{"MissingArgument", {u"tree"_qs}, 2, "usage: qbk tree"},
        ExitCase{"ExtraArgument", {u"tree"_qs, u"BOOK"_qs, u"BOOK"_qs}, 2, "usage: qbk tree"},
        ExitCase{"UnknownOptionOfACommand", {u"tree"_qs, u"BOOK"_qs, u"--rtf"_qs}, 2, "unknown option --rtf"},
        ExitCase{"ValueForAFlag", {u"tree"_qs, u"BOOK"_qs, u"--json=yes"_qs}, 2, "option --json takes no value"},
        ExitCase{"OptionWithoutItsValue", {u"tree"_qs, u"BOOK"_qs, u"--password-file"_qs}, 2,
                 "option --password-file needs a value"},
        ExitCase{"ConvertWithoutTarget", {u"convert"_qs, u"BOOK"_qs}, 2, "usage: qbk convert"},
        ExitCase{"MissingNotebook", {u"tree"_qs, u"MISSING"_qs}, 1, "no notebook at"},
        ExitCase{"MissingPage", {u"cat"_qs, u"BOOK"_qs, u"Nobody"_qs}, 1, "no page named"},
        ExitCase{"NotebookExists", {u"create"_qs, u"BOOK"_qs}, 1, "exists already"},
        ExitCase{"UnreadablePasswordFile", {u"tree"_qs, u"--password-file"_qs, u"MISSING"_qs, u"BOOK"_qs}, 1,
                 "cannot read the password file"},
        ExitCase{"UnreadableInput", {u"convert"_qs, u"MISSING"_qs, u"--to"_qs, u"text"_qs}, 1, "cannot read"},
        ExitCase{"GrepWithoutPattern", {u"grep"_qs, u"BOOK"_qs}, 2, "usage: qbk grep"},
        ExitCase{"GrepEmptyPattern", {u"grep"_qs, u"BOOK"_qs, QString()}, 2, "the pattern is empty"},
        ExitCase{"GrepUnknownOption", {u"grep"_qs, u"BOOK"_qs, u"x"_qs, u"--ignore-case"_qs}, 2, "unknown option"},
        ExitCase{"GrepNoMatch", {u"grep"_qs, u"BOOK"_qs, u"nowhere"_qs}, 1, ""},
        ExitCase{"LsMissingPage", {u"ls"_qs, u"BOOK"_qs, u"Nobody"_qs}, 1, "no page named"},
        ExitCase{"LsExtraArgument", {u"ls"_qs, u"BOOK"_qs, u"A"_qs, u"B"_qs}, 2, "usage: qbk ls"},
        ExitCase{"GetMissingAttachment", {u"get"_qs, u"BOOK"_qs, u"A"_qs, u"x.txt"_qs}, 1, "has no attachment named"},
        ExitCase{"GetOutputWithoutItsValue", {u"get"_qs, u"BOOK"_qs, u"A"_qs, u"x.txt"_qs, u"-o"_qs}, 2,
                 "option -o needs a value"},
        ExitCase{"AttachNoFile", {u"attach"_qs, u"BOOK"_qs, u"A"_qs}, 2, "usage: qbk attach"},
        ExitCase{"AttachToMissingPage", {u"attach"_qs, u"BOOK"_qs, u"Nobody"_qs, u"MISSING"_qs}, 1, "no page named"},
        ExitCase{"AttachMissingFile", {u"attach"_qs, u"BOOK"_qs, u"A"_qs, u"MISSING"_qs}, 1, "no file"},
        ExitCase{"ImportWithoutPath", {u"import"_qs, u"BOOK"_qs}, 2, "usage: qbk import"},
        ExitCase{"ImportUnderWithoutPage", {u"import"_qs, u"BOOK"_qs, u"BOOK"_qs, u"--under"_qs}, 2,
                 "option --under needs a value"},
        ExitCase{"ImportUnderMissingPage", {u"import"_qs, u"BOOK"_qs, u"--under=Nobody"_qs, u"BOOK"_qs}, 1,
                 "no page named \"Nobody\""},
        ExitCase{"ImportMissingPath", {u"import"_qs, u"BOOK"_qs, u"MISSING"_qs}, 1, "missing"},
        ExitCase{"ExportWithoutTarget", {u"export"_qs, u"BOOK"_qs}, 2, "usage: qbk export"},
        ExitCase{"ExportTwoKinds", {u"export"_qs, u"BOOK"_qs, u"--to"_qs, u"MISSING"_qs, u"--all"_qs, u"--documents"_qs}, 2,
                 "choose one of"},
        ExitCase{"ExportMissingPage", {u"export"_qs, u"BOOK"_qs, u"Nobody"_qs, u"--to"_qs, u"MISSING"_qs}, 1,
                 "no page named \"Nobody\""}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

TEST_F(CommandLineTest, WrongPasswordIsAFailure)
{
    // A wrong password is a failure (1), not a usage error (2).
    const Result r = Run({u"tree"_qs, m_book}, u"not it"_qs);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("wrong password")) << r.err.constData();
}

TEST_F(CommandLineTest, WordsWithOneDashAreArguments)
{
    // -1 is no option that cat knows, and it is read as the page name rather than rejected as an
    // unknown option.
    const Result r = Run({u"cat"_qs, m_book, u"-1"_qs}, u"pw"_qs);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(r.out, QByteArray("minus one\n"));
}

TEST_F(CommandLineTest, TreeAsJsonNestsThePages)
{
    const QString book = PathOf(u"json.qbk"_qs);
    // Run with no password argument sets QBK_PASSWORD to an empty string, so this notebook has an
    // empty password.
    ASSERT_EQ(Run({u"create"_qs, book}).exitCode, 0);
    // The quotes and the backslash in a name check JSON escaping. 次子 steps back to level one after
    // a level-two page.
    const QByteArray tree = "首页\n\t子页 \"引号\" \\\n\t\t孙页\n\t次子\n尾页\n";
    ASSERT_EQ(Run({u"set-tree"_qs, book, WriteFile(u"tree.txt"_qs, tree)}).exitCode, 0);

    const Result r = Run({u"tree"_qs, u"--json"_qs, book});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // The whole array is printed on one line, ended by a single newline.
    EXPECT_EQ(r.out.count('\n'), 1);
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(r.out, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out.constData();
    // Each page object carries a children array, empty for a page with no pages under it.
    auto page = [](const QString& name, const QJsonArray& children = {}) {
        return QJsonObject{{u"name"_qs, name}, {u"children"_qs, children}};
    };
    const QJsonArray expected{
        page(u"首页"_qs, {page(u"子页 \"引号\" \\"_qs, {page(u"孙页"_qs)}), page(u"次子"_qs)}),
        page(u"尾页"_qs),
    };
    EXPECT_EQ(json.array(), expected) << r.out.constData();

    const QString empty = PathOf(u"empty.qbk"_qs);
    ASSERT_EQ(Run({u"create"_qs, empty}).exitCode, 0);
    // An empty tree prints an empty array rather than nothing.
    EXPECT_EQ(Run({u"tree"_qs, empty, u"--json"_qs}).out, QByteArray("[]\n"));
}

TEST_F(CommandLineTest, DamagedTreeAsJsonHoldsWhatWasReadAndFails)
{
    const QString book = PathOf(u"d.qbk"_qs);
    qbk::CreateNotebookFile(book, qbk::DbPassword(u""_qs));
    // The same damage as in CliTest: the third line jumps two levels too deep.
    StoreTreeText(book, u""_qs, "A\r\n\tB\r\n\t\t\tC\r\n");
    const Result r = Run({u"tree"_qs, book, u"--json"_qs});
    EXPECT_EQ(r.exitCode, 1);
    // The JSON holds A with its child B, the part read before the bad jump, and drops C. It is
    // still valid JSON even though the exit code is 1.
    EXPECT_EQ(QJsonDocument::fromJson(r.out).array(),
              (QJsonArray{QJsonObject{{u"name"_qs, u"A"_qs},
                                      {u"children"_qs, QJsonArray{QJsonObject{{u"name"_qs, u"B"_qs},
                                                                              {u"children"_qs, QJsonArray{}}}}}}}))
        << r.out.constData();
}

} // namespace
