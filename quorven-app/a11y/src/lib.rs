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
use std::collections::HashMap;
use std::ffi::{c_char, c_void, CStr};
use std::panic::{self, AssertUnwindSafe};
use std::sync::{Arc, Mutex};

/// Roles the program reports. Kept as plain numbers across the C boundary.
pub const QV_ROLE_WINDOW: u8 = 0;
pub const QV_ROLE_BUTTON: u8 = 1;
pub const QV_ROLE_SWITCH: u8 = 2;
pub const QV_ROLE_LINK: u8 = 3;
pub const QV_ROLE_LABEL: u8 = 4;
pub const QV_ROLE_GROUP: u8 = 5;
pub const QV_ROLE_TREE: u8 = 6;
pub const QV_ROLE_TREE_ITEM: u8 = 7;
pub const QV_ROLE_LIST: u8 = 8;
pub const QV_ROLE_LIST_ITEM: u8 = 9;
pub const QV_ROLE_TAB_LIST: u8 = 10;
pub const QV_ROLE_TAB: u8 = 11;
pub const QV_ROLE_TEXT_FIELD: u8 = 12;
pub const QV_ROLE_PROGRESS_BAR: u8 = 13;
pub const QV_ROLE_CANVAS: u8 = 14;
pub const QV_ROLE_MENU_BAR: u8 = 15;
pub const QV_ROLE_MENU: u8 = 16;
pub const QV_ROLE_MENU_ITEM: u8 = 17;
pub const QV_ROLE_DIALOG: u8 = 18;
pub const QV_ROLE_SPLITTER: u8 = 19;
pub const QV_ROLE_RADIO: u8 = 20;
pub const QV_ROLE_TOOLBAR: u8 = 21;
pub const QV_ROLE_SLIDER: u8 = 22;

pub const QV_FLAG_DISABLED: u16 = 1;
pub const QV_FLAG_SELECTED: u16 = 2;
pub const QV_FLAG_TOGGLED: u16 = 4;
pub const QV_FLAG_FOCUSED: u16 = 8;
pub const QV_FLAG_EXPANDABLE: u16 = 16;
pub const QV_FLAG_EXPANDED: u16 = 32;
/// A button that is on or off (QV_FLAG_TOGGLED) rather than selected: a
/// toggle button, pressed while on.
pub const QV_FLAG_TOGGLE: u16 = 64;

/// One accessible node of a frame. The first node of a list is the window,
/// the root; every further node names its parent, which is in the list.
#[repr(C)]
pub struct QvA11yNode {
    pub id: u64,
    pub parent: u64,
    pub role: u8,
    pub flags: u16,
    /// The depth of a tree item, from 1; 0 for none.
    pub level: u32,
    /// UTF-8, NUL-terminated; may be null for no name.
    pub name: *const c_char,
    /// A text field's text, or what a canvas shows; may be null.
    pub value: *const c_char,
    /// A progress bar's value from 0 to 1.
    pub numeric: f64,
    pub x0: f64,
    pub y0: f64,
    pub x1: f64,
    pub y1: f64,
    /// Details beyond the name, read after it; may be null.
    pub description: *const c_char,
}

/// Called on the adapter's thread with (user, node id, action): 0 = click,
/// 1 = focus. It must not touch the GUI; it may wait for the GUI thread to
/// carry the action out.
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

/// The tree as last accepted: each node by id, the root and the focus, so
/// that the next update carries only the nodes that differ.
#[derive(Default)]
struct Accepted {
    nodes: HashMap<u64, Node>,
    order: Vec<u64>,
    root: u64,
    focus: u64,
}

pub struct QvA11y {
    adapter: Option<Adapter>,
    last: SharedTree,
    accepted: Accepted,
    refused_before: bool,
}

fn role_of(code: u8) -> Role {
    match code {
        QV_ROLE_WINDOW => Role::Window,
        QV_ROLE_BUTTON => Role::Button,
        QV_ROLE_SWITCH => Role::Switch,
        QV_ROLE_LINK => Role::Link,
        QV_ROLE_GROUP => Role::Group,
        QV_ROLE_TREE => Role::Tree,
        QV_ROLE_TREE_ITEM => Role::TreeItem,
        QV_ROLE_LIST => Role::List,
        QV_ROLE_LIST_ITEM => Role::ListItem,
        QV_ROLE_TAB_LIST => Role::TabList,
        QV_ROLE_TAB => Role::Tab,
        QV_ROLE_TEXT_FIELD => Role::TextInput,
        QV_ROLE_PROGRESS_BAR => Role::ProgressIndicator,
        QV_ROLE_CANVAS => Role::Image,
        QV_ROLE_MENU_BAR => Role::MenuBar,
        QV_ROLE_MENU => Role::Menu,
        QV_ROLE_MENU_ITEM => Role::MenuItem,
        QV_ROLE_DIALOG => Role::Dialog,
        QV_ROLE_SPLITTER => Role::Splitter,
        QV_ROLE_RADIO => Role::RadioButton,
        QV_ROLE_TOOLBAR => Role::Toolbar,
        QV_ROLE_SLIDER => Role::Slider,
        _ => Role::Label,
    }
}

/// A plain copy of one record, its strings read.
pub struct Record {
    pub id: u64,
    pub parent: u64,
    pub role: u8,
    pub flags: u16,
    pub level: u32,
    pub name: Option<String>,
    pub value: Option<String>,
    pub numeric: f64,
    pub bounds: Rect,
    pub description: Option<String>,
}

unsafe fn text_of(pointer: *const c_char) -> Option<String> {
    if pointer.is_null() {
        None
    } else {
        Some(CStr::from_ptr(pointer).to_string_lossy().into_owned())
    }
}

unsafe fn read_records(nodes: &[QvA11yNode]) -> Vec<Record> {
    nodes
        .iter()
        .map(|node| Record {
            id: node.id,
            parent: node.parent,
            role: node.role,
            flags: node.flags,
            level: node.level,
            name: text_of(node.name),
            value: text_of(node.value),
            numeric: node.numeric,
            bounds: Rect { x0: node.x0, y0: node.y0, x1: node.x1, y1: node.y1 },
            description: text_of(node.description),
        })
        .collect()
}

fn node_of(record: &Record) -> Node {
    let mut node = Node::new(role_of(record.role));
    if let Some(name) = &record.name {
        if record.role == QV_ROLE_LABEL {
            node.set_value(name.clone());
        }
        node.set_label(name.clone());
    }
    node.set_bounds(record.bounds);
    if record.flags & QV_FLAG_DISABLED != 0 {
        node.set_disabled();
    }
    let selected = record.flags & QV_FLAG_SELECTED != 0;
    let expandable = record.flags & QV_FLAG_EXPANDABLE != 0;
    // Whatever opens and closes (a section header, a tree item, a menu, a
    // button with a popup) reports whether it is open.
    if expandable {
        node.set_expanded(record.flags & QV_FLAG_EXPANDED != 0);
    }
    if let Some(description) = record.description.as_ref().filter(|text| !text.is_empty()) {
        node.set_description(description.clone());
    }
    match record.role {
        QV_ROLE_BUTTON | QV_ROLE_LINK => {
            node.add_action(Action::Click);
            node.add_action(Action::Focus);
            if record.role == QV_ROLE_BUTTON {
                // A toggle is pressed or not, a section header open or
                // closed; only the other buttons (tab-like choices) are
                // selected or not.
                if record.flags & QV_FLAG_TOGGLE != 0 {
                    node.set_toggled(if record.flags & QV_FLAG_TOGGLED != 0 { Toggled::True } else { Toggled::False });
                } else if !expandable {
                    node.set_selected(selected);
                }
            }
        }
        QV_ROLE_RADIO => {
            node.add_action(Action::Click);
            node.add_action(Action::Focus);
            node.set_toggled(if selected { Toggled::True } else { Toggled::False });
        }
        QV_ROLE_SWITCH => {
            node.add_action(Action::Click);
            node.add_action(Action::Focus);
            node.set_toggled(if record.flags & QV_FLAG_TOGGLED != 0 { Toggled::True } else { Toggled::False });
        }
        QV_ROLE_TREE_ITEM | QV_ROLE_LIST_ITEM | QV_ROLE_TAB => {
            node.add_action(Action::Click);
            node.add_action(Action::Focus);
            node.set_selected(selected);
            if record.role == QV_ROLE_TREE_ITEM && record.level > 0 {
                node.set_level(record.level as usize);
            }
        }
        QV_ROLE_MENU | QV_ROLE_MENU_ITEM => {
            node.add_action(Action::Click);
            node.add_action(Action::Focus);
        }
        QV_ROLE_SPLITTER => {
            // Where the handle stands: the size, in points, that it sets.
            node.add_action(Action::Focus);
            if record.numeric > 0.0 {
                node.set_numeric_value(record.numeric);
            }
        }
        QV_ROLE_TEXT_FIELD => {
            node.add_action(Action::Focus);
            node.set_value(record.value.clone().unwrap_or_default());
        }
        QV_ROLE_SLIDER => {
            // A slider runs from 0 to its largest value, which the record
            // carries in its level.
            node.add_action(Action::Focus);
            node.set_min_numeric_value(0.0);
            node.set_max_numeric_value(f64::from(record.level));
            node.set_numeric_value(record.numeric);
        }
        QV_ROLE_CANVAS => {
            // What the canvas shows or has selected, such as "Figure, page 1".
            if let Some(value) = record.value.as_ref().filter(|value| !value.is_empty()) {
                node.set_description(value.clone());
            }
        }
        QV_ROLE_PROGRESS_BAR => {
            node.set_min_numeric_value(0.0);
            node.set_max_numeric_value(1.0);
            node.set_numeric_value(record.numeric.clamp(0.0, 1.0));
        }
        _ => {}
    }
    node
}

/// Why an update was refused.
#[derive(Debug, PartialEq)]
pub enum Refusal {
    Empty,
    DuplicateId(u64),
    MissingParent { child: u64, parent: u64 },
}

/// The nodes of a frame with their child lists, checked: ids are unique and
/// every node but the root names a parent in the list (which rules out
/// cycles that do not pass through the root, as the root has no parent).
pub fn build_nodes(records: &[Record]) -> Result<(u64, u64, Vec<(u64, Node)>), Refusal> {
    let root = records.first().ok_or(Refusal::Empty)?;
    let mut index_of = HashMap::with_capacity(records.len());
    for (index, record) in records.iter().enumerate() {
        if index_of.insert(record.id, index).is_some() {
            return Err(Refusal::DuplicateId(record.id));
        }
    }
    let mut children: Vec<Vec<NodeId>> = vec![Vec::new(); records.len()];
    for record in &records[1..] {
        let parent = *index_of
            .get(&record.parent)
            .filter(|&&parent| records[parent].id != record.id)
            .ok_or(Refusal::MissingParent { child: record.id, parent: record.parent })?;
        children[parent].push(NodeId(record.id));
    }
    let mut focus = root.id;
    let mut nodes = Vec::with_capacity(records.len());
    for (record, kids) in records.iter().zip(children) {
        let mut node = node_of(record);
        if !kids.is_empty() {
            node.set_children(kids);
        }
        if record.flags & QV_FLAG_FOCUSED != 0 {
            focus = record.id;
        }
        nodes.push((record.id, node));
    }
    Ok((root.id, focus, nodes))
}

fn tree_info(root: u64, toolkit_version: &str) -> TreeInfo {
    let mut info = TreeInfo::new(NodeId(root));
    info.toolkit_name = Some("Dear ImGui".into());
    info.toolkit_version = Some(toolkit_version.into());
    info
}

impl Accepted {
    /// Takes the frame's nodes and returns the update for the adapter with
    /// only the nodes that changed (all of them the first time), or none
    /// when nothing changed, and the full tree for a later activation.
    fn accept(&mut self, root: u64, focus: u64, nodes: Vec<(u64, Node)>, version: &str) -> (Option<TreeUpdate>, TreeUpdate) {
        let first = self.order.is_empty() || root != self.root;
        let mut changed = Vec::new();
        let mut next = HashMap::with_capacity(nodes.len());
        let mut order = Vec::with_capacity(nodes.len());
        for (id, node) in nodes {
            if first || self.nodes.get(&id) != Some(&node) {
                changed.push((NodeId(id), node.clone()));
            }
            order.push(id);
            next.insert(id, node);
        }
        let focus_moved = focus != self.focus;
        self.nodes = next;
        self.order = order;
        self.root = root;
        self.focus = focus;
        let full = TreeUpdate {
            nodes: self.order.iter().map(|id| (NodeId(*id), self.nodes[id].clone())).collect(),
            tree: Some(tree_info(root, version)),
            tree_id: TreeId::ROOT,
            focus: NodeId(focus),
        };
        if changed.is_empty() && !focus_moved && !first {
            return (None, full);
        }
        let update = TreeUpdate {
            nodes: changed,
            tree: if first { Some(tree_info(root, version)) } else { None },
            tree_id: TreeId::ROOT,
            focus: NodeId(focus),
        };
        (Some(update), full)
    }
}

/// Runs `body`, turning a panic into `fallback`: no panic may unwind into
/// the C++ caller.
fn guarded<T>(fallback: T, body: impl FnOnce() -> T) -> T {
    panic::catch_unwind(AssertUnwindSafe(body)).unwrap_or(fallback)
}

/// Creates the bridge. The adapter stays dormant until an assistive
/// technology turns accessibility on for the session; without a session bus
/// it never activates. Returns null if `callback` is missing or the adapter
/// cannot be made.
#[no_mangle]
pub extern "C" fn qv_a11y_create(callback: Option<QvActionFn>, user: *mut c_void) -> *mut QvA11y {
    let Some(callback) = callback else {
        return std::ptr::null_mut();
    };
    guarded(std::ptr::null_mut(), || {
        let last: SharedTree = Arc::new(Mutex::new(None));
        let adapter = Adapter::new(
            Activation { last: Arc::clone(&last) },
            Actions { callback, user: UserPtr(user) },
            Deactivation,
        );
        Box::into_raw(Box::new(QvA11y {
            adapter: Some(adapter),
            last,
            accepted: Accepted::default(),
            refused_before: false,
        }))
    })
}

/// Replaces the tree with `nodes` (the window first). `toolkit_version` is
/// NUL-terminated UTF-8. Returns how many nodes were sent to the adapter
/// (0 when nothing changed), or -1 when the update was refused (a duplicate
/// id, or a node whose parent is not in the list): the previous tree stays,
/// and the first refusal is written to standard error.
///
/// # Safety
/// `bridge` comes from `qv_a11y_create`; `nodes` points to `count` records
/// whose strings stay valid for the call.
#[no_mangle]
pub unsafe extern "C" fn qv_a11y_update(
    bridge: *mut QvA11y,
    nodes: *const QvA11yNode,
    count: usize,
    toolkit_version: *const c_char,
) -> i64 {
    let Some(bridge) = bridge.as_mut() else {
        return -1;
    };
    if nodes.is_null() || count == 0 {
        return -1;
    }
    let records = read_records(std::slice::from_raw_parts(nodes, count));
    let version = text_of(toolkit_version).unwrap_or_default();
    guarded(-1, || {
        let (root, focus, built) = match build_nodes(&records) {
            Ok(built) => built,
            Err(refusal) => {
                if !bridge.refused_before {
                    eprintln!("quorven: accessibility update refused, keeping the previous tree: {refusal:?}");
                    bridge.refused_before = true;
                }
                return -1;
            }
        };
        let (update, full) = bridge.accepted.accept(root, focus, built, &version);
        if let Ok(mut last) = bridge.last.lock() {
            *last = Some(full);
        }
        let Some(update) = update else {
            return 0;
        };
        let sent = update.nodes.len() as i64;
        if let Some(adapter) = bridge.adapter.as_mut() {
            adapter.update_if_active(|| update);
        }
        sent
    })
}

/// Tells the adapter where the window lies on screen (outer frame and
/// client area, in pixels), so that node bounds map to screen positions.
///
/// # Safety
/// `bridge` comes from `qv_a11y_create`.
#[no_mangle]
pub unsafe extern "C" fn qv_a11y_set_window_bounds(bridge: *mut QvA11y, x: f64, y: f64, width: f64, height: f64) {
    if let Some(bridge) = bridge.as_mut() {
        guarded((), || {
            let rect = Rect { x0: x, y0: y, x1: x + width, y1: y + height };
            if let Some(adapter) = bridge.adapter.as_mut() {
                adapter.set_root_window_bounds(rect, rect);
            }
        });
    }
}

/// Reports whether the window has keyboard focus.
///
/// # Safety
/// `bridge` comes from `qv_a11y_create`.
#[no_mangle]
pub unsafe extern "C" fn qv_a11y_set_window_focus(bridge: *mut QvA11y, focused: bool) {
    if let Some(bridge) = bridge.as_mut() {
        guarded((), || {
            if let Some(adapter) = bridge.adapter.as_mut() {
                adapter.update_window_focus_state(focused);
            }
        });
    }
}

/// Ends the bridge; no callback runs after it returns.
///
/// # Safety
/// `bridge` comes from `qv_a11y_create` and is not used afterwards.
#[no_mangle]
pub unsafe extern "C" fn qv_a11y_destroy(bridge: *mut QvA11y) {
    if !bridge.is_null() {
        let bridge = Box::from_raw(bridge);
        guarded((), move || drop(bridge));
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    fn record(id: u64, parent: u64, role: u8, name: &str) -> Record {
        Record {
            id,
            parent,
            role,
            flags: 0,
            level: 0,
            name: Some(name.into()),
            value: None,
            numeric: 0.0,
            bounds: Rect { x0: 0.0, y0: 0.0, x1: 10.0, y1: 10.0 },
            description: None,
        }
    }

    #[test]
    fn malformed_updates_are_refused() {
        let cases = [
            (vec![], Refusal::Empty),
            (
                vec![record(0, 0, QV_ROLE_WINDOW, "w"), record(5, 0, QV_ROLE_BUTTON, "a"), record(5, 0, QV_ROLE_BUTTON, "b")],
                Refusal::DuplicateId(5),
            ),
            (
                vec![record(0, 0, QV_ROLE_WINDOW, "w"), record(5, 9, QV_ROLE_BUTTON, "a")],
                Refusal::MissingParent { child: 5, parent: 9 },
            ),
            (vec![record(0, 0, QV_ROLE_WINDOW, "w"), record(5, 5, QV_ROLE_BUTTON, "a")], Refusal::MissingParent { child: 5, parent: 5 }),
        ];
        for (records, refusal) in cases {
            assert_eq!(build_nodes(&records).err(), Some(refusal));
        }
    }

    #[test]
    fn panels_contain_their_widgets() {
        let records = [
            record(0, 0, QV_ROLE_WINDOW, "w"),
            record(1, 0, QV_ROLE_GROUP, "panel"),
            record(2, 1, QV_ROLE_BUTTON, "a"),
            record(3, 1, QV_ROLE_LABEL, "text"),
            record(4, 0, QV_ROLE_BUTTON, "b"),
        ];
        let (_, _, nodes) = build_nodes(&records).unwrap();
        assert_eq!(nodes[0].1.children(), &[NodeId(1), NodeId(4)]);
        assert_eq!(nodes[1].1.children(), &[NodeId(2), NodeId(3)]);
    }

    #[test]
    fn only_changes_are_sent() {
        let mut accepted = Accepted::default();
        let mut records = vec![
            record(0, 0, QV_ROLE_WINDOW, "w"),
            record(1, 0, QV_ROLE_SWITCH, "s"),
            record(2, 0, QV_ROLE_BUTTON, "b"),
        ];
        let build = |records: &[Record]| build_nodes(records).unwrap();
        let (root, focus, nodes) = build(&records);
        assert_eq!(accepted.accept(root, focus, nodes, "v").0.map(|u| u.nodes.len()), Some(3));
        let (root, focus, nodes) = build(&records);
        assert!(accepted.accept(root, focus, nodes, "v").0.is_none());
        records[1].flags = QV_FLAG_TOGGLED;
        let (root, focus, nodes) = build(&records);
        let (update, full) = accepted.accept(root, focus, nodes, "v");
        let update = update.unwrap();
        assert_eq!(update.nodes.iter().map(|(id, _)| *id).collect::<Vec<_>>(), vec![NodeId(1)]);
        assert_eq!(full.nodes.len(), 3);
    }

    #[test]
    fn states_follow_what_a_widget_is() {
        let with = |role: u8, flags: u16, level: u32| {
            let mut record = record(1, 0, role, "w");
            record.flags = flags;
            record.level = level;
            node_of(&record)
        };
        // A toggle is pressed, not selected; a section header is open, not
        // selected; a tab-like button stays selected.
        let toggle = with(QV_ROLE_BUTTON, QV_FLAG_TOGGLE | QV_FLAG_TOGGLED | QV_FLAG_SELECTED, 0);
        assert_eq!((toggle.toggled(), toggle.is_selected()), (Some(Toggled::True), None));
        let header = with(QV_ROLE_BUTTON, QV_FLAG_EXPANDABLE | QV_FLAG_SELECTED, 0);
        assert_eq!((header.is_expanded(), header.is_selected(), header.toggled()), (Some(false), None, None));
        let tab_like = with(QV_ROLE_BUTTON, QV_FLAG_SELECTED, 0);
        assert_eq!((tab_like.is_selected(), tab_like.toggled()), (Some(true), None));
        // Tree items carry their depth and, with children, their open state;
        // list items only the open state.
        let item = with(QV_ROLE_TREE_ITEM, QV_FLAG_EXPANDABLE | QV_FLAG_EXPANDED, 3);
        assert_eq!((item.level(), item.is_expanded()), (Some(3), Some(true)));
        let leaf = with(QV_ROLE_TREE_ITEM, 0, 2);
        assert_eq!((leaf.level(), leaf.is_expanded()), (Some(2), None));
        let group_row = with(QV_ROLE_LIST_ITEM, QV_FLAG_EXPANDABLE, 1);
        assert_eq!((group_row.level(), group_row.is_expanded()), (None, Some(false)));
        let mut handle = record(1, 0, QV_ROLE_SPLITTER, "Navigator width");
        handle.numeric = 300.0;
        assert_eq!(node_of(&handle).numeric_value(), Some(300.0));
        let mut detailed = record(1, 0, QV_ROLE_LIST_ITEM, "Do /Im1");
        detailed.description = Some("op #4 · stream 5 0 R".into());
        assert_eq!(node_of(&detailed).description(), Some("op #4 · stream 5 0 R"));
    }

    #[test]
    fn a_panic_does_not_unwind() {
        assert_eq!(guarded(7, || panic!("inside the bridge")), 7);
    }
}
