#!/usr/bin/env bash
# The Debian package with a real sfcb: installs it into a dpkg root of its
# own with that sfcb's tools on PATH, has sfcb serve a class from it,
# installs it again over itself (an upgrade) while sfcb serves, removes and
# purges it, and checks after each step what is staged and linked for sfcb.
# On the way it serves a generated host whose paths take more than sfcb's
# default maxMsgLen in one answer: wbemcli's enumeration fails, a chunked
# one (curl with TE: trailers) and a raised maxMsgLen serve every path.
# It rebuilds that sfcb's repository and starts and stops its sfcbd: give it
# an sfcb of its own, not one that serves anything else.
#
# usage: NEXA_SFCB_PREFIX=<sfcb prefix> bash tests/integration/sfcb-package.sh [PACKAGE.deb]
#   PACKAGE.deb  the package to try; without it, one is built with cpack
#                from build/default (configure and build that first)
#   NEXA_SFCB_URL      where that sfcb answers (http://127.0.0.1:5988)
#   NEXA_SFCB_STAGING  its staging folder (<prefix>/var/lib/sfcb/stage,
#                      /var/lib/sfcb/stage for the prefix /usr)
# Needs dpkg, cpack (without a package) and wbemcli (Debian package
# sblim-wbemcli); curl for the chunked enumeration, which is left out
# without it. Without NEXA_SFCB_PREFIX it skips, with exit status 77.
set -euo pipefail

if [ -z "${NEXA_SFCB_PREFIX:-}" ]; then
    echo "SKIP: NEXA_SFCB_PREFIX does not name a real sfcb's prefix (sbin/sfcbd, bin/sfcbstage); nothing was tried"
    exit 77
fi

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

sfcb=$(cd "$NEXA_SFCB_PREFIX" && pwd)
url=${NEXA_SFCB_URL:-http://127.0.0.1:5988}
if [ "$sfcb" = /usr ]; then
    staging=${NEXA_SFCB_STAGING:-/var/lib/sfcb/stage}
    cfg=/etc/sfcb/sfcb.cfg
else
    staging=${NEXA_SFCB_STAGING:-$sfcb/var/lib/sfcb/stage}
    cfg=$sfcb/etc/sfcb/sfcb.cfg
fi
for tool in sbin/sfcbd bin/sfcbstage bin/sfcbunstage bin/sfcbrepos bin/sfcbmof; do
    [ -x "$sfcb/$tool" ] || fail "$sfcb/$tool is missing"
done
for tool in dpkg dpkg-deb wbemcli; do
    command -v "$tool" >/dev/null || fail "$tool is not on PATH"
done
[ -r "$cfg" ] || fail "cannot read $cfg"
providers=$(sed -n 's/^[[:space:]]*providerDirs[[:space:]]*:[[:space:]]*\([^[:space:]]*\).*/\1/p' "$cfg" | head -n 1)
[ -d "$providers" ] || fail "sfcb's provider folder '$providers' is not a folder"
# sfcbrepos and sfcbstage call sfcb's MOF tools from PATH.
export PATH="$sfcb/bin:$sfcb/sbin:$PATH"
unset NEXA_SIM_HOST

answers() {
    wbemcli ecn "$url/root/interop" >/dev/null 2>&1
}
answers && fail "something answers at $url already; stop it first"

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/nexa-sfcb-package-XXXXXX")
root=$work/root
sfcbd_pid=
installed=no

stop_sfcbd() {
    [ -n "$sfcbd_pid" ] || return 0
    kill -TERM "$sfcbd_pid" 2>/dev/null || true
    wait "$sfcbd_pid" 2>/dev/null || true
    sfcbd_pid=
    for _ in $(seq 20); do answers || return 0; sleep 0.5; done
    fail "sfcbd still answers after it was stopped"
}

# start_sfcbd [CONFIG HOST]: sfcbd with its own sfcb.cfg, or with CONFIG
# and serving the host description HOST.
start_sfcbd() {
    if [ $# -eq 0 ]; then
        "$sfcb/sbin/sfcbd" >>"$work/sfcbd.log" 2>&1 &
    else
        # With argvDebug (true in sfcb's own sfcb.cfg) each provider process
        # writes its name over its first environment entries; env puts the
        # host after all the others, where that does not reach.
        env NEXA_SIM_HOST="$2" "$sfcb/sbin/sfcbd" -c "$1" >>"$work/sfcbd.log" 2>&1 &
    fi
    sfcbd_pid=$!
    for _ in $(seq 60); do
        answers && return 0
        kill -0 "$sfcbd_pid" 2>/dev/null || fail "sfcbd ended at start: $(tail -5 "$work/sfcbd.log")"
        sleep 0.5
    done
    fail "sfcbd does not answer at $url"
}

dpkg_root() {
    dpkg --root="$root" --log="$work/dpkg.log" --force-not-root --force-bad-path --force-script-chrootless \
        --force-depends "$@" >"$work/dpkg-output.log" 2>&1 || fail "dpkg $*: $(cat "$work/dpkg-output.log")"
    cat "$work/dpkg-output.log"
}

cleanup() {
    status=$?
    stop_sfcbd || true
    if [ "$installed" = yes ]; then
        echo "cleaning up: purging the package and rebuilding sfcb's repository"
        dpkg --root="$root" --force-not-root --force-bad-path --force-script-chrootless --purge nexa-cim \
            >/dev/null 2>&1 || true
        sfcbrepos -f >/dev/null 2>&1 || true
    fi
    if [ "$status" -ne 0 ]; then echo "logs kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# Our files in sfcb's staging area and provider folder, one a line.
ours_with_sfcb() {
    find "$staging" \( -name 'NEXA_*.mof' -o -name nexa_providers.reg \) -print 2>/dev/null | sort
    find "$providers" -maxdepth 1 -name 'libnexa_*' -print | sort
}
staging_area() {
    find "$staging" -type f -print 2>/dev/null | sort
}

[ -z "$(ours_with_sfcb)" ] || fail "files of ours are with sfcb already: $(ours_with_sfcb | tr '\n' ' ')"
staging_area >"$work/staged-before"

deb=${1:-}
if [ -z "$deb" ]; then
    build=$here/../../build/default
    [ -f "$build/CPackConfig.cmake" ] || fail "no package given and no build in $build"
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
        fail "cpack: $(tail -5 "$work/cpack.log")"
    deb=$(ls "$work"/out/*.deb)
fi
echo "package: $deb"
echo "sfcb: $sfcb, staging area $staging, provider folder $providers"

mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
mofdir=$root/usr/share/nexa-cim/mof

# Everything installing stages and links is there.
expect_staged_and_linked() {
    for mof in "$mofdir"/*.mof; do
        [ -s "$staging/mofs/root/cimv2/$(basename "$mof")" ] || fail "$(basename "$mof") is not staged"
    done
    [ -s "$staging/regs/nexa_providers.reg" ] || fail "nexa_providers.reg is not staged"
    for library in libnexa_providers.so libnexa_platform.so; do
        [ "$(readlink "$providers/$library")" = "$root/usr/lib/nexa-cim/$library" ] ||
            fail "$providers/$library does not link to the package's library"
    done
}

# sfcb serves the demo host's FC adapters, as the package's own tool lists them.
expect_served() {
    expected=$("$root/usr/bin/nexa-cim" ein NEXA_FCAdapter 2>/dev/null | grep -c 'NEXA_FCAdapter\.' || true)
    [ "$expected" -gt 0 ] || fail "the package's tool lists no FC adapter"
    served=$(wbemcli ein "$url/root/cimv2:NEXA_FCAdapter" 2>&1) || fail "wbemcli ein NEXA_FCAdapter: $served"
    [ "$(printf '%s\n' "$served" | grep -c 'NEXA_FCAdapter\.')" -eq "$expected" ] ||
        fail "sfcb serves other FC adapters than the tool lists: $served"
    echo "$1: sfcb serves $expected instances of NEXA_FCAdapter"
}

echo "== install"
installed=yes
dpkg_root --install "$deb"
expect_staged_and_linked
sfcbrepos -f >"$work/sfcbrepos.log" 2>&1 || fail "sfcbrepos -f: $(tail -5 "$work/sfcbrepos.log")"
start_sfcbd
expect_served "installed"

echo "== upgrade (the package over itself) while sfcb serves"
output=$(dpkg_root --install "$deb")
echo "$output"
case "$output" in *"still in sfcb's staging area"*) fail "the upgrade left files behind" ;; esac
expect_staged_and_linked
expect_served "during the upgrade"
stop_sfcbd
sfcbrepos -f >"$work/sfcbrepos.log" 2>&1 || fail "sfcbrepos -f: $(tail -5 "$work/sfcbrepos.log")"
start_sfcbd
expect_served "upgraded and restarted"
stop_sfcbd

echo "== a host whose paths take more than sfcb's default maxMsgLen"
# A provider process hands sfcb an enumeration's whole answer in one message
# and sfcb refuses a message longer than maxMsgLen, unless the client takes
# chunked answers (TE: trailers), which wbemcli does not.
large=$work/large-host.json
"$root/usr/bin/nexa-gen-host" --size 1000 --output "$large" || fail "nexa-gen-host --size 1000"
large_classes="NEXA_SCSIPath NEXA_SCSIPathStats"
declare -A expected_count
for class in $large_classes; do
    expected_count[$class]=$("$root/usr/bin/nexa-cim" --host "$large" ein "$class" 2>/dev/null | grep -c "$class\." || true)
    [ "${expected_count[$class]}" -gt 0 ] || fail "the package's tool lists no $class of the large host"
done

# sfcb.cfg with maxMsgLen set to $1, written to $2.
config_with_limit() {
    { grep -v '^[[:space:]]*maxMsgLen[[:space:]]*:' "$cfg"; echo "maxMsgLen: $1"; } >"$2"
}

# An enumeration as a client that accepts chunked answers sends it; prints
# the instances received, or fails unless sfcb's trailer says success.
enumerate_chunked() {
    local request="<?xml version=\"1.0\" encoding=\"utf-8\"?><CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE ID=\"1\" PROTOCOLVERSION=\"1.0\"><SIMPLEREQ><IMETHODCALL NAME=\"EnumerateInstances\"><LOCALNAMESPACEPATH><NAMESPACE NAME=\"root\"/><NAMESPACE NAME=\"cimv2\"/></LOCALNAMESPACEPATH><IPARAMVALUE NAME=\"ClassName\"><CLASSNAME NAME=\"$1\"/></IPARAMVALUE></IMETHODCALL></SIMPLEREQ></MESSAGE></CIM>"
    curl -sS --max-time 300 -D "$work/chunked-headers" -o "$work/chunked-answer" \
        -H 'Content-Type: application/xml; charset="utf-8"' -H 'CIMOperation: MethodCall' \
        -H 'CIMMethod: EnumerateInstances' -H 'CIMObject: root%2Fcimv2' -H 'TE: trailers' \
        --data-binary "$request" "$url/cimom" || fail "curl could not enumerate $1"
    grep -qi '^Transfer-encoding: *chunked' "$work/chunked-headers" || fail "sfcb did not answer $1 in chunks"
    grep -qi '^CIMStatusCode: *0' "$work/chunked-headers" ||
        fail "sfcb's chunked answer to $1 is no success: $(tr -d '\r' <"$work/chunked-headers")"
    { grep -o '<VALUE.NAMEDINSTANCE>' "$work/chunked-answer" || true; } | wc -l
}

config_with_limit 10000000 "$work/sfcb-default-limit.cfg"
start_sfcbd "$work/sfcb-default-limit.cfg" "$large"
for class in $large_classes; do
    want=${expected_count[$class]}
    lines_before=$(grep -c 'spRcvMsg max message length exceeded' "$work/sfcbd.log" || true)
    if answer=$(wbemcli ei "$url/root/cimv2:$class" 2>&1); then
        fail "with maxMsgLen 10000000 sfcb answered all $want instances of $class: is the host too small?"
    fi
    case "$answer" in *CIM_ERR_FAILED*) ;; *) fail "wbemcli ei $class did not fail with CIM_ERR_FAILED: $answer" ;; esac
    logged=$(grep 'spRcvMsg max message length exceeded' "$work/sfcbd.log" | tail -n +$((lines_before + 1)) | head -n 1 || true)
    [ -n "$logged" ] || fail "sfcb logged no message length exceeded for $class"
    echo "maxMsgLen 10000000: wbemcli ei $class ($want instances) fails with CIM_ERR_FAILED; sfcb: ${logged#--- }"
    names=$(wbemcli ein "$url/root/cimv2:$class" 2>&1) || fail "wbemcli ein $class: $names"
    [ "$(printf '%s\n' "$names" | grep -c "$class\.")" -eq "$want" ] || fail "wbemcli ein $class does not list $want names"
    echo "maxMsgLen 10000000: wbemcli ein $class lists all $want names"
    if command -v curl >/dev/null; then
        got=$(enumerate_chunked "$class")
        [ "$got" -eq "$want" ] || fail "a chunked enumeration of $class received $got instances, not $want"
        echo "maxMsgLen 10000000: a client sending 'TE: trailers' receives all $want instances of $class in chunks"
    else
        echo "no curl: the chunked enumeration is not tried"
    fi
done
stop_sfcbd

config_with_limit 100000000 "$work/sfcb-raised-limit.cfg"
start_sfcbd "$work/sfcb-raised-limit.cfg" "$large"
for class in $large_classes; do
    want=${expected_count[$class]}
    answer=$(wbemcli ei "$url/root/cimv2:$class" 2>&1) || fail "with maxMsgLen 100000000, wbemcli ei $class: $answer"
    [ "$(printf '%s\n' "$answer" | grep -c "^[^ ]*$class\.")" -eq "$want" ] ||
        fail "with maxMsgLen 100000000, wbemcli ei $class does not return $want instances"
    echo "maxMsgLen 100000000: wbemcli ei $class returns all $want instances"
done
stop_sfcbd

echo "== remove"
output=$(dpkg_root --remove nexa-cim)
echo "$output"
case "$output" in *"removed from sfcb's staging area"*) ;; *) fail "removal does not say it unstaged" ;; esac
[ -z "$(ours_with_sfcb)" ] || fail "left with sfcb after removal: $(ours_with_sfcb | tr '\n' ' ')"

echo "== purge"
dpkg_root --purge nexa-cim
installed=no
[ -z "$(ours_with_sfcb)" ] || fail "left with sfcb after purge: $(ours_with_sfcb | tr '\n' ' ')"
[ ! -e "$root/var/lib/nexa-cim" ] || fail "the package's state is left after purge"
left=$(cd "$root" && find . \( -path ./var/lib/dpkg -prune \) -o \( -type f -o -type l \) -print)
[ -z "$left" ] || fail "files left in the root: $left"
staging_area | cmp -s - "$work/staged-before" || fail "sfcb's staging area differs from before the install"

echo "== sfcb after removal"
sfcbrepos -f >"$work/sfcbrepos.log" 2>&1 || fail "sfcbrepos -f: $(tail -5 "$work/sfcbrepos.log")"
start_sfcbd
if wbemcli gc "$url/root/cimv2:NEXA_FCAdapter" >/dev/null 2>&1; then fail "sfcb still knows NEXA_FCAdapter"; fi
echo "removed: sfcb answers and knows no NEXA_FCAdapter"
stop_sfcbd
echo "PASS"
