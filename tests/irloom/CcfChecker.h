// Structural checker for CCF files: follows every position from the header,
// checks that each lies inside the file and holds a record of the kind its
// field refers to, that records neither overlap nor leave stray bytes, and
// that the stored CRC matches the file. Self-contained, for any test that
// reads a CCF file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ccfcheck {

// Filled by PanelAt and ButtonAt: x, y and pos come from the panel's child entry, and name,
// actionList and code from the 38-byte button record at pos. When the button record is out of
// range or clashes with another, only x, y and pos are set.
struct Button {
    std::string name;
    unsigned x = 0, y = 0;
    uint32_t pos = 0;
    uint32_t actionList = 0;   // 0: the button sends nothing
    std::vector<uint8_t> code; // the learned IR code's bytes
};

// Its buttons appear in the panel's child order. Children whose type byte is not 1 are reported
// and left out.
struct Panel {
    std::string name;
    uint32_t pos = 0;
    std::vector<Button> buttons;
};

struct Result {
    std::vector<std::string> errors;
    // Holds at most 50 messages, because Error drops any after the fiftieth.
    std::vector<Panel> panels;   // in chain order from the home device
    uint32_t homePos = 0;
    uint32_t crcPos = 0;
    uint16_t storedCrc = 0;

    bool ok() const { return errors.empty(); }
    std::string report() const {
        std::string text;
        for (const auto& e : errors) text += e + "\n";
        return text;
    }
};

// Bitwise CRC-16 with polynomial 0x1021, taken most significant bit first, starting from 0 with no
// final XOR. Run compares it with the big-endian value stored in the file's last two bytes.
inline uint16_t Crc16Xmodem(const uint8_t* data, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint16_t(data[i] << 8);
        for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

// Keeps a reference to the bytes, so the vector must outlive the checker. r_ and regions_ only
// ever grow, so each checker is meant for a single Run.
class Checker {
public:
    explicit Checker(const std::vector<uint8_t>& file) : f_(file) {}

    Result Run(bool requireFullCoverage) {
        // 74 bytes is the 72-byte header plus the 2-byte CRC, the least a file can hold. This
        // early return also keeps the fixed header reads below in bounds.
        if (f_.size() < 74) return Fail("file too short: " + std::to_string(f_.size()) + " bytes");
        static const uint8_t ident1[8] = {0x40, 0xA5, 0x5A, 0x40, 0x5F, 0x43, 0x43, 0x46};
        for (int i = 0; i < 8; ++i)
            if (f_[8 + i] != ident1[i]) Error("header: ident1 wrong");
        if (f_[32] != 'C' || f_[33] != 'C' || f_[34] != 'F' || f_[35] != 0) Error("header: ident2 wrong");
        if (U32(36) != 0x00020001) Error("header: capability wrong");
        Claim(0, 72, "header");

        r_.crcPos = U32(16);
        if (U32(40) != r_.crcPos) Error("header: crc2Pos differs from crc1Pos");
        // For a 1373-byte file, crcPos must be 1371: the CRC covers bytes 0 to 1370 and is stored
        // in bytes 1371 and 1372.
        if (r_.crcPos != f_.size() - 2) {
            Error("header: crc1Pos " + std::to_string(r_.crcPos) + " is not the file length less 2");
        } else {
            r_.storedCrc = U16(r_.crcPos);
            if (Crc16Xmodem(f_.data(), r_.crcPos) != r_.storedCrc) Error("stored CRC does not match the file");
            Claim(r_.crcPos, 2, "crc");
        }
        // Every record except the header and the CRC must end at or before this offset, so none
        // may reach into the CRC.
        limit_ = std::min<size_t>(f_.size() - 2, r_.crcPos);

        uint32_t attrib = U32(44);
        if (attrib != 0 && (attrib + 4 > 72)) Error("header: attribPos outside the header");
        // A version position of 0 means there is no version string; any other value must point at
        // a valid string.
        if (U32(0)) String(U32(0), "header.version");
        if (U32(52) || U32(56)) Error("header: unexpected device or macro list");
        r_.homePos = U32(48);
        if (!r_.homePos) Error("header: firstHome is 0");
        else Device(r_.homePos);

        // Coverage runs only on an otherwise clean file, so that a broken chain does not also
        // flood the report with stray-byte errors.
        if (requireFullCoverage && r_.errors.empty()) Coverage();
        return r_;
    }

private:
    const std::vector<uint8_t>& f_;
    Result r_;
    size_t limit_ = 0;
    // end is exclusive: a record of len bytes at pos covers pos to pos + len - 1.
    struct Region { uint32_t end; std::string kind; };
    // Keyed by start offset and kept sorted, so Claim can find both neighbours of a new record and
    // Coverage can walk the gaps in order.
    std::map<uint32_t, Region> regions_;

    Result Fail(const std::string& e) {
        Error(e);
        return r_;
    }
    void Error(const std::string& e) {
        if (r_.errors.size() < 50) r_.errors.push_back(e);
    }
    // Both helpers read big-endian values and return 0 past the end of the file. Callers take a 0
    // position as "no record".
    uint16_t U16(size_t p) const { return p + 2 <= f_.size() ? uint16_t(f_[p] << 8 | f_[p + 1]) : 0; }
    uint32_t U32(size_t p) const {
        return p + 4 <= f_.size() ? uint32_t(f_[p]) << 24 | uint32_t(f_[p + 1]) << 16 | uint32_t(f_[p + 2]) << 8 | f_[p + 3]
                                  : 0;
    }
    static std::string Num(uint32_t v) {
        char b[16];
        std::snprintf(b, sizeof b, "%u", v);
        return b;
    }

    // Records a record's bytes. Returns false when the record does not fit
    // or clashes with another; true with `fresh` false when the very same
    // record was reached before (shared strings and icons).
    bool Claim(uint32_t pos, uint32_t len, const std::string& kind, bool* fresh = nullptr) {
        if (fresh) *fresh = true;
        // The 64-bit sum keeps a huge len from wrapping around and passing the limit test.
        if (kind != "header" && kind != "crc" && (pos < 72 || uint64_t(pos) + len > limit_)) {
            Error(kind + " at " + Num(pos) + " (" + Num(len) + " bytes) lies outside the records' range");
            return false;
        }
        auto it = regions_.find(pos);
        if (it != regions_.end()) {
            // The same start, kind and end counts as the same record reached again. Any other
            // match at this start is a clash.
            if (it->second.kind == kind && it->second.end == pos + len) {
                if (fresh) *fresh = false;
                return true;
            }
            Error(kind + " at " + Num(pos) + " is already the start of a " + it->second.kind);
            return false;
        }
        // Because find failed, next is the first region starting after pos. For example, with
        // [100,110) stored, a claim of 3 bytes at 105 passes this test but fails the prev test,
        // since 110 > 105.
        auto next = regions_.lower_bound(pos);
        if (next != regions_.end() && next->first < pos + len) {
            Error(kind + " at " + Num(pos) + " overlaps " + next->second.kind + " at " + Num(next->first));
            return false;
        }
        if (next != regions_.begin()) {
            auto prev = std::prev(next);
            if (prev->second.end > pos) {
                Error(kind + " at " + Num(pos) + " overlaps " + prev->second.kind + " at " + Num(prev->first));
                return false;
            }
        }
        regions_[pos] = {pos + len, kind};
        return true;
    }

    // The first byte is the length, so a string holds at most 255 characters and takes 1 + len
    // bytes. A string reached again from another owner is accepted. Any failure returns an empty
    // string.
    std::string String(uint32_t pos, const std::string& owner) {
        if (pos < 72 || pos >= limit_) {
            Error(owner + ": string position " + Num(pos) + " out of range");
            return {};
        }
        uint32_t len = f_[pos];
        if (!Claim(pos, 1 + len, "string")) return {};
        return std::string(f_.begin() + pos + 1, f_.begin() + pos + 1 + len);
    }

    void Icon(uint32_t pos, const std::string& owner) {
        if (pos < 72 || uint64_t(pos) + 8 > limit_) {
            Error(owner + ": icon position " + Num(pos) + " out of range");
            return;
        }
        // The three 16-bit fields sit at offsets 0, 2 and 4. For width 10, rowBytes = ((13 / 4) +
        // 1) / 2 * 2 = 4, so height 5 needs size 8 + 20 = 28.
        uint32_t size = U16(pos), width = U16(pos + 2), height = U16(pos + 4);
        uint32_t rowBytes = ((width + 3) / 4 + 1) / 2 * 2;
        if (size != 8 + rowBytes * height) Error(owner + ": icon at " + Num(pos) + " has size " + Num(size));
        // At least the 8 header bytes are claimed even when the stored size is wrong, so those
        // bytes still count as covered.
        Claim(pos, size < 8 ? 8 : size, "icon");
    }

    std::vector<uint8_t> IrCode(uint32_t pos, const std::string& owner) {
        if (pos < 72 || uint64_t(pos) + 6 > limit_) {
            Error(owner + ": IR code position " + Num(pos) + " out of range");
            return {};
        }
        // The size includes the 6-byte head (the 16-bit size and the 32-bit name position). The
        // returned code is bytes 6 to size - 1.
        uint32_t size = U16(pos);
        if (size < 6) {
            Error(owner + ": IR code at " + Num(pos) + " has size " + Num(size));
            return {};
        }
        // Readers take the size as a signed 16-bit number.
        if (size > 0x7FFF) Error(owner + ": IR code at " + Num(pos) + " has size " + Num(size) + ", read as negative");
        bool fresh = true;
        // A code reached a second time is still returned after its error is recorded.
        if (!Claim(pos, size, "ircode", &fresh)) return {};
        if (!fresh) Error(owner + ": IR code at " + Num(pos) + " shared with another action");
        String(U32(pos + 2), "IR code name");
        return std::vector<uint8_t>(f_.begin() + pos + 6, f_.begin() + pos + size);
    }

    // Returns the IR code of the list's first IR action.
    std::vector<uint8_t> ActionList(uint32_t pos, const std::string& owner) {
        if (pos < 72 || uint64_t(pos) + 2 > limit_) {
            Error(owner + ": action list position " + Num(pos) + " out of range");
            return {};
        }
        // The count is stored twice, at pos and pos + 1. Each action takes 9 bytes: a type byte,
        // then two 32-bit fields p1 and p2. A count of 2 therefore claims 2 + 18 = 20 bytes.
        uint32_t count = f_[pos];
        if (f_[pos + 1] != count) Error(owner + ": action list counts differ");
        if (count == 0) Error(owner + ": empty action list");
        bool fresh = true;
        // Unlike strings and icons, an action list reached from two owners is an error, and
        // nothing is returned for the second owner.
        if (!Claim(pos, 2 + 9 * count, "actionlist", &fresh) || !fresh) {
            if (!fresh) Error(owner + ": action list at " + Num(pos) + " shared");
            return {};
        }
        std::vector<uint8_t> code;
        for (uint32_t a = 0; a < count; ++a) {
            uint32_t at = pos + 2 + 9 * a;
            switch (f_[at]) {
            case 1:
                if (U32(at + 1) != 0) Error(owner + ": IR action with p1 set");
                // For an IR action, p1 must be 0 and p2 is the position of the IR code.
                code = IrCode(U32(at + 5), owner);
                break;
            case 3:
            // Types 3 and 5 are accepted, but their fields are not read.
            case 5:
                break;
            default:
                Error(owner + ": action of unknown type " + Num(f_[at]));
            }
        }
        return code;
    }

    void Device(uint32_t pos) {
        // The 65 bytes hold sixteen 32-bit fields and one byte that is not read: next device,
        // name, two icons, eight key action lists, and at offset 60 the first panel.
        if (!Claim(pos, 65, "device")) return;
        if (U32(pos)) Error("device: nextDevice set");
        if (String(U32(pos + 4), "device name").empty()) Error("device: no name");
        for (int f = 2; f <= 3; ++f)
            if (U32(pos + 4 * f)) Icon(U32(pos + 4 * f), "device");
        for (int f = 4; f <= 11; ++f)
            if (U32(pos + 4 * f)) ActionList(U32(pos + 4 * f), "device key");
        // Each panel's first field is the position of the next panel. A position seen twice would
        // loop forever, so the walk stops there.
        std::set<uint32_t> seen;
        for (uint32_t panel = U32(pos + 60); panel; panel = U32(panel)) {
            if (!seen.insert(panel).second) {
                Error("panel chain loops at " + Num(panel));
                break;
            }
            if (!PanelAt(panel)) break;
        }
    }

    // The head is 10 bytes (next, name, count, repeated count), followed by 9-byte children: x, y,
    // button position, then a type byte at offset 8. Three children claim 37 bytes. The method
    // returns false only when the panel itself cannot be used.
    bool PanelAt(uint32_t pos) {
        if (pos < 72 || uint64_t(pos) + 10 > limit_) {
            Error("panel position " + Num(pos) + " out of range");
            return false;
        }
        uint32_t count = f_[pos + 8];
        if (f_[pos + 9] != count) Error("panel at " + Num(pos) + ": counts differ");
        if (!Claim(pos, 10 + 9 * count, "panel")) return false;
        Panel panel;
        panel.pos = pos;
        panel.name = String(U32(pos + 4), "panel name");
        for (uint32_t c = 0; c < count; ++c) {
            uint32_t at = pos + 10 + 9 * c;
            if (f_[at + 8] != 1) {
                Error("panel at " + Num(pos) + ": child of type " + Num(f_[at + 8]));
                continue;
            }
            Button b;
            b.x = U16(at);
            b.y = U16(at + 2);
            b.pos = U32(at + 4);
            ButtonAt(b);
            panel.buttons.push_back(b);
        }
        r_.panels.push_back(panel);
        return true;
    }

    void ButtonAt(Button& b) {
        // Inside the 38 bytes, the action list is at offset 4, the name at 8, and four icon
        // positions at 18, 22, 26 and 30.
        if (b.pos < 72 || uint64_t(b.pos) + 38 > limit_) {
            Error("button position " + Num(b.pos) + " out of range");
            return;
        }
        if (!Claim(b.pos, 38, "button")) return;
        b.name = String(U32(b.pos + 8), "button name");
        b.actionList = U32(b.pos + 4);
        if (b.actionList) b.code = ActionList(b.actionList, "button " + b.name);
        for (int f = 0; f < 4; ++f)
            if (uint32_t icon = U32(b.pos + 18 + 4 * f)) Icon(icon, "button " + b.name);
    }

    // A writer may put out icons and strings that nothing refers to (a file
    // without buttons still holds the button icons); any other byte outside
    // the records reached is an error.
    bool UnreferencedRecords(uint32_t from, uint32_t to) const {
        while (from < to) {
            uint32_t size = U16(from), width = U16(from + 2), height = U16(from + 4);
            uint32_t rowBytes = ((width + 3) / 4 + 1) / 2 * 2;
            if (to - from >= 8 && width && size == 8 + rowBytes * height && size <= to - from) {
                from += size;
                continue;
            }
            uint32_t len = f_[from];
            if (len == 0 || len + 1 > to - from) return false;
            for (uint32_t i = 1; i <= len; ++i)
                if (f_[from + i] < 0x20 || f_[from + i] > 0x7E) return false;
            from += len + 1;
        }
        return true;
    }

    void Coverage() {
        uint32_t at = 0;
        for (const auto& [start, region] : regions_) {
            if (start > at && !UnreferencedRecords(at, start))
                Error("bytes " + Num(at) + " to " + Num(start - 1) + " belong to no record");
            // at is the furthest end seen so far, so a gap is measured only from there.
            at = std::max(at, region.end);
        }
        // On a file with a valid CRC, the 2-byte CRC region ends at the file's size, so this
        // reports only bytes that belong to no claimed record.
        if (at < f_.size()) Error("bytes from " + Num(at) + " belong to no record");
    }
};

// Checks a whole file; with requireFullCoverage every byte must belong to a
// record reached from the header.
inline Result Check(const std::vector<uint8_t>& file, bool requireFullCoverage = true) {
    // The checker is temporary, so the file only has to live for the duration of this call.
    return Checker(file).Run(requireFullCoverage);
}

}  // namespace ccfcheck
