// CRC-16/XMODEM over the written file.
#include "ccf.h"

#include <cerrno>

namespace {
// Polynomial 0x1021, no reflection. v[0] is the byte-at-a-time table of the
// bitwise rule; v[k][b] is the state that byte b followed by k zero bytes
// leaves, so eight bytes are taken in one step.
struct crc_tables {
    uint16_t v[8][256];
    constexpr crc_tables() : v() {
        for (int b = 0; b < 256; ++b) {
            uint16_t crc = uint16_t(b << 8);
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
            v[0][b] = crc;
        }
        for (int k = 1; k < 8; ++k)
            for (int b = 0; b < 256; ++b) v[k][b] = uint16_t((v[k - 1][b] << 8) ^ v[0][v[k - 1][b] >> 8]);
    }
};
constexpr crc_tables kCrc;
}  // namespace

uint16_t crc16_update(uint16_t crc, const unsigned char* data, size_t n) {
    const auto& t = kCrc.v;
    for (; n >= 8; n -= 8, data += 8)
        crc = uint16_t(t[7][(crc >> 8) ^ data[0]] ^ t[6][(crc & 0xFF) ^ data[1]] ^ t[5][data[2]] ^ t[4][data[3]] ^
                       t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]]);
    for (; n > 0; --n, ++data) crc = uint16_t((crc << 8) ^ t[0][(crc >> 8) ^ *data]);
    return crc;
}

uint16_t crc_compute(t_ccf* ccf, uint32_t length) {
    ccf_seek0(ccf);
    if (ccf->mode != CCF_REPLACE) {  // the file is still held in memory
        ccf->pos = length;
        return crc16_update(0, ccf->mem, length);
    }
    uint16_t crc = 0;
    static unsigned char piece[1 << 16];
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
