/*
 * Sorts command codes by how the processor keeps them, using SettingsByState. A row with an empty
 * Value names a code that is kept once, and a row with a Value lists parameter codes under its
 * name's category.
 */
#include "control/SettingKeeping.h"

#include "startup/helpers/Records.h"

QString CategoryOf(const QString& stateName) {
    const int blank = stateName.indexOf(' ');
    // "Input 3" gives "INPUT"; a name with no blank, such as "preset", gives "PRESET".
    return (blank < 0 ? stateName : stateName.left(blank)).toUpper();
}

QSet<QString> ParamCodesOf(const QString& category) {
    QSet<QString> codes;
    for (const StateSettings& row : SettingsByState)
        if (!row.Value.isEmpty() && CategoryOf(row.Name) == category)
            for (const NameValue& param : row.Params) codes.insert(param.Value.toUpper());
    return codes;
}

Keeping KeepingOf(const QString& code) {
    const QString upper = code.toUpper();
    for (const StateSettings& row : SettingsByState)
        if (row.Value.isEmpty() && row.Code.compare(upper, Qt::CaseInsensitive) == 0) return Keeping::Once;
    // The categories are checked in this order, so a code named by both Input and Output rows
    // counts as PerInput; a code no row names also falls to PerInput.
    if (ParamCodesOf("INPUT").contains(upper)) return Keeping::PerInput;
    if (ParamCodesOf("OUTPUT").contains(upper)) return Keeping::PerOutput;
    if (ParamCodesOf("DISPLAY").contains(upper)) return Keeping::PerProfile;
    if (ParamCodesOf("PRESET").contains(upper)) return Keeping::PerPreset;
    return Keeping::PerInput;
}

QSet<QString> CodesKept(Keeping keeping) {
    QSet<QString> codes;
    for (const CommandRecord& row : Commands)
        if (KeepingOf(row.Code) == keeping) codes.insert(row.Code.toUpper());
    return codes;
}
