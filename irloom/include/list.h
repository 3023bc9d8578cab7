// Doubly linked list of untyped elements, held by a reference to its newest
// node; nodes run from the oldest (prev empty) to the newest (next empty).
#pragma once

#include <cstdio>

struct s_list {
    s_list* prev;
    s_list* next;
    void* elem;
};
using t_list = s_list;

t_list* list_append(t_list* list, void* elem);
t_list* list_last(t_list* list);
t_list* list_first(t_list* list);
// Frees the nodes and, through free_elem when given, their elements.
void list_free(t_list* list, void (*free_elem)(void* elem));
