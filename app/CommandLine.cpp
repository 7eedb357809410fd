/*
 * Turns the arguments into an action to run, an exit code, or neither for a plain launch. It works
 * in two passes: printAnswerIfAsked() looks at the raw arguments first and handles just the help
 * and the version, then read() judges what Qt left and reports errors. Both passes and helpText()
 * set up their parser through describeOptions(), so they agree on the options.
 */
#include "app/CommandLine.h"

#include "app/HotKeyActions.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

const QString kAction = QStringLiteral("action");

void describeOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral("Quinble: a toolbox of desktop tools in one panel."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(
        kAction, QStringLiteral("Runs a hot-key action in the running Quinble, starting it if none runs."),
        QStringLiteral("name")));
}

// The help and the version need nothing but the command line. `--help-all` is answered as `--help`:
// the options Qt adds are those of every Qt program.
bool asksForAnswer(const QCommandLineParser& parser) {
    return parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")) ||
           parser.isSet(QStringLiteral("version"));
}

bool printAnswer(const QCommandLineParser& parser) {
    // Help is tested first, so it wins when the version is asked for as well.
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(CommandLine::helpText()), stdout);
        return true;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        // QUINBLE_VERSION is joined to its neighbours by the compiler, so it must be a string
        // literal.
        std::fputs("quinble " QUINBLE_VERSION "\n", stdout);
        return true;
    }
    return false;
}

CommandLine failure(const QString& message) {
    std::fputs(qPrintable(QStringLiteral("quinble: %1\nTry “quinble --help”.\n").arg(message)), stderr);
    return CommandLine{std::nullopt, 1};
}

} // namespace

CommandLine CommandLine::read(const QStringList& arguments) {
    QCommandLineParser parser;
    describeOptions(parser);
    // parse() only reports a failure, where process() would print and end the program itself; the
    // caller decides through exitCode.
    if (!parser.parse(arguments))
        return failure(parser.errorText());
    // Comes before the checks below, so `quinble --help extra` prints the help and gives 0 instead
    // of failing on "extra".
    if (printAnswer(parser))
        return CommandLine{std::nullopt, 0};
    if (!parser.positionalArguments().isEmpty())
        return failure(
            QStringLiteral("unexpected argument “%1”").arg(parser.positionalArguments().constFirst()));
    if (!parser.isSet(kAction))
        return {};
    // value() would quietly take the last one: `--action mute --action capture` is refused with
    // "given: mute, capture".
    if (parser.values(kAction).size() > 1)
        return failure(QStringLiteral("one --action at a time; given: %1")
                           .arg(parser.values(kAction).join(QStringLiteral(", "))));
    const QString name = parser.value(kAction);
    if (!HotKeyActions::exists(name))
        return failure(QStringLiteral("no action “%1”; the actions are: %2")
                           .arg(name, HotKeyActions::names().join(QStringLiteral(", "))));
    return CommandLine{name, std::nullopt};
}

bool CommandLine::printAnswerIfAsked(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    describeOptions(parser);
    // Options of Qt's own are unknown to this parser, so parsing fails and nothing is printed,
    // even with `--help` beside them.
    if (!parser.parse(arguments) || !asksForAnswer(parser))
        return false;
    // The usage line names the program as the application object has it.
    const QCoreApplication application(argc, argv);
    return printAnswer(parser);
}

QString CommandLine::helpText() {
    QCommandLineParser parser;
    describeOptions(parser);
    QString text = parser.helpText() + QStringLiteral("\nActions (for --action):\n");
    for (const QString& name : HotKeyActions::names())
        text += QStringLiteral("  ") + name + QLatin1Char('\n');
    return text;
}
