#!/bin/sh
# Installs a pre-commit hook in this clone that runs scripts/quick_checks.sh
# (the format check and the layering check) over the working tree before each
# commit. Run on request only (bash scripts/setup.sh --install-hook, or this
# script); `git commit --no-verify` skips the hook once. A pre-commit hook of
# another origin is left as it is.
set -eu
cd "$(dirname "$0")/.."
hook=$(git rev-parse --git-path hooks/pre-commit)
marker="# quindral: quick checks"
if [ -e "$hook" ] && ! grep -q "$marker" "$hook"; then
    echo "install_hooks: $hook exists and is not ours: left as it is" >&2
    exit 1
fi
mkdir -p "$(dirname "$hook")"
cat > "$hook" <<HOOK
#!/bin/sh
$marker
exec sh "\$(git rev-parse --show-toplevel)/scripts/quick_checks.sh"
HOOK
chmod +x "$hook"
echo "install_hooks: $hook runs scripts/quick_checks.sh before each commit"
