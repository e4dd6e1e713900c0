//! Empty: the package only pins the Dear ImGui source (see Cargo.toml).
