# Sourced by the build, test and benchmark scripts, and by a shell of your own
# before the npx commands: the pinned Node.js and npm that scripts/setup.sh put
# in build/node come first on PATH, whatever the system has.
quillory_node_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/node/bin"
if [ -x "$quillory_node_dir/node" ]; then
  case ":$PATH:" in
    *":$quillory_node_dir:"*) ;;
    *) export PATH="$quillory_node_dir:$PATH" ;;
  esac
  unset quillory_node_dir
else
  echo "No Node.js in $quillory_node_dir: run scripts/setup.sh first." >&2
  unset quillory_node_dir
  return 1
fi
