// Action lists of one action, and the learned IR code an action sends.
#include "ccf.h"

#include <cstring>

// Stores the record's start position in `*ptr`, then writes the header and the code bytes. The
// size field counts both, so 20 code bytes give 20 + sizeof record.
void write_ir_code(t_ccf* ccf, be32* ptr, const unsigned char* buff, int code_size) {
    be32_set(ptr, ccf_tell(ccf));
    s_ccfircode record;
    be16_set(&record.size, uint16_t(code_size + sizeof record));
    record.name = ccf->ir_code_label;
    ccf_write(ccf, &record, sizeof record);
    if (code_size > 0) ccf_write(ccf, buff, size_t(code_size));
}

// Only IR-code, jump and key actions fill p1 and p2; other types keep the zeroes actionlist_write
// gave them.
void action_write(t_ccf* ccf, s_ccfaction* action, int type, const unsigned char* ir_code, int code_size,
                  uint32_t ptr1, uint32_t ptr2) {
    action->type = static_cast<unsigned char>(type);
    switch (type) {
    case CCF_ACTION_IRCODE:
        be32_set(&action->p1, 0);
        write_ir_code(ccf, &action->p2, ir_code, code_size);
        break;
    case CCF_ACTION_JUMP:
    case CCF_ACTION_KEY:
        be32_set(&action->p1, ptr1);
        be32_set(&action->p2, ptr2);
        break;
    default:
        break;
    }
}

void actionlist_write(t_ccf* ccf, int type, be32* ptr, const unsigned char* ir_code, int code_size,
                      uint32_t ptr1, uint32_t ptr2) {
    s_ccfactionlist list = {1, 1};
    s_ccfaction action;
    std::memset(&action, 0, sizeof action);
    action_write(ccf, &action, type, ir_code, code_size, ptr1, ptr2);  // an IR code goes first
    // Taken after action_write, so the list's pointer skips any IR code record just written and
    // the list's single action follows the list header directly.
    be32_set(ptr, ccf_tell(ccf));
    ccf_write(ccf, &list, sizeof list);
    ccf_write(ccf, &action, sizeof action);
}
