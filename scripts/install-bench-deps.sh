#!/usr/bin/env bash
# Installs the peers of the whole-path benchmark (bench/whole_path.sh) when they are missing:
# Ghostscript (its stcolor device, and the colour management guide the benchmark prints),
# Gutenprint with the CUPS filters that feed it, and GNU time. The build and the tests do not
# need them.
set -euo pipefail

PACKAGES=(ghostscript ghostscript-doc printer-driver-gutenprint cups cups-filters time)

# dpkg-query fails for packages it has never heard of; those are missing too.
missing=$({ dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${PACKAGES[@]}" 2>/dev/null || true; } |
  awk -v want="${PACKAGES[*]}" '$2 == "ii" { ok[$1] = 1 }
    END { n = split(want, p, " "); for (i = 1; i <= n; i++) if (!ok[p[i]]) printf "%s ", p[i] }')
[ -z "$missing" ] && exit 0

echo "Installing: $missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
# shellcheck disable=SC2086
$SUDO apt-get install -y --no-install-recommends $missing
