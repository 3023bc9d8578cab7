// A generator set up with the built-in protocol, and the messages it showed.
#pragma once

#include "common/TestSupport.h"
#include "irgen/core/IrGenerator.h"

#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{';
    for (const QString& t : list) *os << " \"" << t.toStdString() << '"';
    *os << " }";
}

namespace irtest {

struct BuiltInGenerator {
    irgen::IrGenerator gen;
    irgen::IrBoxes boxes;

    BuiltInGenerator() {
        gen.InitIRGenerator(boxes);
        testsupport::Dialogs().Clear();
    }

    // Fills the window's boxes and generates with the given form.
    QString Generate(const QString& form, int device, const QString& value,
                     irgen::ValueOption option = irgen::ValueOption::Dec) {
        boxes.FCdec = QString::number(device);
        boxes.FChex = QString::number(device, 16).toUpper();
        boxes.Value = value;
        boxes.Option = option;
        gen.RunIRGenerator(boxes, form);
        return boxes.Output;
    }
};

inline QStringList Messages() { return testsupport::Dialogs().Messages(); }
inline void ClearMessages() { testsupport::Dialogs().Clear(); }

// The durations in places 1..count of a sequence.
inline std::vector<qint32> Durations(const irgen::DurationSequence& s, int count) {
    return std::vector<qint32>(s.Durations.begin() + 1, s.Durations.begin() + 1 + count);
}

}  // namespace irtest
