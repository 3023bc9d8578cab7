/*
 * Turns the main window's command buttons off or on by keywords found in a string, matching each
 * button's keyword through Has. Enabling leaves the save, restore, refresh and save-as buttons
 * untouched when UserLevel is 1.
 */
#include "control/Buttons.h"

#include "control/SclWindow.h"
#include "startup/Globals.h"

namespace {
bool Has(const QString& keywords, const char* keyword) {
    // A keyword matches anywhere in the string and in any case, and ALL matches every button; so
    // "SAVEAS2" also matches SAVE and SAVEAS, since it contains both.
    return keywords.contains(QLatin1String(keyword), Qt::CaseInsensitive) ||
           keywords.contains(QLatin1String("ALL"), Qt::CaseInsensitive);
}
}  // namespace

void DisableButtons(const QString& keywords) {
    SclWindow& w = SCL();
    const std::pair<const char*, plat::CommandButton*> order[] = {
        {"LOAD", &w.cmdStart},       {"SAVE", &w.cmdSave},     {"RESTORE", &w.cmdRestore},
        {"END", &w.cmdEnd},          {"REFRESH", &w.cmdRefreshAll}, {"SAVEAS", &w.cmdSaveAs},
        {"SAVEAS2", &w.cmdSaveAs2}};
    for (const auto& [keyword, button] : order)
        if (Has(keywords, keyword)) button->SetEnabled(false);
}

void EnableButtons(const QString& keywords) {
    SclWindow& w = SCL();
    const std::pair<const char*, plat::CommandButton*> always[] = {
        {"OPEN", &w.cmdOpen},        {"LOAD", &w.cmdStart},    {"END", &w.cmdEnd},
        {"SUPPORT", &w.cmdSupport},  {"IR", &w.cmdDecodeIR},   {"DEBUG", &w.cmdDebugger},
        {"ADV", &w.cmdAdvanced}};
    for (const auto& [keyword, button] : always)
        if (Has(keywords, keyword)) button->SetEnabled(true);
    // At UserLevel 1 only the first group can be enabled here.
    if (UserLevel == 1) return;
    const std::pair<const char*, plat::CommandButton*> advanced[] = {
        {"SAVE", &w.cmdSave},         {"RESTORE", &w.cmdRestore}, {"REFRESH", &w.cmdRefreshAll},
        {"SAVEAS", &w.cmdSaveAs},     {"SAVEAS2", &w.cmdSaveAs2}};
    for (const auto& [keyword, button] : advanced)
        if (Has(keywords, keyword)) button->SetEnabled(true);
}
