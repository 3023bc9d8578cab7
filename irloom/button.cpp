// Buttons: one learned IR code each, placed on their panel's grid.
#include "panel.h"

#include "list.h"

#include <cstdlib>

// ccf_alloc zeroes the record, so every layout field starts at 0. If copying the name throws, the
// button is freed before the failure is passed on.
t_button* button_new(const char* str) {
    auto* button = static_cast<t_button*>(ccf_alloc(sizeof(t_button)));
    try {
        button->name = ccf_strdup(str);
    } catch (...) {
        std::free(button);
        throw;
    }
    return button;
}

// Has the element-callback shape list_free takes, and accepts null.
void button_free(void* elem) {
    auto* button = static_cast<t_button*>(elem);
    if (!button) return;
    std::free(button->name);
    std::free(button);
}

// Sets only geometry, icons and colours. The name offset and child pointer are filled in later, by
// button_write_file.
void button_init(t_ccf* ccf, t_button* button, int x, int y, int width, int height) {
    be16_set(&button->ccfchild.posX, uint16_t(x));
    be16_set(&button->ccfchild.posY, uint16_t(y));
    t_ccfbutton* b = &button->ccfobj;
    be16_set(&b->width, uint16_t(width));
    be16_set(&b->height, uint16_t(height));
    // Both "not selected" states show the pressed icon and both "selected" states show the
    // released one.
    be32_set(&b->iconNActNSel, uint32_t(ccf->pressed_icon));
    be32_set(&b->iconNActYSel, uint32_t(ccf->released_icon));
    be32_set(&b->iconYActNSel, uint32_t(ccf->pressed_icon));
    be32_set(&b->iconYActYSel, uint32_t(ccf->released_icon));
    b->fontSize = 4;
    b->colorNActNSel = 0x54;
    b->colorNActYSel = 0x57;
    b->colorYActNSel = 0x54;
    b->colorYActYSel = 0x57;
}

// The name goes first so its offset is known. The child pointer is then the position where the
// record lands, so nothing may be written between these steps.
void button_write_file(t_ccf* ccf, t_button* button) {
    ccf_write_string(ccf, &button->ccfobj.name, button->name);
    be32_set(&button->ccfchild.child, ccf_tell(ccf));
    button->ccfchild.type = 1;
    ccf_write(ccf, &button->ccfobj, sizeof button->ccfobj);
}

void button_write_all(t_ccf* ccf, s_list* list) {
    // Follows prev links from the given node until null. This pass must run before
    // button_write_all_offset, whose child entries carry the pointers it sets.
    for (s_list* node = list; node; node = node->prev) button_write_file(ccf, static_cast<t_button*>(node->elem));
}

void button_write_all_offset(t_ccf* ccf, s_list* list) {
    for (s_list* node = list; node; node = node->prev) {
        auto* button = static_cast<t_button*>(node->elem);
        // Writes the child entries in the same order as the records.
        ccf_write(ccf, &button->ccfchild, sizeof button->ccfchild);
    }
}

// The home device's left and right keys: jumps to the previous and next panel.
void button_next_prev(t_ccf* ccf) {
    // Each key gets its own one-action jump list, and the list's position goes into that key's
    // field of the home record.
    actionlist_write(ccf, CCF_ACTION_JUMP, &ccf->home.keyLeft, nullptr, 0, 0, 0xEEEEEEEE);
    actionlist_write(ccf, CCF_ACTION_JUMP, &ccf->home.keyRight, nullptr, 0, 0, 0xDDDDDDDD);
}
