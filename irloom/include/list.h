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
void list_display(t_list* list, void (*show)(void* elem));
void list_write(t_list* list, int fd, void (*write)(int fd, void* elem));
// The first node, oldest first, for which cmp(elem, str) returns 0.
t_list* list_cmp(t_list* list, const char* str, int (*cmp)(void* elem, const char* str));
