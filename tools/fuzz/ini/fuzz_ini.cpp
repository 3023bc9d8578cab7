// libFuzzer target for the configuration reader: each input is a whole
// ZIVO.ini, read in both passes from the built-in defaults. Checks: no crash,
// no sanitizer report, and every table's rows agree with its count.
#include "control/SclWindow.h"
#include "platform/core/Dialogs.h"
#include "doubles/SilentDialogs.h"
#include "platform/core/Program.h"
#include "startup/Globals.h"
#include "startup/IniFile.h"
#include "startup/helpers/Records.h"
#include "startup/Startup.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <sanitizer/lsan_interface.h>
#include <cstdint>
#include <cstdlib>

namespace {

using toolsupport::SilentDialogs;

void Check(bool condition) {
    if (!condition) std::abort();
}

template <typename T>
void CheckTable(const Table<T>& table) {
    Check(table.UBound() >= 0);
    int rows = 0;
    for (const T& row : table) {
        (void)row;
        ++rows;
    }
    Check(rows == table.Count());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    QApplication::setQuitOnLastWindowClosed(false);
    static SilentDialogs dialogs;
    plat::SetDialogService(&dialogs);
    plat::SetEndProgramHandler([](int) {});
    plat::SetTimeScale(0.0);
    static QTemporaryDir folder;
    plat::SetProgramFolder(folder.path());
    // The main window exists before the first input. Qt keeps the fonts it
    // measures with in caches for the rest of the run, where the leak check
    // does not see them: they are no leak of the reader's.
    __lsan_disable();
    InitDefaults();
    __lsan_enable();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    InitDefaults();
    SCL().txtFirmware.SetText(QString());
    SettingsByState.Clear();
    ReadIniText(bytes, 1);
    ReadIniText(bytes, 2);
    QFile::remove(plat::InProgramFolder(QStringLiteral("LogFile.txt")));

    CheckTable(Commands);
    CheckTable(SettingsByState);
    CheckTable(RemoteCodes);
    CheckTable(WebSites);
    CheckTable(BaudRates);
    for (const CommandRecord& c : Commands) {
        CheckTable(c.Items);
        Check(c.Action.size() <= 1);
        Check(c.Range.Decimals >= 0);
    }
    for (const StateSettings& s : SettingsByState) CheckTable(s.Params);
    return 0;
}
