// Dialogs for fuzz targets and benchmarks: every message box answers OK,
// every file dialog is cancelled, and nothing is kept but a
// count (a recording service would grow without bound over many inputs).
#pragma once

#include "platform/core/Dialogs.h"

namespace toolsupport {

class SilentDialogs : public plat::DialogService {
public:
    int shown = 0;
    int MessageBox(const QString&, int, const QString&) override { return ++shown, plat::vbOK; }
    QStringList FileDialog(const plat::FileDialogRequest&) override { return {}; }
};

}  // namespace toolsupport
