/*
 * Reads ZIVO.ini into the windowed program. ReadIniFile loads the bytes and ReadIniText hands them
 * to ReadIniSections. It passes a host whose callbacks read the model, firmware and options live
 * from the control window and InstalledOptions, and which applies [SYSTEM] lines through
 * ReadSystemKey. ReadSystemKey routes each key to a global or to a control of the SCL window.
 * Helpers there check numbers, lists and transfer speeds: a bad value keeps the previous setting
 * and reports an error line.
 */
#include "startup/IniFile.h"

#include "control/SclWindow.h"
#include "platform/core/Program.h"
#include "startup/Globals.h"
#include "startup/Messages.h"
#include "startup/config/IniReader.h"
#include "startup/helpers/Helpers.h"

#include <QFile>
#include <cmath>
#include <limits>

namespace {

// TRUE rule of most yes/no keys: blanks anywhere do not count.
bool IsTrueValue(const QString& value) { return NormalizeKey(value) == QLatin1String("TRUE"); }

// Check boxes take 1 for ticked and 0 for clear, not a bool.
void SetCheck(plat::CheckBox& box, bool ticked) { box.SetValue(ticked ? 1 : 0); }

// A numeric key: the leading number rounded, or an error line and the old
// value when it does not fit 16 bits.
void SetInt16Key(qint16& target, const QString& value, const QString& key) {
    qint16 number = 0;
    if (LeadingInt16(value, number)) target = number;
    else IniValueError(key);
}

// TIMEOUT and MAXRETRY go into values that the command exchange reads as
// numbers: a zero time-out would never end a reply wait and zero attempts
// would report a stale reply as success, so such values are refused.
void SetCountBox(plat::HeldText& box, const QString& value, const QString& key) {
    qint16 number = 0;
    // The box gets the file's text, not the parsed number. "TIMEOUT = 0" is refused because 0 < 1,
    // and the box keeps its previous text.
    if (LeadingInt16(value, number) && number >= 1) box.SetText(value);
    else IniValueError(key);
}

// The table is cleared first, so a later BAUDRATES line replaces the rates instead of adding to
// them. Each comma-separated entry is split at ":", so "9600:1,19200:2" gives the rows 9600/1 and
// 19200/2.
void ReadBaudRates(QString value) {
    BaudRates.Clear();
    while (!value.isEmpty()) {
        QString entry = GetToken(value, QStringLiteral(","));
        NameValue row;
        row.Name = GetToken(entry, QStringLiteral(":"));
        row.Value = entry;
        BaudRates.Add(row);
    }
}

void ReadModelList(QString value) {
    QStringList& models = VidrexModelList();
    models.clear();
    // "None" heads the list on every read, and empty names between commas are skipped: "A,,B"
    // gives None, A, B.
    models << QStringLiteral("None");
    while (!value.isEmpty()) {
        const QString name = GetToken(value, QStringLiteral(","));
        if (!name.isEmpty()) models << name;
    }
}

void ReadTransferSpeed(const QString& value) {
    const plat::ListBox& rates = SCL().lstRate;
    // The comparison ignores case. A value found in no entry leaves IniTransferSpeed as it was and
    // shows the error.
    for (int i = 1; i < rates.ListCount(); ++i) {
        if (rates.List(i).compare(value, Qt::CaseInsensitive) == 0) {
            IniTransferSpeed = value;
            return;
        }
    }
    ShowError(QStringLiteral("Illegal File Transfer Speed In ini File"));
}

void ReadModel(QString value) {
    // A leading "*" marks IR-only mode: "*KTL8" sets IrOnlyMode and stores KTL8. A model without
    // the star does not clear IrOnlyMode here.
    if (value.startsWith('*')) {
        IrOnlyMode = true;
        value = TrimBlanks(value.mid(1));
    }
    // An empty model would match no condition; it means the unidentified one.
    SCL().DeviceModel.SetText(value.isEmpty() ? kGenericModel : value);
}

// The conditions test what the windows hold, and the [SYSTEM] keys go there.
const IniReaderHost& ProgramHost() {
    // The host is built once, but its lambdas read the windows on every call. Conditions therefore
    // see the model and firmware that earlier [SYSTEM] lines put there.
    static const IniReaderHost host{
        [] { return SCL().DeviceModel.Text(); },
        [] { return SCL().txtFirmware.Text(); },
        [] { return InstalledOptions; },
        ReadSystemKey,
    };
    return host;
}

}  // namespace

// A function-local static gives one list for the whole run; ReadModelList refills it in place.
QStringList& VidrexModelList() {
    static QStringList models;
    return models;
}

int CheckLineCondition(QString& line, int section) { return CheckLineCondition(line, section, ProgramHost()); }

void ReadSystemKey(const QString& line) {
    QString value = line;
    // Only the key is normalized. The value keeps its own case and blanks unless a branch changes
    // it, and a key that matches no branch is ignored without an error.
    const QString key = NormalizeKey(GetToken(value, QStringLiteral("=")));
    SclWindow& scl = SCL();

    if (key == QLatin1String("OPTIONS") || key == QLatin1String("OPTION")) {
        InstalledOptions = TrimBlanks(value.toUpper());
    } else if (key == QLatin1String("USERLEVEL")) {
        SetInt16Key(UserLevel, value, key);
    } else if (key == QLatin1String("INTERROWSPACE")) {
        SetInt16Key(InterRowSpace, value, key);
    } else if (key == QLatin1String("MODEL")) {
        ReadModel(value);
    } else if (key == QLatin1String("VIDREXCONNECTED")) {
        // Only FALSE, in any case, turns IR-only mode on, and any other value turns it off. This
        // line and a "*" model prefix therefore override each other in file order.
        IrOnlyMode = value.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0;
    } else if (key == QLatin1String("CURRENTFIRMWARE")) {
        scl.txtFirmware.SetText(value);
    } else if (key == QLatin1String("MAXPORTS") || key == QLatin1String("MAXIMUMPORTS") ||
               key == QLatin1String("PORTCOUNT")) {
        SetInt16Key(MaxPorts, value, key);
    } else if (key == QLatin1String("ZIVOUPDATEURL")) {
        UpdateListUrl = value;
    } else if (key == QLatin1String("EXITSPEED")) {
        ExitSpeed = value;
    } else if (key == QLatin1String("BAUDRATES")) {
        ReadBaudRates(value);
    } else if (key == QLatin1String("VIDREXMODELS")) {
        ReadModelList(value);
    } else if (key == QLatin1String("CONFIRMOPERATIONS")) {
        SetCheck(scl.chkConfirm, IsTrueValue(value));
    } else if (key == QLatin1String("RESTOREDEFAULTS")) {
        SetCheck(scl.chkDefaults, IsTrueValue(value));
    } else if (key == QLatin1String("MAXRETRY")) {
        SetCountBox(scl.txtretry, value, key);
    } else if (key == QLatin1String("TIMEOUT")) {
        SetCountBox(scl.txtTO, value, key);
    } else if (key == QLatin1String("PORT")) {
        // The file gives the number only: "Port = 3" gives COM3.
        IniPort = QStringLiteral("COM") + value;
    } else if (key == QLatin1String("BAUD") || key == QLatin1String("SPEED")) {
        IniBaud = value;
    } else if (key == QLatin1String("TRANSFERSPEED") || key == QLatin1String("TRANSFERBAUD")) {
        ReadTransferSpeed(value);
    } else if (key == QLatin1String("SAVESETTINGS")) {
        SetCheck(scl.chkSaveRestore, IsTrueValue(value));
    } else if (key == QLatin1String("FIRMWAREFOLDER")) {
        // An empty value keeps the program's own folder rather than the root.
        if (!value.isEmpty()) FirmwareFolder = value.endsWith('/') ? value : value + '/';
    } else if (key == QLatin1String("SIMULATION")) {
        SetCheck(scl.chkSim, IsTrueValue(value));
    } else if (key == QLatin1String("LOGTOFILE")) {
        // This uses a plain case-insensitive comparison rather than IsTrueValue, so blanks inside
        // the value are not ignored here.
        LogToFile = value.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
    } else if (key == QLatin1String("AUTOOPEN") || key == QLatin1String("AUTOSTART")) {
        AutoOpen = IsTrueValue(value);
    }
}

void ReadIniText(const QByteArray& bytes, int pass) {
    // The error sink is set before each read, so reader errors reach ShowError whichever caller
    // started the read.
    SetIniErrorLine(ShowError);
    ReadIniSections(bytes, pass, ProgramHost());
}

void ReadIniFile(int pass) {
    QFile file(plat::InProgramFolder(QStringLiteral("ZIVO.ini")));
    // A missing or unreadable file changes no setting; it is only reported.
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        ShowError(QStringLiteral("There is no INI file, default values used"));
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    ReadIniText(bytes, pass);
}
