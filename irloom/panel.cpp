// Panels: written newest first, so each panel's position is known before the
// panel created ahead of it (whose nextPanel refers to it) is written.
#include "panel.h"

#include "list.h"

#include <cstdlib>

t_panel* panel_new(const char* str) {
    auto* panel = static_cast<t_panel*>(ccf_alloc(sizeof(t_panel)));
    try {
        panel->name = ccf_strdup(str);
    } catch (...) {
        std::free(panel);
        throw;
    }
    return panel;
}

void panel_free(void* elem) {
    auto* panel = static_cast<t_panel*>(elem);
    if (!panel) return;
    list_free(panel->button_list, button_free);
    std::free(panel->name);
    std::free(panel);
}

void panel_write_file(t_ccf* ccf, t_panel* panel) {
    button_write_all(ccf, panel->button_list);
    ccf_write_string(ccf, &panel->ccfobj.namePos, panel->name);
    be32_set(panel->ptr, ccf_tell(ccf));
    ccf_write(ccf, &panel->ccfobj, sizeof panel->ccfobj);
    button_write_all_offset(ccf, panel->button_list);
}

void panel_write_all(t_ccf* ccf, s_list* list) {
    for (s_list* node = list; node; node = node->prev) panel_write_file(ccf, static_cast<t_panel*>(node->elem));
}
