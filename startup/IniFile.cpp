#include "startup/IniFile.h"

#include "control/SclWindow.h"
#include "platform/core/Program.h"
#include "startup/Globals.h"
#include "startup/helpers/Helpers.h"
#include "startup/config/IniRecords.h"
#include "startup/Messages.h"

#include <QFile>
#include <cmath>
#include <limits>

namespace {

const QString kGenericModel = QStringLiteral("Vidrex");

// TRUE rule of most yes/no keys: blanks anywhere do not count.
bool IsTrueValue(const QString& value) { return NormalizeKey(value) == QLatin1String("TRUE"); }

void SetCheck(plat::CheckBox& box, bool ticked) { box.SetValue(ticked ? 1 : 0); }

// A numeric key: the leading number rounded, or an error line and the old
// value when it does not fit 16 bits.
void SetInt16Key(qint16& target, const QString& value, const QString& key) {
    qint16 number = 0;
    if (LeadingInt16(value, number)) target = number;
    else IniValueError(key);
}

// TIMEOUT and MAXRETRY go into text boxes that the command exchange reads as
// numbers: a zero time-out would never end a reply wait and zero attempts
// would report a stale reply as success, so such values are refused.
void SetCountBox(plat::TextBox& box, const QString& value, const QString& key) {
    qint16 number = 0;
    if (LeadingInt16(value, number) && number >= 1) box.SetText(value);
    else IniValueError(key);
}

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
    models << QStringLiteral("None");
    while (!value.isEmpty()) {
        const QString name = GetToken(value, QStringLiteral(","));
        if (!name.isEmpty()) models << name;
    }
}

void ReadTransferSpeed(const QString& value) {
    const plat::ListBox& rates = SCL().lstRate;
    for (int i = 1; i < rates.ListCount(); ++i) {
        if (rates.List(i).compare(value, Qt::CaseInsensitive) == 0) {
            IniTransferSpeed = value;
            return;
        }
    }
    ShowError(QStringLiteral("Illegal File Transfer Speed In ini File"));
}

void ReadModel(QString value) {
    if (value.startsWith('*')) {
        IrOnlyMode = true;
        value = TrimBlanks(value.mid(1));
    }
    // An empty model would match no condition; it means the unidentified one.
    SCL().DeviceModel.SetText(value.isEmpty() ? kGenericModel : value);
}

// The section a header selects in the given pass; -1 for a header that
// leaves the current section as it is.
int SectionOfHeader(const QString& header, int pass) {
    const QString name = NormalizeKey(header);
    if (pass == 1) return name == QLatin1String("[SYSTEM]") ? SectionSystem : -1;
    if (pass != 2) return -1;
    if (name == QLatin1String("[SETTINGSBYSTATE]") || name == QLatin1String("[GENERALSETTINGS]") ||
        name == QLatin1String("[SETTINGS]"))
        return SectionSettingsByState;
    if (name == QLatin1String("[COMMANDS]")) {
        Commands.Clear();
        return SectionCommands;
    }
    if (name == QLatin1String("[REMOTECODES]")) {
        RemoteCodes.Clear();
        return SectionRemoteCodes;
    }
    if (name == QLatin1String("[WEBSITES]")) return SectionWebSites;
    return -1;
}

bool ConditionTokenHolds(QString token) {
    const QString kind = token.left(2).toUpper();
    if (kind == QLatin1String("M:") || kind == QLatin1String("O:")) {
        QString name = TrimBlanks(token.mid(2));
        bool negated = false;
        if (name.startsWith('~')) {
            negated = true;
            name = TrimBlanks(name.mid(1));
        }
        bool matches;
        if (kind == QLatin1String("M:")) {
            // The unidentified model matches every model condition, so "~"
            // asks for a known model other than the one named.
            const QString model = SCL().DeviceModel.Text();
            matches = model.compare(name, Qt::CaseInsensitive) == 0 ||
                      model.compare(kGenericModel, Qt::CaseInsensitive) == 0;
        } else {
            matches = InstalledOptions.contains(name, Qt::CaseInsensitive);
        }
        return negated ? !matches : matches;
    }
    if (kind == QLatin1String("F:")) {
        const QString firmware = TrimBlanks(SCL().txtFirmware.Text());
        if (firmware.isEmpty()) return true;
        return LeadingNumber(token.mid(2)) <= LeadingNumber(firmware);
    }
    return true;  // unknown tokens do not decide
}

}  // namespace

QStringList& VidrexModelList() {
    static QStringList models;
    return models;
}

int CheckLineCondition(QString& line, int section) {
    const int equals = line.indexOf('=');
    if (equals < 0) return 0;
    const int open = line.left(equals).indexOf('(');
    if (open < 0) return section;
    const int close = line.indexOf(')', open + 1);
    // A "(" without its ")" in the key part is a broken condition: the line
    // is not read rather than guessed at.
    if (close < 0 || close > equals) return 0;
    QString condition = TrimBlanks(line.mid(open + 1, close - open - 1));
    line = line.left(open) + line.mid(close + 1);
    while (!condition.isEmpty()) {
        if (!ConditionTokenHolds(GetToken(condition, QStringLiteral(",")))) return 0;
    }
    return section;
}

void ReadSystemKey(const QString& line) {
    QString value = line;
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
        LogToFile = value.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
    } else if (key == QLatin1String("AUTOOPEN") || key == QLatin1String("AUTOSTART")) {
        AutoOpen = IsTrueValue(value);
    }
}

void ReadIniText(const QByteArray& bytes, int pass) {
    SetIniErrorLine(ShowError);
    int section = SectionNone;
    for (const QString& raw : SplitIniLines(bytes)) {
        QString line = ApplyLineRules(raw);
        if (line.isEmpty()) continue;
        if (line.startsWith('[')) {
            const int next = SectionOfHeader(line, pass);
            if (next >= 0) section = next;
            continue;
        }
        switch (CheckLineCondition(line, section)) {
        case SectionSystem: ReadSystemKey(line); break;
        case SectionSettingsByState: ReadStateRow(line); break;
        case SectionCommands: ReadCommandRow(line); break;
        case SectionRemoteCodes: ReadRemoteCodeRow(line); break;
        case SectionWebSites: ReadWebSiteRow(line); break;
        default: break;
        }
    }
}

void ReadIniFile(int pass) {
    QFile file(plat::InProgramFolder(QStringLiteral("ZIVO.ini")));
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        ShowError(QStringLiteral("There is no INI file, default values used"));
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    ReadIniText(bytes, pass);
}
