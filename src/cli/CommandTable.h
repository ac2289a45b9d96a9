#pragma once

#include <QStringList>

#include <span>

// The commands of qbk. A new command is one entry in the table (CommandTable.cpp) and the
// function it names; the dispatcher (main.cpp) gives it --help, option checks and exit codes.
namespace qbk::cli {

// Exit codes, as documented in "qbk --help" and qbk(1).
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct Option {
    const char* name;       // "--json", "-o"
    bool takesValue = false; // the next word (or "--name=VALUE") is its value
};

struct Command {
    const char* name;
    // The words after "qbk NAME", as in "usage: qbk NAME ...".
    const char* synopsis;
    // One line for the list of commands.
    const char* summary;
    // What "qbk help NAME" prints below the usage line.
    const char* details;
    std::span<const Option> options;
    // Takes the notebook password (and so the option --password-file).
    bool readsPassword = false;
    // Lays out documents: needs a GUI application (fonts, pictures), though no screen.
    bool needsGui = false;
    // Gets the words after the command name; returns the exit code or throws.
    int (*run)(QStringList args) = nullptr;
};

std::span<const Command> Commands();
// nullptr when there is no such command.
const Command* FindCommand(const QString& name);

} // namespace qbk::cli
