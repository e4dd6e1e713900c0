//! The desktop program's accessibility bridge: a narrow C interface over
//! AccessKit's Unix adapter, which serves the tree over AT-SPI.
//!
//! The program describes each frame's accessible widgets as a flat list of
//! plain C records; this crate turns them into an AccessKit tree update. The
//! adapter calls back from its own thread: actions go straight to the C
//! callback (which must only queue them), and a request for the initial tree
//! is answered from a copy of the last tree the program sent.

use accesskit::{
    Action, ActionHandler, ActionRequest, ActivationHandler, DeactivationHandler, Node, NodeId, Rect, Role, Toggled,
    TreeId, TreeInfo, TreeUpdate,
};
use accesskit_unix::Adapter;
use std::ffi::{c_char, c_void, CStr};
use std::sync::{Arc, Mutex};

/// Roles the program reports. Kept as plain numbers across the C boundary.
pub const QV_ROLE_WINDOW: u8 = 0;
pub const QV_ROLE_BUTTON: u8 = 1;
pub const QV_ROLE_SWITCH: u8 = 2;
pub const QV_ROLE_LINK: u8 = 3;
pub const QV_ROLE_LABEL: u8 = 4;

pub const QV_FLAG_DISABLED: u8 = 1;
pub const QV_FLAG_SELECTED: u8 = 2;
pub const QV_FLAG_TOGGLED: u8 = 4;
pub const QV_FLAG_FOCUSED: u8 = 8;

/// One accessible node of a frame. The first node of a list is the window;
/// every further node is one of its children, in list order.
#[repr(C)]
pub struct QvA11yNode {
    pub id: u64,
    pub role: u8,
    pub flags: u8,
    /// UTF-8, NUL-terminated; may be null for no name.
    pub name: *const c_char,
    pub x0: f64,
    pub y0: f64,
    pub x1: f64,
    pub y1: f64,
}

/// Called on the adapter's thread with (user, node id, action): 0 = click,
/// 1 = focus. It must not block and must not touch the GUI.
pub type QvActionFn = extern "C" fn(*mut c_void, u64, u8);

struct UserPtr(*mut c_void);
// The pointer is only handed back to the program's callback, which is
// written to be called from any thread.
unsafe impl Send for UserPtr {}

type SharedTree = Arc<Mutex<Option<TreeUpdate>>>;

struct Activation {
    last: SharedTree,
}

impl ActivationHandler for Activation {
    fn request_initial_tree(&mut self) -> Option<TreeUpdate> {
        self.last.lock().ok().and_then(|tree| tree.clone())
    }
}

struct Actions {
    callback: QvActionFn,
    user: UserPtr,
}

impl ActionHandler for Actions {
    fn do_action(&mut self, request: ActionRequest) {
        let code = match request.action {
            Action::Click => 0,
            Action::Focus => 1,
            _ => return,
        };
        (self.callback)(self.user.0, request.target_node.0, code);
    }
}

struct Deactivation;

impl DeactivationHandler for Deactivation {
    fn deactivate_accessibility(&mut self) {}
}

pub struct QvA11y {
    adapter: Adapter,
    last: SharedTree,
}

fn role_of(code: u8) -> Role {
    match code {
        QV_ROLE_WINDOW => Role::Window,
        QV_ROLE_BUTTON => Role::Button,
        QV_ROLE_SWITCH => Role::Switch,
        QV_ROLE_LINK => Role::Link,
        _ => Role::Label,
    }
}

unsafe fn build_tree(nodes: &[QvA11yNode], toolkit_version: &str) -> Option<TreeUpdate> {
    let root = nodes.first()?;
    let mut update = Vec::with_capacity(nodes.len());
    let mut children = Vec::with_capacity(nodes.len().saturating_sub(1));
    let mut focus = NodeId(root.id);
    for (index, record) in nodes.iter().enumerate() {
        let mut node = Node::new(role_of(record.role));
        if !record.name.is_null() {
            let name = CStr::from_ptr(record.name).to_string_lossy().into_owned();
            if record.role == QV_ROLE_LABEL {
                node.set_value(name.clone());
            }
            node.set_label(name);
        }
        node.set_bounds(Rect { x0: record.x0, y0: record.y0, x1: record.x1, y1: record.y1 });
        if record.flags & QV_FLAG_DISABLED != 0 {
            node.set_disabled();
        }
        match record.role {
            QV_ROLE_BUTTON | QV_ROLE_LINK => {
                node.add_action(Action::Click);
                node.add_action(Action::Focus);
                if record.role == QV_ROLE_BUTTON {
                    node.set_selected(record.flags & QV_FLAG_SELECTED != 0);
                }
            }
            QV_ROLE_SWITCH => {
                node.add_action(Action::Click);
                node.add_action(Action::Focus);
                node.set_toggled(if record.flags & QV_FLAG_TOGGLED != 0 { Toggled::True } else { Toggled::False });
            }
            _ => {}
        }
        if record.flags & QV_FLAG_FOCUSED != 0 {
            focus = NodeId(record.id);
        }
        if index > 0 {
            children.push(NodeId(record.id));
        }
        update.push((NodeId(record.id), node));
    }
    update[0].1.set_children(children);
    let mut info = TreeInfo::new(NodeId(root.id));
    info.toolkit_name = Some("Dear ImGui".into());
    info.toolkit_version = Some(toolkit_version.into());
    Some(TreeUpdate { nodes: update, tree: Some(info), tree_id: TreeId::ROOT, focus })
}

/// Creates the bridge. The adapter stays dormant until an assistive
/// technology turns accessibility on for the session; without a session bus
/// it never activates. Returns null only if `callback` is missing.
#[no_mangle]
pub extern "C" fn qv_a11y_create(callback: Option<QvActionFn>, user: *mut c_void) -> *mut QvA11y {
    let Some(callback) = callback else {
        return std::ptr::null_mut();
    };
    let last: SharedTree = Arc::new(Mutex::new(None));
    let adapter = Adapter::new(
        Activation { last: Arc::clone(&last) },
        Actions { callback, user: UserPtr(user) },
        Deactivation,
    );
    Box::into_raw(Box::new(QvA11y { adapter, last }))
}

/// Replaces the tree with `nodes` (the window first). `toolkit_version` is
/// NUL-terminated UTF-8. Safe to call every frame; the caller skips frames
/// whose tree did not change.
///
/// # Safety
/// `bridge` comes from `qv_a11y_create`; `nodes` points to `count` records
/// whose names stay valid for the call.
#[no_mangle]
pub unsafe extern "C" fn qv_a11y_update(
    bridge: *mut QvA11y,
    nodes: *const QvA11yNode,
    count: usize,
    toolkit_version: *const c_char,
) {
    let Some(bridge) = bridge.as_mut() else {
        return;
    };
    if nodes.is_null() || count == 0 {
        return;
    }
    let version = if toolkit_version.is_null() {
        String::new()
    } else {
        CStr::from_ptr(toolkit_version).to_string_lossy().into_owned()
    };
    let Some(tree) = build_tree(std::slice::from_raw_parts(nodes, count), &version) else {
        return;
    };
    if let Ok(mut last) = bridge.last.lock() {
        *last = Some(tree.clone());
    }
    bridge.adapter.update_if_active(|| tree);
}

/// Tells the adapter where the window lies on screen (outer frame and
/// client area, in pixels), so that node bounds map to screen positions.
///
/// # Safety
/// `bridge` comes from `qv_a11y_create`.
#[no_mangle]
pub unsafe extern "C" fn qv_a11y_set_window_bounds(bridge: *mut QvA11y, x: f64, y: f64, width: f64, height: f64) {
    if let Some(bridge) = bridge.as_mut() {
        let rect = Rect { x0: x, y0: y, x1: x + width, y1: y + height };
        bridge.adapter.set_root_window_bounds(rect, rect);
    }
}

/// Reports whether the window has keyboard focus.
///
/// # Safety
/// `bridge` comes from `qv_a11y_create`.
#[no_mangle]
pub unsafe extern "C" fn qv_a11y_set_window_focus(bridge: *mut QvA11y, focused: bool) {
    if let Some(bridge) = bridge.as_mut() {
        bridge.adapter.update_window_focus_state(focused);
    }
}

/// Ends the bridge; no callback runs after it returns.
///
/// # Safety
/// `bridge` comes from `qv_a11y_create` and is not used afterwards.
#[no_mangle]
pub unsafe extern "C" fn qv_a11y_destroy(bridge: *mut QvA11y) {
    if !bridge.is_null() {
        drop(Box::from_raw(bridge));
    }
}
