// Doubly linked list used for panels and buttons.
#include "list.h"

#include "ccf.h"

#include <cstdlib>
#include <cstring>

// Walks from the given node to the newest before linking, so each append costs the list's length.
// A null list yields the new node alone, and callers keep the returned node as their handle.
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
    // Starting from the oldest node frees every node, whichever node was passed.
    t_list* node = list_first(list);
    while (node) {
        // Taken before the free, as the node's memory is gone afterwards.
        t_list* next = node->next;
        if (free_elem) free_elem(node->elem);
        std::free(node);
        node = next;
    }
}
