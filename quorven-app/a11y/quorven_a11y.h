/* The C interface of the accessibility bridge (src/lib.rs). */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QvA11y QvA11y;

typedef struct QvA11yNode {
    uint64_t id;
    uint8_t role; /* 0 window, 1 button, 2 switch, 3 link, 4 label */
    uint8_t flags; /* 1 disabled, 2 selected, 4 toggled on, 8 focused */
    char const* name;
    double x0, y0, x1, y1;
} QvA11yNode;

typedef void (*QvActionFn)(void* user, uint64_t node, uint8_t action);

QvA11y* qv_a11y_create(QvActionFn callback, void* user);
void qv_a11y_update(QvA11y* bridge, QvA11yNode const* nodes, size_t count, char const* toolkit_version);
void qv_a11y_set_window_bounds(QvA11y* bridge, double x, double y, double width, double height);
void qv_a11y_set_window_focus(QvA11y* bridge, bool focused);
void qv_a11y_destroy(QvA11y* bridge);

#ifdef __cplusplus
}
#endif
