// The list of firmware files published for a model and the cutting of a
// release-notes page.
#pragma once

#include "startup/helpers/Records.h"

#include <QString>
#include <QStringList>

struct UpdateFile {
    QString Name;      // also the file name without extension
    QString FileURL;
    QString NotesURL;
};

// Numbered from 1 in the order of the list page; element 0 stays empty.
inline Table<UpdateFile> UpdateFiles;

// The file prefix of the model named in the text ("ktl6_" ...), empty when
// none is named.
QString FilePrefixForModel(const QString& modelText);

// A name from a list page is used as a file name in the firmware folder: it
// must be a plain name (no folder part, no control characters, not "." or "..").
bool SafeFileName(const QString& name);

// Reads a list page (the answer's body, CR LF line breaks): one
// "name,address" entry per line. Lines that do not start with the prefix
// (any case) are skipped, as are lines without a usable entry: no comma, an
// unsafe name, an address shorter than three characters. A last line without
// a line break still counts.
QList<UpdateFile> ReadUpdateList(const QString& body, const QString& prefix);

// The marker on a notes page's first line that starts its content part.
QString ReleaseNotesMarker();
// Cuts the content part out of a notes page's first line; false when the
// marker is missing.
bool CutReleaseNotes(const QString& firstLine, QString& notes);

// A byte count as "000,000": at least six digits, grouped by thousands.
QString FormatByteCount(qint64 bytes);
