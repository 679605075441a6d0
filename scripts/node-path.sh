# Sourced by the build, test and benchmark scripts: the Node.js that
# scripts/setup.sh put in build/node, when the system's was too old for the
# interface build, comes first on PATH.
quillory_node_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/node/bin"
if [ -x "$quillory_node_dir/node" ]; then
  case ":$PATH:" in
    *":$quillory_node_dir:"*) ;;
    *) export PATH="$quillory_node_dir:$PATH" ;;
  esac
fi
unset quillory_node_dir
