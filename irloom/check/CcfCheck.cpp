/*
 * Walks a CCF file's bytes outward from the header, checking that each record lies between the
 * header and the CRC before reading any field inside it, and gathers the buttons it passes.
 * CheckCcfFile hands the bytes to a Reader. Its Run checks the length, the identification marks,
 * both CRC positions and the CRC itself. It then follows the version string, the home device and
 * the panel chain; Panel reads each child slot and ActionList each button's IR code. The helpers
 * share end_ (the CRC's position) and result_. Any failed check stores its reason through Fail and
 * returns false, so every caller stops at once.
 */
#include "irloom/check/CcfCheck.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <utility>

namespace {

constexpr size_t kHeader = 72;
constexpr size_t kDevice = 65;
constexpr size_t kPanel = 10;
constexpr size_t kChild = 9;
constexpr size_t kButton = 38;
// Two count bytes followed by one 9-byte action: the only shape ActionList accepts.
constexpr size_t kActionList = 2 + 9;
constexpr size_t kIrCode = 6;

// The bitwise form of the same CRC the writer computes with tables: polynomial 0x1021, starting
// from zero, each byte folded into the high bits.
uint16_t Crc16Xmodem(const unsigned char* data, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc = uint16_t(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

class Reader {
public:
    Reader(const unsigned char* bytes, size_t size) : b_(bytes), size_(size) {}

    CcfCheck Run() {
        // This guards the reads at fixed header offsets (up to byte 51) and the two CRC bytes
        // before anything else is read.
        if (size_ < kHeader + 2)
            return Fail("it is " + std::to_string(size_) + " bytes long, less than a CCF file's header and CRC");
        static const unsigned char ident1[8] = {0x40, 0xA5, 0x5A, 0x40, 0x5F, 0x43, 0x43, 0x46};
        if (std::memcmp(b_ + 8, ident1, 8) != 0 || std::memcmp(b_ + 32, "CCF", 4) != 0 || U32(36) != 0x00020001)
            return Fail("its header does not mark it as a CCF file");
        // Every record must end at or before end_; the CRC's own two bytes are never part of one.
        end_ = size_ - 2;
        if (U32(16) != end_)
            return Fail("its header puts the CRC at byte " + std::to_string(U32(16)) + ", not at its end (" +
                        std::to_string(size_) + " bytes): it is not complete");
        if (U32(40) != end_)
            return Fail("its header's second CRC position is byte " + std::to_string(U32(40)) + ", not its end (" +
                        std::to_string(size_) + " bytes)");
        if (Crc16Xmodem(b_, end_) != U16(end_)) return Fail("its CRC does not match its bytes");
        if (!String(U32(0), "the version string")) return result_;
        const uint32_t home = U32(48);
        // Record comes first in this chain, so the home device's fields at +4, +20, +24 and later
        // +60 are read only once all 65 bytes are known to lie inside the file.
        if (!Record(home, kDevice, "the home device") || !String(U32(home + 4), "the home device's name") ||
            !ActionList(U32(home + 20), "the left key") || !ActionList(U32(home + 24), "the right key"))
            return result_;
        std::set<uint32_t> seen;
        // A panel's first field is the next panel's position, and 0 ends the chain; seen stops a
        // chain that points back to a panel already visited.
        for (uint32_t panel = U32(home + 60); panel != 0; panel = U32(panel)) {
            if (!seen.insert(panel).second) return Fail("its panels form a loop");
            if (!Panel(panel)) return result_;
        }
        result_.ok = true;
        return result_;
    }

private:
    // Big-endian, with no bounds check: callers must first pass the position through Record or the
    // length test in Run.
    uint32_t U32(size_t at) const {
        return uint32_t(b_[at]) << 24 | uint32_t(b_[at + 1]) << 16 | uint32_t(b_[at + 2]) << 8 | b_[at + 3];
    }
    uint16_t U16(size_t at) const { return uint16_t(b_[at] << 8 | b_[at + 1]); }

    // Starting again from an empty CcfCheck means a failure never reports the panels or buttons
    // found before it.
    CcfCheck Fail(const std::string& why) {
        result_ = CcfCheck{};
        result_.why = why;
        return result_;
    }

    // A record of `length` bytes at `pos`, between the header and the CRC.
    bool Record(uint32_t pos, size_t length, const std::string& what) {
        // pos <= end_ is tested before end_ - pos, so the subtraction cannot wrap. Positions below
        // the header, 0 among them, are refused. For example, pos == end_ passes with length 0 and
        // fails with length 1.
        if (pos >= kHeader && pos <= end_ && length <= end_ - pos) return true;
        Fail(what + " (at byte " + std::to_string(pos) + ") lies outside the file");
        return false;
    }
    bool String(uint32_t pos, const std::string& what) {
        // The length byte has to be readable before it can size the second check: a length byte of
        // 5 needs 6 bytes ending by end_.
        return Record(pos, 1, what) && Record(pos, size_t(1) + b_[pos], what);
    }
    // An action list: one action; an IR code action's code lies in the file.
    // A button's list gives the button its code.
    bool ActionList(uint32_t pos, const std::string& what, CcfButton* button = nullptr) {
        if (pos == 0) return true;
        if (!Record(pos, kActionList, what + "'s action list")) return false;
        if (b_[pos] != 1 || b_[pos + 1] != 1) {
            Fail(what + "'s action list (at byte " + std::to_string(pos) + ") is not one action");
            return false;
        }
        // The type byte is 1 for an IR code; that action's second parameter, at pos + 7, holds the
        // code record's position.
        if (b_[pos + 2] != 1) return true;  // a jump or a key: no record of its own
        const uint32_t code = U32(pos + 7);
        if (!Record(code, kIrCode, what + "'s IR code")) return false;
        // The size counts the record's own 6-byte header, so a size of 6 means an empty code.
        const size_t size = U16(code);
        if (size < kIrCode) {
            Fail(what + "'s IR code (at byte " + std::to_string(code) + ") is " + std::to_string(size) +
                 " bytes long, shorter than its own header");
            return false;
        }
        if (!Record(code, size, what + "'s IR code")) {
            Fail(what + "'s IR code (at byte " + std::to_string(code) + ") runs past the file");
            return false;
        }
        if (button) {
            button->sendsCode = true;
            if (size > kIrCode) button->code.assign(b_ + code + kIrCode, b_ + code + size);
        }
        return String(U32(code + 2), what + "'s IR code name");
    }
    bool Panel(uint32_t pos) {
        const std::string what = "the panel at byte " + std::to_string(pos);
        if (!Record(pos, kPanel, "a panel") || !String(U32(pos + 4), what + "'s name")) return false;
        const size_t count = b_[pos + 8];
        if (b_[pos + 9] != count) {
            Fail(what + " gives two different counts of its buttons");
            return false;
        }
        // A panel's children follow its 10-byte record directly, 9 bytes each; with at most 255
        // children this is 2295 bytes at most.
        if (!Record(pos + uint32_t(kPanel), count * kChild, what + "'s buttons")) return false;
        // The count rises before any child is read, so panels - 1 is this panel's index from 0.
        ++result_.panels;
        for (size_t n = 0; n < count; ++n) {
            const size_t child = pos + kPanel + n * kChild;
            const uint32_t button = U32(child + 4);
            // This numbers buttons across all panels: the third button found in the file is named
            // "button 2".
            const std::string name = "button " + std::to_string(result_.buttons.size());
            if (b_[child + 8] != 1) {
                Fail(what + " holds a child that is no button");
                return false;
            }
            CcfButton found;
            found.panel = result_.panels - 1;
            found.x = U16(child);
            found.y = U16(child + 2);
            if (!Record(button, kButton, name) || !String(U32(button + 8), name + "'s name") ||
                !ActionList(U32(button + 4), name, &found))
                return false;
            const uint32_t text = U32(button + 8);
            // String has already checked that the length byte and that many text bytes lie before
            // end_.
            found.name.assign(reinterpret_cast<const char*>(b_ + text + 1), b_[text]);
            result_.buttons.push_back(std::move(found));
        }
        return true;
    }

    const unsigned char* b_;
    size_t size_;
    size_t end_ = 0;
    CcfCheck result_;
};

}  // namespace

CcfCheck CheckCcfFile(const unsigned char* bytes, size_t size) {
    // A null buffer becomes an empty one, so Run fails its length test without reading.
    if (!bytes) size = 0;
    return Reader(bytes, size).Run();
}
