#!/usr/bin/env bash
# Every class through a real broker: installs the library built in
# build/default into the broker, then asks the broker with a WBEM client
# (wbemcli) for every instance class of the factory table (names and
# instances), for the associators and references of one instance of each end
# of every association, calls both methods of NEXA_Service (with the access
# value and with a wrong one), and walks an adapter event from a raised FIFO
# line to an indication at a listener. Each answer is compared with what
# nexa-cim answers on the same (demo) host. One line per check, then
# "N passed, N failed"; the exit status is 1 when any check failed.
#
# usage: NEXA_SFCB_PREFIX=<sfcb prefix> bash tests/integration/every-class.sh
#        NEXA_PEGASUS_HOME=<OpenPegasus PEGASUS_HOME> bash tests/integration/every-class.sh
#   NEXA_SFCB_PORT       the HTTP port sfcb is started on (5988); the test runs
#                        sfcbd with a copy of its sfcb.cfg, so another sfcb
#                        of the same prefix may use 5988 meanwhile
#   NEXA_PEGASUS_PORT    the HTTP port OpenPegasus answers on (httpPort of its
#                        cimserver_planned.conf, else 5988)
#   NEXA_CIMXML_TOOLS    a folder with cimxml-listener.py and cimxml-subscribe.py
#                        (a CIM-XML indication listener and a subscriber);
#                        without it the indication walk is not tried (one SKIP line)
#   NEXA_LISTENER_PORT   the listener's port (5999)
#   NEXA_KEEP=1          keep the work folder (answers, diffs, broker logs)
#   NEXA_EVERY_CLASS_TREE  a system tree manifest (tests/linux/roots/*.tree):
#                        broker and nexa-cim then serve it as a Linux host,
#                        chosen by the host setting file in the private /etc
#                        (nexa-cim by --host),
#                        with the stand-in smartctl of tests/linux/standin
#
# The broker is started and stopped by the test and must serve nothing else.
# It runs as root in a mount namespace of its own whose /etc is a copy of the
# machine's with our access value file in it, so the machine's /etc is never
# changed; the test needs root and unshare (util-linux). Afterwards nothing
# of ours is left with the broker: sfcb's staged files and links are removed
# and its repository rebuilt; OpenPegasus's registration and our classes are
# deleted and its configuration file restored as it was.
# Without NEXA_SFCB_PREFIX or NEXA_PEGASUS_HOME it skips, with exit status 77.
# shellcheck disable=SC2016 # the single-quoted scripts expand in the shell they start
set -uo pipefail

if [ -z "${NEXA_SFCB_PREFIX:-}" ] && [ -z "${NEXA_PEGASUS_HOME:-}" ]; then
    echo "SKIP: no broker given: set NEXA_SFCB_PREFIX to a real sfcb's prefix or NEXA_PEGASUS_HOME to an OpenPegasus PEGASUS_HOME; nothing was tried"
    exit 77
fi
if [ -n "${NEXA_SFCB_PREFIX:-}" ] && [ -n "${NEXA_PEGASUS_HOME:-}" ]; then
    echo "ERROR: give one broker at a time (NEXA_SFCB_PREFIX or NEXA_PEGASUS_HOME)"
    exit 2
fi

die() {
    echo "ERROR: $*" >&2
    exit 2
}

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$source_dir/build/default
canon="python3 $here/cim-canon.py"
tool=$build/bin/nexa-cim
[ -x "$tool" ] || die "no $tool: configure and build the default preset first"
[ "$(id -u)" -eq 0 ] || die "the broker is run in a mount namespace with a private /etc: run as root"
for needed in wbemcli unshare python3 cmake; do
    command -v "$needed" >/dev/null || die "$needed is not on PATH (wbemcli: Debian package sblim-wbemcli)"
done
access_file=$(sed -n 's/^NEXA_ACCESS_VALUE_FILE:[A-Z]*=//p' "$build/CMakeCache.txt")
case "$access_file" in
/etc/?*) ;;
*) die "the library reads its access value from '$access_file'; this test places it only under /etc" ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/nexa-every-class-XXXXXX")
passed=0
failed=0
pass() {
    passed=$((passed + 1))
    echo "PASS $*"
}
failure() {
    failed=$((failed + 1))
    echo "FAIL $*"
}

# The library as the install sections describe, into a prefix of our own.
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || die "cmake --install: $(tail -3 "$work/install.log")"
mofdir=$prefix/share/nexa-cim/mof
mofs=(NEXA_Core.mof NEXA_Adapters.mof NEXA_Devices.mof NEXA_Paths.mof NEXA_Cask.mof NEXA_Service.mof NEXA_Indication.mof)

# A private /etc with a fresh access value and no host setting (the demo host).
etc=$work/etc
cp -a /etc "$etc" 2>/dev/null
rm -rf "$etc/nexa-cim"
private_access=$etc/${access_file#/etc/}
install -d -m 0700 "$(dirname "$private_access")"
(umask 077 && od -An -N8 -tu8 /dev/urandom | tr -d ' \n' >"$private_access")
access_value=$(cat "$private_access")
# The broker's providers read adapter events from this FIFO.
install -d -m 0700 "$work/events"
fifo=$work/events/adapter-events
unset NEXA_HOST NEXA_SIM_HOST
host_name="the demo host"
if [ -n "${NEXA_EVERY_CLASS_TREE:-}" ]; then
    lay_out=$build/bin/nexa_lay_out_tree
    [ -x "$lay_out" ] || die "no $lay_out: build the default preset's tests first"
    "$lay_out" "$NEXA_EVERY_CLASS_TREE" "$work/root" || die "cannot lay out $NEXA_EVERY_CLASS_TREE"
    install -d "$etc/nexa-cim"
    echo "linux:$work/root" >"$etc/nexa-cim/host"
    # nexa-cim runs outside the private /etc: the same host by its option.
    printf '#!/bin/sh\nexec "%s" --host "linux:%s" "$@"\n' "$tool" "$work/root" >"$work/nexa-cim"
    chmod +x "$work/nexa-cim"
    tool=$work/nexa-cim
    export NEXA_SMARTCTL=$source_dir/tests/linux/standin/smartctl
    host_name="the Linux host of $(basename "$NEXA_EVERY_CLASS_TREE")"
fi

in_private_etc() {
    unshare --mount --propagation private sh -c 'mount --bind "$0" /etc && exec "$@"' "$etc" "$@"
}

broker_pid=
listener_pid=
cleanup_broker=:
cleanup() {
    status=$?
    [ -n "${listener_pid:-}" ] && kill "$listener_pid" 2>/dev/null
    $cleanup_broker
    if [ "${NEXA_KEEP:-0}" = 1 ] || [ "$failed" -gt 0 ]; then
        echo "work folder kept: $work"
    else
        rm -rf "$work"
    fi
    exit "$status"
}
trap cleanup EXIT

# ---- sfcb ----
if [ -n "${NEXA_SFCB_PREFIX:-}" ]; then
    broker=sfcb
    sfcb=$(cd "$NEXA_SFCB_PREFIX" && pwd)
    port=${NEXA_SFCB_PORT:-5988}
    if [ "$sfcb" = /usr ]; then cfg=/etc/sfcb/sfcb.cfg; else cfg=$sfcb/etc/sfcb/sfcb.cfg; fi
    for t in sbin/sfcbd bin/sfcbstage bin/sfcbunstage bin/sfcbrepos bin/sfcbmof; do
        [ -x "$sfcb/$t" ] || die "$sfcb/$t is missing"
    done
    providers=$(sed -n 's/^[[:space:]]*providerDirs[[:space:]]*:[[:space:]]*\([^[:space:]]*\).*/\1/p' "$cfg" | head -n 1)
    [ -d "$providers" ] || die "sfcb's provider folder '$providers' is not a folder"
    export PATH="$sfcb/bin:$sfcb/sbin:$PATH"
    url=http://127.0.0.1:$port
    interop=root/interop
    wbemcli ecn "$url/root/interop" >/dev/null 2>&1 && die "something answers at $url already; stop it or set NEXA_SFCB_PORT"

    # sfcbd with a copy of its configuration: our port, sockets in the work folder.
    sed -e "s|^httpPort:.*|httpPort: $port|" -e "s|^localSocketPath:.*|localSocketPath: $work/sfcbLocalSocket|" \
        -e "s|^httpSocketPath:.*|httpSocketPath: $work/sfcbHttpSocket|" "$cfg" >"$work/sfcb.cfg"
    grep -q "^httpPort: $port" "$work/sfcb.cfg" || echo "httpPort: $port" >>"$work/sfcb.cfg"
    grep -q "^localSocketPath:" "$work/sfcb.cfg" || echo "localSocketPath: $work/sfcbLocalSocket" >>"$work/sfcb.cfg"
    grep -q "^httpSocketPath:" "$work/sfcb.cfg" || echo "httpSocketPath: $work/sfcbHttpSocket" >>"$work/sfcb.cfg"

    unstage_sfcb() {
        (cd "$mofdir" && sfcbunstage -n root/cimv2 "${mofs[@]}" && sfcbunstage -r nexa_providers.reg) >>"$work/stage.log" 2>&1
        rm -f "$providers/libnexa_providers.so" "$providers/libnexa_platform.so"
        sfcbrepos -f >>"$work/stage.log" 2>&1
    }
    stop_broker() {
        [ -n "$broker_pid" ] || return 0
        kill -TERM "$broker_pid" 2>/dev/null
        for _ in $(seq 40); do kill -0 "$broker_pid" 2>/dev/null || break; sleep 0.25; done
        kill -KILL "$broker_pid" 2>/dev/null
        # its provider and HTTP processes, by session
        left=$(ps -e -o pid=,sid= | awk -v s="$broker_pid" '$2==s && $1!=s {print $1}')
        # shellcheck disable=SC2086 # one PID a word
        [ -n "$left" ] && kill -KILL $left 2>/dev/null
        broker_pid=
    }
    cleanup_sfcb() {
        stop_broker
        unstage_sfcb
    }
    cleanup_broker=cleanup_sfcb

    # Install as the README's sfcb section says.
    ln -sfn "$prefix/lib/nexa-cim/libnexa_providers.so" "$prefix/lib/nexa-cim/libnexa_platform.so" "$providers/"
    (cd "$mofdir" && sfcbstage -n root/cimv2 "${mofs[@]}" && sfcbstage -r nexa_providers.reg) >"$work/stage.log" 2>&1 ||
        die "sfcbstage: $(tail -3 "$work/stage.log")"
    sfcbrepos -f >>"$work/stage.log" 2>&1 || die "sfcbrepos -f: $(tail -3 "$work/stage.log")"
    NEXA_SIM_EVENTS=$fifo setsid bash -c 'echo $$ >"$1"; shift; exec "$@"' pid "$work/broker.pid" \
        unshare --mount --propagation private sh -c 'mount --bind "$0" /etc && exec "$@"' "$etc" \
        "$sfcb/sbin/sfcbd" -c "$work/sfcb.cfg" </dev/null >"$work/broker.log" 2>&1 &
    for _ in $(seq 60); do
        sleep 0.5
        broker_pid=$(cat "$work/broker.pid" 2>/dev/null)
        wbemcli ecn "$url/root/interop" >/dev/null 2>&1 && break
        [ -n "$broker_pid" ] && ! kill -0 "$broker_pid" 2>/dev/null && die "sfcbd ended at start: $(tail -3 "$work/broker.log")"
    done
    wbemcli ecn "$url/root/interop" >/dev/null 2>&1 || die "sfcbd does not answer at $url"
    echo "sfcb: $sfcb at $url, provider folder $providers"
fi

# ---- OpenPegasus ----
if [ -n "${NEXA_PEGASUS_HOME:-}" ]; then
    broker=openpegasus
    PEGASUS_HOME=$(cd "$NEXA_PEGASUS_HOME" && pwd)
    export PEGASUS_HOME PATH="$PEGASUS_HOME/bin:$PATH" LD_LIBRARY_PATH="$PEGASUS_HOME/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
    for t in cimserver cimmof cimprovider cimconfig cimcli; do
        [ -x "$PEGASUS_HOME/bin/$t" ] || die "$PEGASUS_HOME/bin/$t is missing"
    done
    planned=$PEGASUS_HOME/cimserver_planned.conf
    port=${NEXA_PEGASUS_PORT:-$(sed -n 's/^httpPort=//p' "$planned" 2>/dev/null)}
    port=${port:-5988}
    url=http://127.0.0.1:$port
    interop=root/PG_InterOp
    wbemcli ecn "$url/$interop" >/dev/null 2>&1 && die "something answers at $url already; stop it first"
    # Its configuration is restored afterwards as it was.
    [ -f "$planned" ] && cp -p "$planned" "$work/cimserver_planned.conf"
    # Our classes, subclasses before their bases.
    our_classes=$(cd "$mofdir" && cat "${mofs[@]}" | sed -n 's/^class \(NEXA_[A-Za-z0-9_]*\).*/\1/p' | tac)

    pegasus_processes() {
        for p in /proc/[0-9]*; do
            exe=$(readlink "$p/exe" 2>/dev/null) || continue
            case "$exe" in "$PEGASUS_HOME/bin/cimserver" | "$PEGASUS_HOME/bin/cimprovagt") echo "${p#/proc/}" ;; esac
        done
    }
    start_broker() {
        # cimserver makes itself a daemon; the parent returns once it serves.
        NEXA_SIM_EVENTS=$fifo in_private_etc cimserver >>"$work/broker.log" 2>&1 || die "cimserver: $(tail -3 "$work/broker.log")"
        for _ in $(seq 120); do
            wbemcli ecn "$url/$interop" >/dev/null 2>&1 && return 0
            sleep 0.5
        done
        die "cimserver does not answer at $url"
    }
    stop_broker() {
        [ -n "$(pegasus_processes)" ] || return 0
        timeout 60 cimserver -s >>"$work/broker.log" 2>&1
        for _ in $(seq 40); do [ -z "$(pegasus_processes)" ] && break; sleep 0.25; done
        left=$(pegasus_processes)
        # shellcheck disable=SC2086 # one PID a word
        [ -n "$left" ] && kill -KILL $left 2>/dev/null
        return 0
    }
    unregister() {
        cimprovider -r -m nexa_providers >>"$work/register.log" 2>&1
        for class in $our_classes; do cimcli dc -n root/cimv2 "$class" >>"$work/register.log" 2>&1; done
        return 0
    }
    restore_pegasus() {
        [ -n "$(pegasus_processes)" ] && unregister
        stop_broker
        [ -f "$work/cimserver_planned.conf" ] && cp -p "$work/cimserver_planned.conf" "$planned"
    }
    cleanup_broker=restore_pegasus

    # Our library folder in providerDir, without folders that are gone (the
    # server refuses them) or hold another copy of our library (searched first).
    dirs=$(sed -n 's/^providerDir=//p' "$planned" 2>/dev/null)
    kept=
    IFS=: read -r -a dir_list <<<"${dirs:-lib}"
    for d in "${dir_list[@]}"; do
        case "$d" in /*) full=$d ;; *) full=$PEGASUS_HOME/$d ;; esac
        # absolute: cimconfig -p resolves no relative folder while the server is down
        [ -d "$full" ] && [ ! -e "$full/libnexa_providers.so" ] && kept=${kept:+$kept:}$full
    done
    provider_dir=${kept:+$kept:}$prefix/lib/nexa-cim
    cimconfig -s "providerDir=$provider_dir" -p >>"$work/register.log" 2>&1 ||
        die "cimconfig: $(tail -3 "$work/register.log")"
    # Install as the README's OpenPegasus section says, after removing what an
    # earlier install left (cimmof keeps existing classes and registrations).
    start_broker
    unregister
    (cd "$mofdir" && cimmof -n root/cimv2 "${mofs[@]}" && cimmof -n "$interop" registration/NEXA_Registration.mof) \
        >>"$work/register.log" 2>&1 || die "cimmof: $(tail -3 "$work/register.log")"
    stop_broker
    start_broker
    echo "OpenPegasus: $PEGASUS_HOME at $url, providerDir $provider_dir"
fi

# ---- the checks ----
classes() {
    sed -n "s/^NEXA_FACTORY(\([A-Za-z0-9_]*\), $1)$/\1/p" "$source_dir/src/FactoryTable.inc"
}
# Each dynamic value masked: the time a statistic is taken is the time of the request.
mask=StatisticTime
# OpenPegasus drops the SMART readings, whose names no MOF can declare.
shape=
[ "$broker" = openpegasus ] && shape=--drop-dotted

# compare NAME BROKER-OUTPUT TOOL-JSON [TOOL-STDERR]: the canonical lines of
# both, equal; a failed request is its status code on both sides
compare() {
    local name=$1 from_broker=$2 from_tool=$3 tool_errors=${4:-/dev/null}
    local slug=${name//[^A-Za-z0-9_.-]/_}
    if ! $canon xml "$from_broker" --mask "$mask" $shape >"$work/$slug.broker" 2>"$work/$slug.err"; then
        failure "$name: the broker's answer: $(tail -1 "$work/$slug.err") $(grep -m1 'wbemcli:' "$from_broker")"
        return
    fi
    if ! $canon json "$from_tool" --mask "$mask" $shape --stderr "$tool_errors" >"$work/$slug.tool" 2>"$work/$slug.err"; then
        failure "$name: the tool's answer: $(tail -1 "$work/$slug.err")"
        return
    fi
    if diff "$work/$slug.broker" "$work/$slug.tool" >"$work/$slug.diff"; then
        pass "$name ($(wc -l <"$work/$slug.tool") lines equal)"
    else
        failure "$name: broker (<) and nexa-cim (>) differ: $(grep -c '^[<>]' "$work/$slug.diff") lines, first: $(grep -m1 '^[<>]' "$work/$slug.diff")"
    fi
}

# Every instance class, names and instances.
for class in $(classes Instance); do
    wbemcli -dx ein "$url/root/cimv2:$class" >"$work/$class.ein.x" 2>&1
    "$tool" --json ein "$class" >"$work/$class.ein.j" 2>"$work/$class.ein.e"
    compare "ein $class" "$work/$class.ein.x" "$work/$class.ein.j"
    wbemcli -dx ei "$url/root/cimv2:$class" >"$work/$class.ei.x" 2>&1
    "$tool" --json ei "$class" >"$work/$class.ei.j" 2>"$work/$class.ei.e"
    compare "ei $class" "$work/$class.ei.x" "$work/$class.ei.j"
done

# Every association, from one instance of each end.
for assoc in $(classes Association); do
    "$tool" --json ei "$assoc" >"$work/$assoc.ends.j" 2>/dev/null
    ends=$(python3 -c '
import json, sys
items = json.load(open(sys.argv[1]))
if items:
    for value in items[0]["properties"].values():
        if isinstance(value, str) and ":" in value.split(".", 1)[0] and "=" in value:
            print(value)' "$work/$assoc.ends.j")
    if [ "$(printf '%s\n' "$ends" | grep -c .)" -ne 2 ]; then
        if [ -n "${NEXA_EVERY_CLASS_TREE:-}" ]; then
            # A Linux host may have none (no virtual volumes): both say so alike.
            wbemcli -dx ei "$url/root/cimv2:$assoc" >"$work/$assoc.ei.x" 2>&1
            compare "ei $assoc, none on $host_name" "$work/$assoc.ei.x" "$work/$assoc.ends.j"
        else
            failure "$assoc: no instance with two ends to start from on $host_name"
        fi
        continue
    fi
    while IFS= read -r end; do
        end_class=${end#*:}
        end_class=${end_class%%.*}
        wbemcli -dx ain -ac "$assoc" "$url/$end" >"$work/$assoc.$end_class.ain.x" 2>&1
        "$tool" --json ain --assoc-class "$assoc" "$end" >"$work/$assoc.$end_class.ain.j" 2>/dev/null
        compare "ain $assoc from $end_class" "$work/$assoc.$end_class.ain.x" "$work/$assoc.$end_class.ain.j"
        wbemcli -dx rin -arc "$assoc" "$url/$end" >"$work/$assoc.$end_class.rin.x" 2>&1
        "$tool" --json rin --result-class "$assoc" "$end" >"$work/$assoc.$end_class.rin.j" 2>/dev/null
        compare "rin $assoc from $end_class" "$work/$assoc.$end_class.rin.x" "$work/$assoc.$end_class.rin.j"
    done <<<"$ends"
done

# Both methods of the service, with the access value and with a wrong one.
service=$("$tool" ein NEXA_Service 2>/dev/null | head -n 1)
if [ "$access_value" = 1 ]; then wrong=2; else wrong=1; fi
# method | its arguments for wbemcli | the same for nexa-cim, separated by ';'
#        | the argument nexa-cim names as missing, refusing before it calls
while IFS='|' read -r method wbem_args tool_args missing; do
    IFS=';' read -r -a tool_argv <<<"$tool_args"
    for signature in "$access_value" "$wrong"; do
        call="$method.${wbem_args:+$wbem_args,}Signature=$signature"
        case $signature in "$access_value") kind=cm ;; *) kind=wrong ;; esac
        slug=$method.$(printf '%s' "$tool_args" | tr -c 'A-Za-z0-9' _).$kind
        wbemcli -dx cm "$url/$service" "$call" >"$work/$slug.x" 2>&1
        if [ -n "$missing" ]; then
            # The library refuses the call; the tool refuses to make it.
            "$tool" cm "$service" "$method" "${tool_argv[@]}" "Signature=$signature" >"$work/$slug.j" 2>&1
            tool_status=$?
            broker_answer=$($canon xml "$work/$slug.x" 2>&1)
            if [ "$broker_answer" = "ERROR 4" ] && [ "$tool_status" -eq 2 ] &&
                grep -q "needs the argument $missing" "$work/$slug.j"; then
                pass "cm $method ${tool_args//;/ } ($kind): the broker answers CIM_ERR_INVALID_PARAMETER, nexa-cim names $missing"
            else
                failure "cm $method ${tool_args//;/ } ($kind): broker '$broker_answer', nexa-cim (status $tool_status) '$(head -c 200 "$work/$slug.j")'"
            fi
            continue
        fi
        if [ "$kind" = cm ]; then
            "$tool" --json cm "$service" "$method" "${tool_argv[@]}" --access-file "$private_access" \
                >"$work/$slug.j" 2>"$work/$slug.e"
            compare "cm $method${tool_args:+ ${tool_args//;/ }}" "$work/$slug.x" "$work/$slug.j" "$work/$slug.e"
            continue
        fi
        "$tool" cm "$service" "$method" "${tool_argv[@]}" "Signature=$signature" >"$work/$slug.j" 2>&1
        tool_status=$?
        broker_answer=$($canon xml "$work/$slug.x" 2>&1)
        if [ "$broker_answer" = "ERROR 4" ] && [ "$tool_status" -ne 0 ] && grep -q 'INVALID_PARAMETER' "$work/$slug.j" &&
            grep -q 'Invalid signature\.' "$work/$slug.x" && grep -q 'Invalid signature\.' "$work/$slug.j"; then
            pass "cm $method${tool_args:+ ${tool_args//;/ }} with a wrong access value: both refuse, CIM_ERR_INVALID_PARAMETER \"Invalid signature.\""
        else
            failure "cm $method${tool_args:+ ${tool_args//;/ }} with a wrong access value: broker '$broker_answer', nexa-cim (status $tool_status) '$(head -c 200 "$work/$slug.j")'"
        fi
    done
done <<'EOF'
GetVMToDeviceMapping||
GetAdapterEvents|AdapterName="hyhba1",StartTime=""|AdapterName=hyhba1;StartTime=
GetAdapterEvents|AdapterName="hyhba1",StartTime="2024-06-03 08:00:00"|AdapterName=hyhba1;StartTime=2024-06-03 08:00:00
GetAdapterEvents|AdapterName="hyhba1"|AdapterName=hyhba1|StartTime
GetAdapterEvents|AdapterName="nosuchadapter",StartTime=""|AdapterName=nosuchadapter;StartTime=
EOF

# The indication walk: a subscription, an event line into the FIFO, the indication at a listener.
event=hyhba1,1700000000,7
if [ -z "${NEXA_CIMXML_TOOLS:-}" ]; then
    echo "SKIP indication walk: NEXA_CIMXML_TOOLS names no folder with cimxml-listener.py and cimxml-subscribe.py"
else
    lport=${NEXA_LISTENER_PORT:-5999}
    python3 "$NEXA_CIMXML_TOOLS/cimxml-listener.py" "$lport" "$work/indications.log" >"$work/listener.out" 2>&1 &
    listener_pid=$!
    sleep 1
    subscribe() {
        python3 "$NEXA_CIMXML_TOOLS/cimxml-subscribe.py" --url "$url" --ns "$interop" --state "$work" "$@" >>"$work/subscribe.log" 2>&1
    }
    if ! subscribe create nexa-every-class "http://127.0.0.1:$lport"; then
        failure "indication walk: subscribing failed: $(tail -1 "$work/subscribe.log")"
    else
        for _ in $(seq 40); do [ -p "$fifo" ] && break; sleep 0.5; done
        if [ ! -p "$fifo" ]; then
            failure "indication walk: the subscription loaded no provider that made $fifo"
        elif ! "$tool" raise "$event" --events "$fifo" >"$work/raise.out" 2>&1; then
            failure "indication walk: nexa-cim raise: $(cat "$work/raise.out")"
        else
            for _ in $(seq 60); do grep -q NEXA_AdapterIndication "$work/indications.log" 2>/dev/null && break; sleep 0.5; done
            timeout 30 "$tool" --json watch --event "$event" >"$work/watch.j" 2>"$work/watch.e"
            # the broker names the filter that matched; the provider has no part in it
            $canon indication "$work/indications.log" --mask IndicationFilterName >"$work/indication.broker" 2>&1
            $canon indication "$work/watch.j" >"$work/indication.tool" 2>&1
            if [ ! -s "$work/indication.broker" ]; then
                failure "indication walk: no indication reached the listener"
            elif [ ! -s "$work/indication.tool" ]; then
                failure "indication walk: nexa-cim watch gave no indication: $(tail -1 "$work/watch.e")"
            elif diff "$work/indication.broker" "$work/indication.tool" >"$work/indication.diff"; then
                pass "indication walk: $event raised through the FIFO reached the listener as nexa-cim watch prints it ($(wc -l <"$work/indication.tool") values)"
            else
                failure "indication walk: listener (<) and nexa-cim watch (>) differ: $(grep '^[<>]' "$work/indication.diff" | head -4 | tr '\n' ' ')"
            fi
        fi
        subscribe delete nexa-every-class || failure "indication walk: deleting the subscription: $(tail -1 "$work/subscribe.log")"
    fi
fi

echo "$passed passed, $failed failed ($broker)"
[ "$failed" -eq 0 ]
