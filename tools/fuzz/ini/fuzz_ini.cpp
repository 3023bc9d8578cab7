// libFuzzer target for the configuration reader: each input is a whole
// ZIVO.ini, read in both passes into the program's tables. The [SYSTEM] keys
// the line conditions test (model, firmware, options) are kept as the
// program keeps them, so that conditions see them change within a pass; the
// other keys set the windows' controls, which this target does not link.
// Checks: no crash, no sanitizer report, and every table's rows agree with
// its count.
#include "platform/core/Dialogs.h"
#include "platform/core/Program.h"
#include "startup/config/IniLines.h"
#include "startup/config/IniReader.h"
#include "startup/helpers/Helpers.h"
#include "startup/helpers/Records.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

namespace {

// A record row that is badly formed asks with a box; every box answers OK
// and nothing is kept (a recording service would grow over many inputs).
class SilentDialogs : public plat::DialogService {
public:
    int MessageBox(const QString&, int, const QString&) override { return plat::vbOK; }
    QStringList FileDialog(const plat::FileDialogRequest&) override { return {}; }
};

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

struct Conditions {
    QString model = kGenericModel;
    QString firmware;
    QString options;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    static SilentDialogs dialogs;
    plat::SetDialogService(&dialogs);
    plat::SetEndProgramHandler([](int) {});
    SetIniErrorLine([](const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Conditions seen;
    const IniReaderHost host{
        [&seen] { return seen.model; },
        [&seen] { return seen.firmware; },
        [&seen] { return seen.options; },
        [&seen](const QString& line) {
            QString value = line;
            const QString key = NormalizeKey(GetToken(value, QStringLiteral("=")));
            if (key == QLatin1String("MODEL")) seen.model = value.isEmpty() ? kGenericModel : value;
            else if (key == QLatin1String("CURRENTFIRMWARE")) seen.firmware = value;
            else if (key == QLatin1String("OPTIONS") || key == QLatin1String("OPTION")) seen.options = value.toUpper();
        },
    };
    Commands.Clear();
    SettingsByState.Clear();
    RemoteCodes.Clear();
    WebSites.Clear();
    ReadIniSections(bytes, 1, host);
    ReadIniSections(bytes, 2, host);

    CheckTable(Commands);
    CheckTable(SettingsByState);
    CheckTable(RemoteCodes);
    CheckTable(WebSites);
    for (const CommandRecord& c : Commands) {
        CheckTable(c.Items);
        Check(c.Action.size() <= 1);
        Check(c.Range.Decimals >= 0);
    }
    for (const StateSettings& s : SettingsByState) CheckTable(s.Params);
    return 0;
}
