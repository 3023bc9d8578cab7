// The reader's view of a CCF file as the converter writes it: whether the
// bytes are a whole file whose records all lie inside it. The windowed
// program checks the converter's output with it before the file takes the
// old one's place, since the converter's exit code alone proves nothing.
//
// It follows every position from the header: the version string, the home
// device with its two keys' action lists, the chain of panels with their
// names and buttons, each button's name, action list and IR code. The
// header must carry the CCF marks, the CRC must stand at the file's last two
// bytes (both CRC positions say so) and match every byte before it. No
// windows, no Qt: plain bytes in, a reason out.
#pragma once

#include <cstddef>
#include <string>

struct CcfCheck {
    bool ok = false;
    std::string why;     // when not ok: what is wrong, in a few words
    size_t panels = 0;   // when ok: what the file holds
    size_t buttons = 0;
};

CcfCheck CheckCcfFile(const unsigned char* bytes, size_t size);
