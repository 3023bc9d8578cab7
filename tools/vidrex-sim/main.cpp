// vidrex-sim: plays a Vidrex processor on a pseudo-terminal until stopped
// (Ctrl+C). See README.md for the options.
#include "platform/core/Program.h"
#include "vidrex-sim/Processor.h"
#include "vidrex-sim/PtyLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
// Pipe between the signal handler and the event loop: both ends stay -1 until WatchSignals opens
// it, the handler writes to end 1, and a notifier on end 0 does the work.
int g_signalPipe[2] = {-1, -1};
// Does nothing but write the signal number as one byte, because write may be called inside a
// handler while Qt calls may not; the returned count is ignored, as the handler has nowhere to
// report it.
void OnSignal(int signal) {
    const char c = static_cast<char>(signal);
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
}

// Splits on commas and skips empty pieces, so "2,,5," gives {2, 5}; a blank or non-numeric piece
// becomes 0 through toInt, and a repeated number is kept once by the set.
QSet<int> NumberList(const QString& text) {
    QSet<int> numbers;
    for (const QString& part : text.split(',', Qt::SkipEmptyParts)) numbers.insert(part.trimmed().toInt());
    return numbers;
}

// Messages go to standard error with the tool's prefix, so standard output carries only the slave
// path lines that main and the replug handler print.
void Say(const QString& line) { std::fprintf(stderr, "vidrex-sim: %s\n", qPrintable(line)); }

// The command line's options (see README.md).
void AddOptions(QCommandLineParser& p) {
    // Each entry is a name, a help text and, for options taking a value, a value name and an
    // optional default; entries without a value name are flags read with isSet. A default makes
    // value() return it when the option is absent, so reboot-ms gives 3000 unless set.
    const QList<QCommandLineOption> options = {
        {"folder", "Program folder: reads its ZIVO.ini and links ComPorts/COM<n> to the line.", "dir"},
        {"com", "Port number for the link in the program folder (default 1).", "n", "1"},
        {"link", "Path of a symbolic link to make to the line.", "path"},
        {"ini", "ZIVO.ini whose [COMMANDS] section gives the settings.", "file"},
        {"model", "Model named in the identity: KTL4, KTL6, KTL8, VIDREX (default KTL6).", "name", "KTL6"},
        {"chip", "Chip named in the identity, such as YRT610.", "name"},
        {"identity", "Whole identity value; \\0 stands for a NUL.", "text"},
        {"firmware", "Firmware version (default 1.10).", "version", "1.10"},
        {"firmware-after-load", "Firmware version after a loaded file.", "version"},
        {"baud", "Speed the processor starts at (default 19200).", "rate", "19200"},
        {"power", "on or standby (default standby).", "state", "standby"},
        {"power-on-after", "Power-on commands needed before it switches on.", "n", "1"},
        {"standby-silent", "In standby, answer only the power commands."},
        {"a3-answer-first", "Answer a speed change before switching (default: switch first)."},
        {"a3-keeps-speed", "Acknowledge a speed change but keep the speed."},
        {"start-in-boot-loader", "Start waiting in the boot loader, as after a cut-off load."},
        {"loader-baud", "Speed of the boot loader (default: the speed it runs at).", "rate", "0"},
        {"drop-line-after-file", "Pull the line out once the boot loader has taken a file."},
        {"reply-delay", "Milliseconds before each reply.", "ms", "0"},
        {"reboot-ms", "Silence after a reboot (default 3000).", "ms", "3000"},
        {"restart-baud", "Speed it comes back at when switched off and on (SIGUSR2; default: its own).", "rate", "0"},
        {"reset-at-reboot", "Setting codes (comma-separated) back at their first value after a reboot.", "list"},
        {"loader-fail-at", "Bytes of a firmware file after which the transfer fails.", "n"},
        {"loader-fail-delay", "Milliseconds from that byte to the failure text.", "ms", "0"},
        {"loader-block-ms", "The boot loader answers each block this late and takes nothing meanwhile.", "ms", "0"},
        {"loader-first-block-ms", "The same for the first block of a file (erasing the flash).", "ms", "0"},
        {"status-every", "Running firmware prints a status line every this many milliseconds.", "ms", "0"},
        {"status-text", "The status line (default: Input 1 - 720p).", "text", "Input 1 - 720p"},
        {"line-paced", "Take the program's bytes no faster than the line's speed."},
        {"lone-sign", "Swallow every byte and print CR LF - once, this many milliseconds after the first byte.", "ms"},
        {"echo", "Send every packet back before its reply."},
        {"fragments", "Send replies in pieces of this many bytes.", "n"},
        {"stray", "Send stray bytes (CR LF ~) before every reply."},
        {"oversize", "Send a packet of this many data bytes before every reply.", "n"},
        {"no-reply", "Commands (counted from 1, comma-separated) that get no reply.", "list"},
        {"error", "Answer with this error code.", "code"},
        {"error-on", "Commands that get the error (default: every one).", "list"},
        {"time-scale", "Multiplies every delay of the processor (default 1).", "factor", "1"},
        {"verbose", "Trace the line's traffic to standard error."},
    };
    p.addOptions(options);
}

// The processor as the options describe it.
vidrex::Config ConfigFrom(const QCommandLineParser& p) {
    vidrex::Config config;
    config.model = p.value("model");
    config.chip = p.value("chip");
    config.identity = p.value("identity");
    config.firmware = p.value("firmware");
    config.firmwareAfterLoad = p.value("firmware-after-load");
    config.baud = p.value("baud").toInt();
    // Only "on", in any case, powers the processor up; any other text means standby.
    config.poweredOn = p.value("power").compare("on", Qt::CaseInsensitive) == 0;
    // Clamped to at least 1, so "0" or non-numeric text still needs one power-on command.
    config.powerOnAfter = std::max(1, p.value("power-on-after").toInt());
    // These two options name the behaviour they turn off, so the Config field is the negation of
    // isSet.
    config.answersInStandby = !p.isSet("standby-silent");
    config.a3AnswerAtNewSpeed = !p.isSet("a3-answer-first");
    config.a3KeepsSpeed = p.isSet("a3-keeps-speed");
    config.startInBootLoader = p.isSet("start-in-boot-loader");
    // A negative speed becomes 0, which the help text describes as the boot loader using the speed
    // it runs at.
    config.loaderBaud = std::max(0, p.value("loader-baud").toInt());
    config.dropLineAfterFile = p.isSet("drop-line-after-file");
    config.replyDelayMs = p.value("reply-delay").toInt();
    config.rebootMs = p.value("reboot-ms").toInt();
    // Codes are trimmed and uppercased, so "a1, b2" gives A1 and B2.
    for (const QString& code : p.value("reset-at-reboot").split(',', Qt::SkipEmptyParts))
        config.resetAtReboot << code.trimmed().toUpper();
    // Assigned only when given, so the Config default stays otherwise; lone-sign and fragments
    // below work the same way.
    if (p.isSet("loader-fail-at")) config.loaderFailAt = p.value("loader-fail-at").toInt();
    config.loaderFailDelayMs = std::max(0, p.value("loader-fail-delay").toInt());
    config.loaderBlockMs = std::max(0, p.value("loader-block-ms").toInt());
    config.loaderFirstBlockMs = std::max(0, p.value("loader-first-block-ms").toInt());
    config.statusEveryMs = std::max(0, p.value("status-every").toInt());
    config.statusText = p.value("status-text").toLatin1();
    config.linePaced = p.isSet("line-paced");
    if (p.isSet("lone-sign")) config.loneSignAfterMs = std::max(0, p.value("lone-sign").toInt());
    config.faults.echo = p.isSet("echo");
    if (p.isSet("fragments")) config.faults.fragmentBytes = p.value("fragments").toInt();
    // The stray bytes are fixed; the flag only switches them on.
    if (p.isSet("stray")) config.faults.stray = "\r\n~";
    config.faults.oversizeBytes = std::max(0, p.value("oversize").toInt());
    config.faults.noReplyTo = NumberList(p.value("no-reply"));
    // Without --error, toInt of an empty value gives 0.
    config.faults.errorCode = p.value("error").toInt();
    config.faults.errorTo = NumberList(p.value("error-on"));
    return config;
}

// The settings of the ZIVO.ini named, or of the program folder's; an empty
// table when neither is given. False (and why, said) when it cannot be read.
bool LoadTable(const QCommandLineParser& p, vidrex::CommandTable* table) {
    // --ini wins over --folder; the folder's ZIVO.ini is used only if it exists, so a folder
    // without one leaves the table empty and still returns true.
    QString ini = p.value("ini");
    if (ini.isEmpty() && p.isSet("folder") && QFileInfo::exists(p.value("folder") + "/ZIVO.ini"))
        ini = p.value("folder") + "/ZIVO.ini";
    if (!ini.isEmpty()) {
        QString error;
        if (!vidrex::LoadCommandTable(ini, table, &error)) {
            Say(error);
            return false;
        }
        Say(QStringLiteral("%1 settings from %2").arg(table->rows).arg(ini));
    }
    return true;
}

// SIGINT and SIGTERM end the processor; SIGUSR1 pulls its line out or plugs
// it in again; SIGUSR2 switches it off and on, so that it comes back in
// standby on the same line. The handler only writes to a pipe; the work is
// done in the event loop.
void WatchSignals(QCoreApplication& app, vidrex::PtyLine& line, vidrex::Processor& processor, int restartBaud) {
    // If the pipe cannot be made, no handler is installed and all four signals keep their default
    // action, which ends the process.
    if (::pipe(g_signalPipe) != 0) return;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGUSR1, OnSignal);
    std::signal(SIGUSR2, OnSignal);
    // The notifier belongs to app; the lambda holds line and processor by reference, and both live
    // in main until app.exec() returns.
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&line, &processor, restartBaud] {
        char c = 0;
        // One byte per activation; if several signals arrive together, the notifier fires again
        // while bytes remain in the pipe.
        if (::read(g_signalPipe[0], &c, 1) != 1) return;
        if (c == SIGUSR2) {
            processor.restartInStandby(restartBaud);
            Say(restartBaud > 0 ? QStringLiteral("switched off and on again: back in standby at %1 baud").arg(restartBaud)
                                : QStringLiteral("switched off and on again: back in standby"));
            return;
        }
        // Only SIGINT and SIGTERM reach here. Quitting lets main return, so the line's destructor
        // closes the master and removes its links.
        if (c != SIGUSR1) {
            QCoreApplication::quit();
            return;
        }
        // SIGUSR1 pulls the line out, or plugs it in again.
        QString why;
        // plugged() means the master is open, so each SIGUSR1 alternates between unplug and
        // plugIn.
        if (line.plugged()) {
            line.unplug();
            Say("line unplugged");
        } else if (line.plugIn(&why)) {
            // A new pseudo-terminal may get a different slave path, so it is printed again on
            // standard output as at start-up.
            std::printf("%s\n", qPrintable(line.slavePath()));
            std::fflush(stdout);
            Say("line plugged in again on " + line.slavePath());
        } else {
            Say(why);
        }
    });
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("vidrex-sim");
    QCommandLineParser p;
    p.setApplicationDescription("Plays a Vidrex video processor on a pseudo-terminal.");
    p.addHelpOption();
    AddOptions(p);
    // Prints help or an error and exits on --help or an unknown option, before any processor
    // exists.
    p.process(app);

    const vidrex::Config config = ConfigFrom(p);
    bool scaleIsNumber = false;
    const double timeScale = p.value("time-scale").toDouble(&scaleIsNumber);
    // The negated comparison also rejects NaN; argument errors exit with 2, line failures below
    // with 1.
    if (!scaleIsNumber || !(timeScale > 0)) {
        std::fprintf(stderr, "vidrex-sim: --time-scale takes a number above 0, not \"%s\"\n",
                     qPrintable(p.value("time-scale")));
        return 2;
    }
    // Set before the processor and line exist; PtyLine's pacing divides the line speed by this
    // same scale.
    plat::SetTimeScale(timeScale);

    vidrex::CommandTable table;
    if (!LoadTable(p, &table)) return 2;
    vidrex::Processor processor(config, table);
    if (p.isSet("verbose")) processor.log = [](const QString& line) { Say(line); };
    // Built after the processor and so destroyed before it; its destructor clears the callbacks it
    // gave the processor, so none points at a dead line.
    vidrex::PtyLine line(processor);
    QString error;
    // Opening also installs the processor's transmit and lineBaud callbacks; before this, the
    // processor has no line to send on.
    if (!line.open(&error)) {
        Say(error);
        return 1;
    }
    QStringList links;
    // With --folder /x and the default port this gives /x/ComPorts/COM1; linkAs creates the
    // ComPorts folder if needed.
    if (p.isSet("folder")) links << p.value("folder") + "/ComPorts/COM" + p.value("com");
    if (p.isSet("link")) links << p.value("link");
    for (const QString& link : links) {
        if (!line.linkAs(link, &error)) {
            Say(error);
            return 1;
        }
    }
    // The slave path is the first line on standard output, flushed at once so a reader on a pipe
    // gets it without waiting.
    std::printf("%s\n", qPrintable(line.slavePath()));
    std::fflush(stdout);
    Say(QStringLiteral("%1 firmware %2 at %3 baud on %4%5")
            .arg(config.model, config.firmware)
            .arg(config.baud)
            .arg(line.slavePath(), links.isEmpty() ? QString() : " (" + links.join(", ") + ")"));

    // A negative restart speed becomes 0, which the SIGUSR2 handler reports as coming back without
    // naming a speed.
    WatchSignals(app, line, processor, std::max(0, p.value("restart-baud").toInt()));
    return app.exec();
}
