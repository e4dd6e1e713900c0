/* The C interface of the accessibility bridge (src/lib.rs). */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QvA11y QvA11y;

typedef struct QvA11yNode {
    uint64_t id;
    uint64_t parent; /* the id of the node that contains it; ignored for the window */
    uint8_t role; /* 0 window, 1 button, 2 switch, 3 link, 4 label, 5 group, 6 tree, 7 tree item, 8 list,
                     9 list item, 10 tab list, 11 tab, 12 text field, 13 progress bar, 14 canvas, 15 menu bar, 16 menu,
                     17 menu item, 18 dialog, 19 splitter, 20 radio button, 21 toolbar, 22 slider */
    uint16_t flags; /* 1 disabled, 2 selected, 4 toggled on, 8 focused, 16 expandable, 32 expanded,
                       64 a toggle button (on when toggled on) */
    uint32_t level; /* a tree item's depth from 1, 0 for none; a slider's largest value */
    char const* name;
    char const* value; /* a text field's text, what a canvas shows, or null */
    double numeric; /* a progress bar's value from 0 to 1; a slider's value */
    double x0, y0, x1, y1;
    char const* description; /* details beyond the name, or null */
} QvA11yNode;

typedef void (*QvActionFn)(void* user, uint64_t node, uint8_t action);

QvA11y* qv_a11y_create(QvActionFn callback, void* user);
/* The number of nodes sent (0 when nothing changed), or -1 when refused. */
int64_t qv_a11y_update(QvA11y* bridge, QvA11yNode const* nodes, size_t count, char const* toolkit_version);
void qv_a11y_set_window_bounds(QvA11y* bridge, double x, double y, double width, double height);
void qv_a11y_set_window_focus(QvA11y* bridge, bool focused);
void qv_a11y_destroy(QvA11y* bridge);

#ifdef __cplusplus
}
#endif
