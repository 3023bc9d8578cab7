// CRC-16/XMODEM over the written file.
#include "ccf.h"

#include <cerrno>

namespace {
// Polynomial 0x1021, no reflection: the byte-at-a-time table of the bitwise rule.
struct crc_table {
    uint16_t v[256];
    constexpr crc_table() : v() {
        for (int b = 0; b < 256; ++b) {
            uint16_t crc = uint16_t(b << 8);
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
            v[b] = crc;
        }
    }
};
constexpr crc_table kCrcTable;
}  // namespace

uint16_t crc16_update(uint16_t crc, const unsigned char* data, size_t n) {
    for (size_t i = 0; i < n; ++i) crc = uint16_t((crc << 8) ^ kCrcTable.v[(crc >> 8) ^ data[i]]);
    return crc;
}

uint16_t crc_compute(t_ccf* ccf, uint32_t length) {
    ccf_seek0(ccf);
    if (ccf->mode != CCF_REPLACE) {  // the file is still held in memory
        ccf->pos = length;
        return crc16_update(0, ccf->mem, length);
    }
    uint16_t crc = 0;
    unsigned char piece[4096];
    uint32_t done = 0;
    while (done < length) {
        size_t want = length - done < sizeof piece ? length - done : sizeof piece;
        ssize_t got = ccf_io.read(ccf->fd, piece, want);
        if (got < 0 && errno == EINTR) continue;
        // A failing read or a file shorter than written: never loop, never guess.
        if (got < 0) ccf_fail_errno(IRLOOM_WRITE, errno, "Read error\n");
        if (got == 0) ccf_fail(IRLOOM_WRITE, "Read error\n");
        crc = crc16_update(crc, piece, size_t(got));
        done += uint32_t(got);
    }
    ccf->pos = length;  // the next write follows the bytes just read
    return crc;
}
