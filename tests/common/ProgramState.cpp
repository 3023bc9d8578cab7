#include "common/ProgramState.h"

#include "common/TestSupport.h"
#include "control/SettingsFile.h"
#include "control/SettingsGrid.h"
#include "control/ValueEditors.h"
#include "irgen/IrgWindow.h"
#include "link/CommandExchange.h"
#include "link/Connection.h"
#include "link/LineOwner.h"
#include "link/Packets.h"
#include "link/PortServices.h"
#include "loader/Loader.h"
#include "platform/core/Dialogs.h"
#include "platform/core/DurableFile.h"
#include "platform/core/Program.h"
#include "platform/core/Registry.h"
#include "platform/net/Network.h"
#include "platform/serial/ComPorts.h"
#include "platform/serial/SerialPort.h"
#include "platform/widgets/Form.h"
#include "platform/widgets/Shell.h"
#include "platform/widgets/WorkGate.h"
#include "startup/Globals.h"
#include "startup/IniFile.h"
#include "startup/helpers/Records.h"
#include "support/SupWindow.h"
#include "support/core/HttpText.h"
#include "support/core/UpdateList.h"

#include <QFileInfo>

namespace testsupport {
namespace {

// The values the declarations give, in the order of their headers.
void ResetStartupGlobals() {
    DebugMode = false;
    UserLevel = 0;
    IrOnlyMode = false;
    AutoOpen = false;
    LogToFile = true;
    FirmwareFolder.clear();
    MaxPorts = 16;
    IniPort.clear();
    IniBaud.clear();
    IniTransferSpeed.clear();
    ExitSpeed.clear();
    InstalledOptions.clear();
    InterRowSpace = 60;
    UpdateListUrl.clear();
    PortsSearched = false;
    IniInitialized = false;
    BootLoaderSwitch = false;
    DebuggerActive = false;
    LastErrorMessage.clear();
    MessageFlashCount = 0;
    LdrMessageFlashCount = 0;
    MessageSuffix.clear();
    SimulatedCommandText.clear();
    LastLogLineBlank = false;
    DeviceState.clear();
    UpdatingInputTab = 0;
    UpdatingOutputType = 0;
    UsbWarningCancelled = false;

    Commands.Clear();
    SettingsByState.Clear();
    RemoteCodes.Clear();
    WebSites.Clear();
    BaudRates.Clear();
    VidrexModelList().clear();
}

void ResetWindowGlobals() {
    LabelCommandMap = {0};
    EditCommandIndex = 0;
    SavedInputTab = 0;
    SavedPresetIndex = 0;
    SavedDigitalOutput = false;
    SavedInputKnown = true;
    SavedPresetKnown = true;
    SavedOutputKnown = true;
    NoSdiInput = false;
    InputTabKnown = false;
    PresetKnown = false;
    OutputTypeKnown = false;
    ProfileKnown = false;

    SuppressIrgEvents = false;
    OverwriteAnswer = 0;
    SocketConnected = false;
    WebResponseText.clear();
    UpdateFiles.Clear();
}

}  // namespace

void ResetProgramState() {
    // The windows go first: a window's end may still touch the values below.
    plat::UnloadAllForms();
    ResetStartupGlobals();
    // The line, the processor and the load as a new process knows them;
    // ReplyPacket, UserAbort and the other names stay bound to the new
    // objects' fields.
    TheLine = LineSession{};
    TheLoad = LoadRun{};
    plat::ResetWorkGate();
    InstallLineOwner();  // a test of the bare ports may have set it aside
    ResetWindowGlobals();

    plat::ResetProgramEnding();
    plat::SetTimeScale(1.0);
    plat::SetCommandLine(QString());
    plat::SetProgramFolder(QString());  // the default again, found on first use
    plat::SetDefaultComPortsEnabled(false);
    plat::SetSerialPortFactory({});
    plat::SetInternetConnectedOverride(std::nullopt);
    plat::SetShellService(nullptr);
    plat::DurableFile::SetSyncCall({});  // a test's own may hold its locals
    plat::SetDialogService(&Dialogs());  // so may a test's own dialogs
    // Each test's stored values in a file of their own, beside the first.
    static int tests = 0;
    const QFileInfo first(plat::RegistryFile());
    plat::SetRegistryFile(first.absolutePath() + QStringLiteral("/registry-%1.ini").arg(++tests));
    Dialogs().Clear();
}

}  // namespace testsupport
