// Panels and buttons in memory, written out at the end of the run.
#pragma once

#include "ccf.h"

struct s_panel {
    char* name;
    be32* ptr;            // link slot: receives this panel's position
    t_ccfpanel ccfobj;
    s_list* button_list;  // newest button node
};
using t_panel = s_panel;

struct s_button {
    char* name;
    t_ccfchild ccfchild;  // placement on the panel
    t_ccfbutton ccfobj;
};
using t_button = s_button;

t_panel* panel_new(const char* str);
void panel_write_all(t_ccf* ccf, s_list* list);
void panel_write_file(t_ccf* ccf, t_panel* panel);
void panel_free(void* panel);

t_button* button_new(const char* str);
void button_init(t_ccf* ccf, t_button* button, int x, int y, int width, int height);
void button_write_all(t_ccf* ccf, s_list* list);
void button_write_file(t_ccf* ccf, t_button* button);
void button_write_all_offset(t_ccf* ccf, s_list* list);
void button_next_prev(t_ccf* ccf);
void button_free(void* button);
