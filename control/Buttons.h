// Enabling and disabling the main window's operation buttons by keyword.
#pragma once

#include <QString>

void DisableButtons(const QString& keywords);
void EnableButtons(const QString& keywords);
