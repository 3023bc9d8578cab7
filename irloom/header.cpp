// The file header: fixed identification, positions filled in at the end.
#include "ccf.h"

#include <cstring>

void header_init(t_ccfheader* header) {
    std::memset(header, 0, sizeof *header);
    static const unsigned char ident1[8] = {0x40, 0xA5, 0x5A, 0x40, 0x5F, 0x43, 0x43, 0x46};
    static const unsigned char ident2[4] = {'C', 'C', 'F', 0};
    std::memcpy(header->ident1, ident1, sizeof ident1);
    std::memcpy(header->ident2, ident2, sizeof ident2);
    be32_set(&header->capability, 0x00020001);
    be32_set(&header->attribPos, offsetof(t_ccfheader, reserved4));
    be32_set(&header->reserved4, 4);
}
