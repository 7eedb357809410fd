#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What a launch was asked on its command line: `--help` (or `--help-all`), `--version`, or
// `--action NAME` to run a hot-key action in the running instance (starting one when none runs).
struct CommandLine {
    // The hot-key action to run; none for a plain launch.
    std::optional<QString> action;
    // Set when the process ends at once: the help or the version was printed (0), or an error was
    // (non-zero).
    std::optional<int> exitCode;

    // Reads the arguments Qt left (the program first) and prints the help or the error.
    static CommandLine read(const QStringList& arguments);
    // Prints the help or the version when the raw command line asks for it (true then), before any
    // application object exists; a command line with options of Qt's own is left to read().
    static bool printAnswerIfAsked(int argc, char** argv);
    // The usage text, with every action name.
    static QString helpText();
};
