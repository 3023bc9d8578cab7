// Doubly linked list used for panels and buttons.
#include "list.h"

#include "ccf.h"

#include <cstdlib>
#include <cstring>

t_list* list_append(t_list* list, void* elem) {
    auto* node = static_cast<t_list*>(ccf_alloc(sizeof(t_list)));
    node->elem = elem;
    if (list) {
        t_list* last = list_last(list);
        last->next = node;
        node->prev = last;
    }
    return node;
}

t_list* list_last(t_list* list) {
    while (list && list->next) list = list->next;
    return list;
}

t_list* list_first(t_list* list) {
    while (list && list->prev) list = list->prev;
    return list;
}

void list_free(t_list* list, void (*free_elem)(void* elem)) {
    t_list* node = list_first(list);
    while (node) {
        t_list* next = node->next;
        if (free_elem) free_elem(node->elem);
        std::free(node);
        node = next;
    }
}

void list_display(t_list* list, void (*show)(void* elem)) {
    for (t_list* node = list_first(list); node; node = node->next) show(node->elem);
}

void list_write(t_list* list, int fd, void (*write)(int fd, void* elem)) {
    for (t_list* node = list_first(list); node; node = node->next) write(fd, node->elem);
}

t_list* list_cmp(t_list* list, const char* str, int (*cmp)(void* elem, const char* str)) {
    for (t_list* node = list_first(list); node; node = node->next)
        if (cmp(node->elem, str) == 0) return node;
    return nullptr;
}
