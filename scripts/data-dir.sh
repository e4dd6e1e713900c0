# Sourced by the set-up scripts: prints the per-user data directory the
# programs read (QUORVEN_DATA_DIR, then the platform's convention), or says
# why it cannot and returns 1. $1 names the script in the message.
quorven_data_dir() {
  if [ -n "${QUORVEN_DATA_DIR:-}" ]; then
    case "$QUORVEN_DATA_DIR" in
      /*) printf '%s\n' "$QUORVEN_DATA_DIR" ;;
      *)
        echo "$1: QUORVEN_DATA_DIR must be an absolute path, not '$QUORVEN_DATA_DIR'" >&2
        return 1
        ;;
    esac
  elif [ "$(uname -s)" = Darwin ]; then
    printf '%s\n' "$HOME/Library/Application Support/quorven"
  elif [[ "${XDG_DATA_HOME:-}" == /* ]]; then
    printf '%s\n' "$XDG_DATA_HOME/quorven"
  else
    printf '%s\n' "$HOME/.local/share/quorven"
  fi
}
