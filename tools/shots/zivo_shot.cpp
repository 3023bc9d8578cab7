// Renders the program's windows to PNG files, for the documentation and for
// looking at the windows as a user sees them:
//
//   zivo_shot [--all] [--prompts] [--screen] <program folder> <output prefix> [command line...]
//
// It starts the program in the program folder as ZIVO_U2 would and writes
// every window left on screen to <prefix>-<window>.png. --prompts then
// writes the main window waiting at a confirmation ("-prompt") and at a
// breakpoint ("-breakpoint"); --all also opens every other window by the
// way the program opens it, so each shows as its user sees it, and the main
// window's value pop-ups where the user level offers the settings. Windows
// that start-up waits on (first-run window, model and firmware prompts,
// restart and loader windows) are written and hidden unanswered, so a
// prototype ZIVO.ini does not hold it up and ZIVO.ini stays as it was.
// Message boxes answer OK; file dialogs are cancelled.
//
// --screen takes each picture from the screen (the X server's pixels of the
// window's place, what the display shows) instead of the window's own
// rendering; without a windowing system it falls back to the latter.
#include "control/Buttons.h"
#include "control/ExitWindow.h"
#include "control/SclWindow.h"
#include "control/ValueEditors.h"
#include "doubles/SilentDialogs.h"
#include "gamma/GmaWindow.h"
#include "irgen/IrgWindow.h"
#include "link/DeviceState.h"
#include "link/FpWindow.h"
#include "loader/AdvWindow.h"
#include "loader/DbgWindow.h"
#include "loader/DgWindow.h"
#include "loader/LdrWindow.h"
#include "loader/RsWindow.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "startup/FwrWindow.h"
#include "startup/Globals.h"
#include "startup/IniWindow.h"
#include "startup/MdlWindow.h"
#include "startup/Messages.h"
#include "startup/Startup.h"
#include "startup/app/Wiring.h"
#include "support/SupWindow.h"

#include <QApplication>
#include <QHash>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// A run that has not finished by then is stuck; what was written stays.
constexpr int kWatchdogMs = 120000;

QString g_prefix;
int g_written = 0;
bool g_fromScreen = false;
QTimer* g_waitedPoll = nullptr;

// Lets pending paints and layout happen before a window is rendered.
void Settle() { plat::WaitFor([] { return false; }, 150); }

// The picture with a palette of its own colours when it has no more than
// 256 (smaller files, nothing lost), else as it is.
QImage Compact(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    QList<QRgb> colours;
    QHash<QRgb, int> indexOf;
    QImage out(rgb.size(), QImage::Format_Indexed8);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* target = out.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            auto it = indexOf.find(line[x]);
            if (it == indexOf.end()) {
                if (colours.size() == 256) return rgb;
                it = indexOf.insert(line[x], static_cast<int>(colours.size()));
                colours << line[x];
            }
            target[x] = static_cast<uchar>(*it);
        }
    }
    out.setColorTable(colours);
    return out;
}

// The window as the display shows it: its place on the screen, read back
// from the windowing system, frame included where a window manager draws one.
QImage FromScreen(QWidget* window) {
    window->raise();
    Settle();
    QScreen* screen = window->screen();
    const QRect frame = window->frameGeometry();
    if (!screen || QGuiApplication::platformName() == QLatin1String("offscreen")) return window->grab().toImage();
    return screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
}

void Write(QWidget* window, const QString& name) {
    const QString file = g_prefix + "-" + name + ".png";
    const QImage picture = g_fromScreen ? FromScreen(window) : window->grab().toImage();
    if (Compact(picture).save(file, "PNG", 0)) {
        std::printf("%s\n", qPrintable(file));
        ++g_written;
    } else {
        std::fprintf(stderr, "zivo_shot: could not write %s\n", qPrintable(file));
    }
}

void Write(plat::Form& form, const QString& suffix = {}) { Write(form.Widget(), form.Name() + suffix); }

// The windows start-up shows and then waits on until they are hidden.
struct WaitedWindow {
    const char* name;
    std::function<plat::Form&()> form;
};

// Writes and hides each waited-on window once it shows, from the event loop.
void AnswerWaitedWindows() {
    static const std::vector<WaitedWindow> waited = {
        {"INI", [] () -> plat::Form& { return INI(); }}, {"MDL", [] () -> plat::Form& { return MDL(); }},
        {"FWR", [] () -> plat::Form& { return FWR(); }}, {"RS", [] () -> plat::Form& { return RS(); }},
        {"LDR", [] () -> plat::Form& { return LDR(); }}};
    static QSet<QString> written;
    g_waitedPoll = new QTimer(qApp);
    QObject::connect(g_waitedPoll, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible()) continue;
            for (const WaitedWindow& entry : waited) {
                if (w->objectName() != QLatin1String(entry.name)) continue;
                plat::Form& form = entry.form();
                if (!written.contains(entry.name)) {
                    written.insert(entry.name);
                    Write(form);
                }
                form.Hide();
            }
        }
    });
    g_waitedPoll->start(50);
}

// The main window with a value pop-up open: a list setting of the top
// frame's last column and a typed setting of the bottom frame. A beginner's
// window offers no settings, so no pop-up.
void WritePopups() {
    SclWindow& w = SCL();
    if (!w.FrameTop.Visible()) return;
    for (int i = 1; i <= Commands.UBound(); ++i) {
        const CommandRecord& row = Commands[i];
        if (row.Group == 1 && row.IsList && !row.ReadOnly && row.LabelIndex % 3 == 0) {
            const plat::Label& label = w.lblSettingTop[row.LabelIndex];
            lblSettingTop_MouseDown(row.LabelIndex, 1, 0, label.Width() - 300, 150);
            Settle();
            Write(w, "-select");
            break;
        }
    }
    for (int i = 1; i <= Commands.UBound(); ++i) {
        const CommandRecord& row = Commands[i];
        if (row.Group == 3 && (row.IsRange || row.IsInteger) && !row.ReadOnly) {
            lblSettingBtm_MouseDown(row.LabelIndex, 1, 0, 300, 150);
            Settle();
            Write(w, "-enter");
            break;
        }
    }
    w.FrameClick();
}

// The main window asking Continue or Cancel, and stopped at a breakpoint
// (as after a load's settings were saved); each answered once written.
void WritePrompts() {
    SclWindow& w = SCL();
    // Each answers while the window waits, and never once it is gone.
    QTimer::singleShot(0, w.Widget(), [&w] {
        Settle();
        Write(w, "-prompt");
        w.cmdCancel.PerformClick();
    });
    ConfirmOperation(w.DeviceModel.Text() + " Found on COM1 Operating @ 19200 baud", false, true);
    QTimer::singleShot(0, w.Widget(), [&w] {
        Settle();
        Write(w, "-breakpoint");
        w.cmdContinue.PerformClick();
    });
    Breakpoint("All settings have been saved from the " + w.DeviceModel.Text());
}

// The loader window at rest and in the middle of a load.
void WriteLoader() {
    LdrWindow& ldr = LDR();
    ldr.Show();
    Settle();
    Write(ldr);
    const QString state = SCL().txtState.Text();
    ldr.SetStartButton(true);
    ldr.cmdReStart.SetVisible(false);  // as the load loop hides it
    SetDeviceState("OC Loading");
    ldr.txtFileName.SetText("KTL8_1_11.yrt");
    Settle();
    Write(ldr, "-loading");
    SetDeviceState(state.isEmpty() ? QStringLiteral("Idle") : state);
    ldr.SetStartButton(false);
    ldr.cmdReStart.SetVisible(true);
    ldr.txtFileName.SetText(QString());
    ldr.Hide();
}

// Each other window, opened the way the program opens it, so that it shows
// in the state its user meets: the gamma window loaded with its table, the
// final-speed window with the current speed ticked, the support window
// after its activation.
void WriteEveryWindow() {
    if (SCL().Visible()) {
        WritePopups();
        WriteLoader();
    }
    struct Opened {
        std::function<plat::Form&()> form;
        std::function<void()> open;
    };
    const auto shown = [](plat::Form& (*get)()) { return [get] { get().Show(); }; };
    const std::vector<Opened> windows = {
        {[]() -> plat::Form& { return RS(); }, shown([]() -> plat::Form& { return RS(); })},
        {[]() -> plat::Form& { return DG(); }, shown([]() -> plat::Form& { return DG(); })},
        {[]() -> plat::Form& { return ADV(); }, ShowAdvancedWindow},
        {[]() -> plat::Form& { return DBG(); }, ShowDebuggerWindow},
        {[]() -> plat::Form& { return IRG(); }, ShowIrWindow},
        {[]() -> plat::Form& { return gma::GMA(); }, gma::ShowGammaWindow},
        {[]() -> plat::Form& { return SUP(); }, ShowSupportWindow},
        {[]() -> plat::Form& { return EX(); }, [] { EX().ShowAndActivate(); }},
        {[]() -> plat::Form& { return MDL(); }, shown([]() -> plat::Form& { return MDL(); })},
        {[]() -> plat::Form& { return FWR(); }, shown([]() -> plat::Form& { return FWR(); })},
        {[]() -> plat::Form& { return FP(); }, [] {
             // The port scan's window shows its progress line only while it scans.
             if (FP().Label1.Caption().isEmpty()) FP().Label1.SetCaption("Checking for port COM3");
             FP().Show();
         }},
        {[]() -> plat::Form& { return INI(); }, shown([]() -> plat::Form& { return INI(); })}};
    for (const Opened& window : windows) {
        plat::Form& form = window.form();
        if (form.Visible()) continue;  // written with the windows start-up left
        window.open();
        Settle();
        Write(form);
        form.Hide();
    }
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    bool all = false, prompts = false;
    while (!args.isEmpty() && args.first().startsWith("--")) {
        const QString flag = args.takeFirst();
        if (flag == "--all") all = prompts = true;
        else if (flag == "--prompts") prompts = true;
        else if (flag == "--screen") g_fromScreen = true;
        else {
            std::fprintf(stderr, "zivo_shot: unknown option %s\n", qPrintable(flag));
            return 2;
        }
    }
    if (args.size() < 2) {
        std::fprintf(stderr,
                     "usage: zivo_shot [--all] [--prompts] [--screen] <program folder> <output prefix> "
                     "[command line...]\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    toolsupport::SilentDialogs dialogs;
    plat::SetDialogService(&dialogs);
    plat::SetProgramFolder(args.takeFirst());
    g_prefix = args.takeFirst();
    plat::SetCommandLine(args.join(' '));
    plat::SetEndProgramHandler([](int) {});
    InstallWindowOpeners();
    QTimer::singleShot(kWatchdogMs, qApp, [] {  // for the whole run
        std::fprintf(stderr, "zivo_shot: still running after %d s, stopped\n", kWatchdogMs / 1000);
        std::_Exit(3);
    });

    AnswerWaitedWindows();
    Main();
    g_waitedPoll->stop();
    Settle();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->objectName().isEmpty()) continue;
        Write(w, w->objectName());
    }
    if (prompts && SCL().Visible()) WritePrompts();
    if (all) WriteEveryWindow();
    return g_written > 0 ? 0 : 1;
}
