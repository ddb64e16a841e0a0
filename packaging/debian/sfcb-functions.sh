# What installing did for sfcb is written down under $state:
#   sfcb-staged  "staging <folder>", then one "mof <name>" or "reg <name>"
#                line per file staged into that folder;
#   sfcb-links   one line per link made to our libraries.
# sfcb's staging tools keep a schema file as <folder>/mofs/<namespace>/<name>
# and a registration as <folder>/regs/<name>, and sfcbunstage takes only
# <name>: it removes relative to those folders and reports no failure, so
# what it leaves is checked here.
namespace=root/cimv2
libraries='libnexa_providers.so libnexa_platform.so'

warn() {
    echo "nexa-cim: $*" >&2
}

recorded_staging() {
    sed -n 's/^staging //p' "$1" | head -n 1
}

# The names of one kind ($2: mof or reg) in the record $1. Only plain file
# names are taken: a path or a pattern could name files outside the staging
# folder.
recorded_names() {
    sed -n "s/^$2 \\([A-Za-z0-9_][A-Za-z0-9_.-]*\\)\$/\\1/p" "$1"
}

# Prints each file of the record $1 that is still staged.
staged_left() {
    left_staging=$(recorded_staging "$1")
    [ -n "$left_staging" ] || return 0
    for left_name in $(recorded_names "$1" mof); do
        [ ! -e "$left_staging/mofs/$namespace/$left_name" ] || echo "$left_staging/mofs/$namespace/$left_name"
    done
    for left_name in $(recorded_names "$1" reg); do
        [ ! -e "$left_staging/regs/$left_name" ] || echo "$left_staging/regs/$left_name"
    done
}

# Unstages what the record $1 names, by the names sfcbunstage takes, and
# says what is still staged and how to remove it. Fails when any is left.
unstage_recorded() {
    unstage_folder=$(recorded_staging "$1")
    [ -n "$unstage_folder" ] || return 0
    unstage_mofs=$(recorded_names "$1" mof)
    sfcbunstage=$(command -v sfcbunstage || true)
    if [ -n "$sfcbunstage" ]; then
        if [ -n "$unstage_mofs" ]; then
            "$sfcbunstage" -s "$unstage_folder" -n "$namespace" $unstage_mofs || true
        fi
        for unstage_name in $(recorded_names "$1" reg); do
            "$sfcbunstage" -s "$unstage_folder" -r "$unstage_name" || true
        done
    fi
    unstage_left=$(staged_left "$1")
    [ -n "$unstage_left" ] || return 0
    [ -n "$sfcbunstage" ] || warn "sfcbunstage is not on PATH"
    warn "still in sfcb's staging area:" $unstage_left
    warn "remove them with: rm -f" $unstage_left
    return 1
}

is_our_link() {
    [ -L "$1" ] && [ "$(readlink "$1")" = "$libdir/$(basename "$1")" ]
}

# Removes the links $state/sfcb-links names that still point at our
# libraries, except those in the folder $1 (none when empty). Fails when
# one could not be removed.
remove_links() {
    [ -f "$state/sfcb-links" ] || return 0
    links_left=
    while IFS= read -r link; do
        [ "$(dirname "$link")" != "$1" ] || continue
        if is_our_link "$link"; then
            rm -f "$link" || true
            ! is_our_link "$link" || links_left="$links_left $link"
        fi
    done < "$state/sfcb-links"
    if [ -n "$links_left" ]; then
        warn "cannot remove the links$links_left; remove them by hand"
        return 1
    fi
    [ -n "$1" ] || rm -f "$state/sfcb-links"
}

# Undoes what installing did for sfcb, and says it is undone only when
# nothing of ours is left; otherwise keeps the records, so that a purge
# tries again.
unregister_from_sfcb() {
    [ -f "$state/sfcb-staged" ] || [ -f "$state/sfcb-links" ] || return 0
    undone=yes
    if [ -f "$state/sfcb-staged" ]; then
        if unstage_recorded "$state/sfcb-staged"; then
            rm -f "$state/sfcb-staged"
        else
            undone=no
        fi
    fi
    remove_links "" || undone=no
    if [ "$undone" = yes ]; then
        echo "nexa-cim: removed from sfcb's staging area and provider folder; run 'sfcbrepos -f' and restart sfcb."
        rmdir "$state" 2>/dev/null || true
        return 0
    fi
    warn "then run 'sfcbrepos -f' and restart sfcb."
    return 1
}
