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
//
// It also reports what the file holds: every button as its panel lists it
// (panels in their chain's order), with its panel, its place on it, its name
// and the IR code it sends. Whether those are the buttons that were asked
// for is for the caller to judge.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct CcfButton {
    size_t panel = 0;        // the panel's place in the chain, from 0
    unsigned x = 0, y = 0;   // its place on the panel
    std::string name;
    bool sendsCode = false;           // its action is an IR code (not a jump or a key)
    std::vector<unsigned char> code;  // that code's bytes, after its record's header
};

struct CcfCheck {
    bool ok = false;
    std::string why;     // when not ok: what is wrong, in a few words
    size_t panels = 0;   // when ok: what the file holds
    std::vector<CcfButton> buttons;
};

CcfCheck CheckCcfFile(const unsigned char* bytes, size_t size);
