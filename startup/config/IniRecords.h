// Row readers of the record sections of ZIVO.ini: [COMMANDS], the
// settings-by-state sections, [REMOTECODES] and [WEBSITES]. Each takes one
// content line whose condition has already been removed.
#pragma once

#include <QString>

// Removes the first "/" + letter (any case) from line, joining the trimmed
// texts on both sides with one blank. False (line unchanged) when absent.
bool TakeSwitch(QString& line, const QString& letter);

void ReadCommandRow(QString line);
void ReadStateRow(QString line);
void ReadRemoteCodeRow(QString line);
void ReadWebSiteRow(QString line);
