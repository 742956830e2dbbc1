#!/usr/bin/env bash
# Serves one vision PC's varnix to the plant's network over Streamable HTTP: the
# pinned mcp-proxy (tests/e2e/package-lock.json) in front of one varnix, which
# all its clients share. The endpoint is http://HOST:PORT/mcp; every request
# needs the key, as an "X-API-Key" header or as "Authorization: Bearer KEY".
#
# Usage: scripts/serve-http.sh --vision-dir DIR [--key-file FILE] [--host ADDR]
#                              [--port N] [varnix options…]
#
#   --key-file FILE  the key is the first line of FILE; without it the key comes
#                    from the environment variable VARNIX_API_KEY. Never on the
#                    command line (other users of the machine can read that).
#                    At least 16 characters.
#   --host ADDR      the address to listen on (default 127.0.0.1: this machine
#                    only); name the vision PC's plant-network address to serve it
#   --port N         default 8080
#   varnix options   passed on to varnix (e.g. --recommended). Control stays off
#                    unless asked for, and is accepted only together with
#                    --human-approval required; since the gateway cannot ask a
#                    person, that refuses every control call.
#
# The varnix program is $VARNIX_BIN when set, else build/varnix (built with
# scripts/build.sh when missing). Installs the pinned packages on first use
# (scripts/e2e-packages.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
e2e="$root/tests/e2e"

fail() {
  echo "serve-http.sh: $*" >&2
  exit 2
}

vision_dir=""
key_file=""
host="127.0.0.1"
port="8080"
varnix_args=()
control="off"
approval=""
while [ $# -gt 0 ]; do
  case "$1" in
    --vision-dir) [ $# -ge 2 ] || fail "--vision-dir needs a directory"; vision_dir="$2"; shift 2 ;;
    --vision-dir=*) vision_dir="${1#*=}"; shift ;;
    --key-file) [ $# -ge 2 ] || fail "--key-file needs a file"; key_file="$2"; shift 2 ;;
    --key-file=*) key_file="${1#*=}"; shift ;;
    --host) [ $# -ge 2 ] || fail "--host needs an address"; host="$2"; shift 2 ;;
    --host=*) host="${1#*=}"; shift ;;
    --port) [ $# -ge 2 ] || fail "--port needs a number"; port="$2"; shift 2 ;;
    --port=*) port="${1#*=}"; shift ;;
    --key | --key=* | --api-key | --api-key=* | --apiKey | --apiKey=*)
      fail "the key is not taken from the command line (other users can read it there):" \
        "use --key-file FILE or the environment variable VARNIX_API_KEY" ;;
    --help | -h) sed -n '2,24p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *)
      # varnix's own options; control and approval are followed as varnix reads them.
      case "$1" in
        --enable-control | --enable-control=yes | --enable-control=true) control="on" ;;
        --enable-control=no | --enable-control=false) control="off" ;;
        --human-approval) [ $# -ge 2 ] && approval="$2" ;;
        --human-approval=*) approval="${1#*=}" ;;
      esac
      varnix_args+=("$1")
      if [ "$1" = "--human-approval" ] && [ $# -ge 2 ]; then
        varnix_args+=("$2")
        shift
      fi
      shift ;;
  esac
done

[ -n "$vision_dir" ] || fail "--vision-dir DIR is required: the directory Lumetra runs from"
case "$port" in
  '' | *[!0-9]*) fail "--port must be a number from 1 to 65535" ;;
esac
[ "$port" -ge 1 ] && [ "$port" -le 65535 ] || fail "--port must be a number from 1 to 65535"
if [ "$control" = "on" ] && [ "$approval" != "required" ]; then
  fail "control through the gateway needs --human-approval required: a gateway cannot ask a" \
    "person, so every control call is then refused; leave control off to serve reading only"
fi

if [ -n "$key_file" ]; then
  [ -r "$key_file" ] || fail "cannot read the key file $key_file"
  key="$(head -n 1 "$key_file" | tr -d '\r\n')"
  mode="$(stat -c %a "$key_file" 2>/dev/null || true)"
  case "$mode" in
    *00 | '') ;;
    *) echo "serve-http.sh: warning: the key file $key_file can be read by other users" \
      "(mode $mode); chmod 600 it" >&2 ;;
  esac
else
  key="${VARNIX_API_KEY:-}"
fi
[ -n "$key" ] || fail "no API key: give --key-file FILE or set VARNIX_API_KEY; the gateway" \
  "does not serve without one"
[ "${#key}" -ge 16 ] || fail "the API key is shorter than 16 characters"
case "$key" in
  *[[:space:]]*) fail "the API key holds white space; a Bearer token cannot carry it" ;;
esac

varnix="${VARNIX_BIN:-}"
if [ -z "$varnix" ]; then
  varnix="$root/build/varnix"
  if [ ! -x "$varnix" ]; then
    echo "serve-http.sh: building varnix (scripts/build.sh)" >&2
    "$root/scripts/build.sh" >&2
  fi
fi
[ -x "$varnix" ] || fail "no varnix program at $varnix"
# An older varnix would take --human-approval for an unknown option and act
# without asking anyone.
if [ "$control" = "on" ] && ! "$varnix" --help 2>&1 | grep -q -- '--human-approval'; then
  fail "this varnix ($varnix) does not know --human-approval; control through the gateway" \
    "is refused"
fi
"$root/scripts/e2e-packages.sh" >&2

# mcp-proxy takes any of its options from MCP_PROXY_* variables (a public tunnel
# among them); only what is named here applies.
while IFS='=' read -r name _; do
  case "$name" in MCP_PROXY_*) unset "$name" ;; esac
done < <(env)
unset VARNIX_API_KEY
export VARNIX_GATEWAY_KEY="$key"

echo "serve-http.sh: serving $vision_dir at http://$host:$port/mcp" >&2
exec "$e2e/node_modules/.bin/node" --import "$root/scripts/gateway-auth.mjs" \
  "$e2e/node_modules/mcp-proxy/dist/bin/mcp-proxy.mjs" \
  --host "$host" --port "$port" --server stream --streamEndpoint /mcp \
  -- "$varnix" --vision-dir "$vision_dir" "${varnix_args[@]}"
