#!/usr/bin/env bash
# Installs a build tree into a scratch DESTDIR and checks the tree as the
# desktop and a user meet it:
#   check-install.sh BUILD_DIR PREFIX APP_ID BINDIR DATADIR DOCDIR manual|no-manual LOCALEDIR "LANG;..."
# - exactly the files of the desktop install, nothing more;
# - the installed kilnenc and kvcinfo encode and read a short movie, and
#   kiln-encoder finds every library it needs;
# - each language's catalogue is the build's, and the installed kilnenc
#   finds it: it speaks German under a German locale;
# - the manual is the PDF of the build, where the program looks for it;
# - the menu entry is valid, starts the installed program with the files
#   it is given, is the desktop's default program for batch lists, and its
#   StartupWMClass is the class of the installed program's window;
# - the MIME types are well-formed XML that the shared MIME database accepts:
#   *.kbl files are batch lists, and batch lists are JSON; a file that starts
#   as a Kiln movie does is a Kiln movie, whatever its name;
# - the AppStream metainfo is valid and names the entry and the batch lists;
# - the icon is there in every size, at that size, and drawn for any size;
# - the manual pages the build made (help2man) are installed, each the
#   program's own --help.
set -euo pipefail

build=$1 prefix=$2 id=$3 bindir=$4 datadir=$5 docdir=$6 manual=$7 localedir=$8
IFS=';' read -r -a languages <<< "${9:-}"

fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || fail "$1 is missing (Debian package $2, see deps/debian-packages.txt)"; }
need desktop-file-validate desktop-file-utils
need xmllint libxml2-utils
need update-mime-database shared-mime-info
need update-desktop-database desktop-file-utils
need ffmpeg ffmpeg
need gio libglib2.0-bin
need xprop x11-utils
need xwininfo x11-utils
need xdpyinfo x11-utils
need xvfb-run xvfb
need appstreamcli appstream

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dest=$scratch/dest
DESTDIR=$dest cmake --install "$build" > "$scratch/install.log" || { cat "$scratch/install.log"; fail "cmake --install failed"; }
root=$dest$prefix
[ -d "$root" ] || fail "nothing was installed under $prefix"

# --- the tree ---------------------------------------------------------------
expected=(
    "$bindir/kiln-encoder"
    "$bindir/kilnenc"
    "$bindir/kvcinfo"
    "$datadir/applications/$id.desktop"
    "$datadir/mime/packages/$id.xml"
    "$datadir/metainfo/$id.metainfo.xml"
    "$datadir/icons/hicolor/scalable/apps/$id.svg"
)
icon_sizes=(16 32 48 64 128 256)
for size in "${icon_sizes[@]}"; do
    expected+=("$datadir/icons/hicolor/${size}x${size}/apps/$id.png")
done
[ "$manual" = manual ] && expected+=("$docdir/KilnEncoderManual.pdf")
# The manual pages, where the build made them (with help2man).
man_pages=()
for program in kiln-encoder kilnenc kvcinfo; do
    if [ -f "$build/man/man1/$program.1" ]; then man_pages+=("$datadir/man/man1/$program.1"); fi
done
expected+=("${man_pages[@]}")
for lang in "${languages[@]}"; do
    expected+=("$localedir/$lang/LC_MESSAGES/kiln-encoder.mo")
done
# Everything lands under the prefix.
outside=$(cd "$dest" && find . -type f | grep -v "^\.$prefix/" || true)
[ -z "$outside" ] || fail "installed outside $prefix: $outside"
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$root" && find . -type f | sed 's|^\./||' | sort) \
    || fail "the installed files differ from the desktop install (< expected, > installed)"

# Each page is the program's own --help: its synopsis, its --version option.
for page in "${man_pages[@]}"; do
    program=$(basename "$page" .1)
    grep -q "^\.B $program\$" "$root/$page" || fail "$page has no synopsis of $program"
    grep -q -- '-\\-version' "$root/$page" || fail "$page does not list --version"
done

# --- the programs -------------------------------------------------------------
for program in kiln-encoder kilnenc kvcinfo; do
    [ -x "$root/$bindir/$program" ] || fail "$program is not executable"
done
missing=$(ldd "$root/$bindir/kiln-encoder" | grep 'not found' || true)
[ -z "$missing" ] || fail "kiln-encoder lacks libraries: $missing"
# A short movie through the installed encoder and reader, away from the
# build tree.
movie=$scratch/movie
mkdir "$movie"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=s=160x120:r=10:d=0.5 \
    -f lavfi -i sine=frequency=440:d=0.5 -c:v mpeg4 -c:a pcm_s16le "$movie/clip.avi"
(cd "$scratch" && "$root/$bindir/kilnenc" "$movie/clip.avi" > "$scratch/kilnenc.log" 2>&1) \
    || { cat "$scratch/kilnenc.log"; fail "the installed kilnenc failed"; }
(cd "$scratch" && "$root/$bindir/kvcinfo" --extract "$movie/out" "$movie/clip.kvc" > "$scratch/kvcinfo.log" 2>&1) \
    || { cat "$scratch/kvcinfo.log"; fail "the installed kvcinfo finds clip.kvc invalid"; }
[ -s "$movie/out/clip.ivf" ] && [ -s "$movie/out/clip.ogg" ] || fail "kvcinfo extracted no .ivf and .ogg"

# --- the translations -----------------------------------------------------------
for lang in "${languages[@]}"; do
    cmp -s "$build/share/locale/$lang/LC_MESSAGES/kiln-encoder.mo" "$root/$localedir/$lang/LC_MESSAGES/kiln-encoder.mo" \
        || fail "the installed $lang catalogue is not the build's"
done
# The installed kilnenc under a German locale finds its catalogue beside it
# (../share/locale), away from the build tree and the configured prefix.
if [[ " ${languages[*]} " == *" de "* ]]; then
    rm -f "$movie/clip.kvc"
    (cd "$scratch" && env -u LC_ALL -u LANGUAGE -u LC_MESSAGES LANG=de_DE.UTF-8 \
        "$root/$bindir/kilnenc" "$movie/clip.avi" > "$scratch/kilnenc-de.log" 2>&1) \
        || { cat "$scratch/kilnenc-de.log"; fail "the installed kilnenc failed in German"; }
    grep -q "Kodiersitzung abgeschlossen. 1 Film erfolgreich kodiert." "$scratch/kilnenc-de.log" \
        || { cat "$scratch/kilnenc-de.log"; fail "the installed kilnenc does not speak German under LANG=de_DE.UTF-8"; }
fi

# --- the manual ---------------------------------------------------------------
if [ "$manual" = manual ]; then
    cmp -s "$build/bin/KilnEncoderManual.pdf" "$root/$docdir/KilnEncoderManual.pdf" \
        || fail "the installed manual is not the PDF in $build/bin"
    if command -v pdfinfo >/dev/null; then
        info=$(pdfinfo "$root/$docdir/KilnEncoderManual.pdf")
        grep -q '^Title: *Kiln Encoder — User Manual$' <<< "$info" || fail "the installed manual is not the manual"
    fi
fi
# View Manual looks beside the program at the documentation folder's place
# relative to it, so this tree finds its own manual under any prefix or
# DESTDIR (the lookup itself: gui_frame_tests, ViewManualFindsTheManual...).
doc_from_bin=$(realpath -m --relative-to="/$prefix/$bindir" "/$prefix/$docdir")
grep -qaF "$doc_from_bin" "$root/$bindir/kiln-encoder" \
    || fail "kiln-encoder does not look for its manual at $doc_from_bin from its folder"

# --- the menu entry -------------------------------------------------------------
entry=$root/$datadir/applications/$id.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate refuses $id.desktop"
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Exec)" = "kiln-encoder %F" ] || fail "Exec is '$(key Exec)', not 'kiln-encoder %F'"
[ "$(key Icon)" = "$id" ] || fail "Icon is '$(key Icon)', not the installed icon $id"
[ "$(key Type)" = Application ] || fail "the entry is not an application"
[ -n "$(key Name)" ] || fail "the entry has no name"

# The desktop ties a window to its entry by the window's class: start the
# installed program (in a fresh home, on a virtual display of its own, so
# nothing the other tests left on theirs has a say) and read the class of its
# main window.
cat > "$scratch/window-class.sh" <<'SCRIPT'
#!/usr/bin/env bash
set -u
program=$1 home=$2
mkdir -p "$home"
HOME=$home XDG_CONFIG_HOME=$home/.config "$program" > "$home/program.log" 2>&1 &
pid=$!
window=
for _ in $(seq 300); do
    window=$(timeout 20 xwininfo -root -children 2>/dev/null | awk '$2 == "\"Kiln" && $3 == "Encoder\":" { print $1; exit }')
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if [ -n "$window" ]; then
    timeout 20 xprop -id "$window" WM_CLASS
else
    # What the display says to a new client, for the failure message.
    echo "(xdpyinfo: $(timeout 20 xdpyinfo 2>&1 >/dev/null | head -n 2))"
fi
# Only its class is wanted here: the program has nothing to keep, and how it
# ends on SIGTERM is the window tests' matter.
kill -KILL "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit 0
SCRIPT
chmod +x "$scratch/window-class.sh"
class=$(env -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY \
    xvfb-run -a -s "-screen 0 1024x768x24" "$scratch/window-class.sh" "$root/$bindir/kiln-encoder" "$scratch/home")
# WM_CLASS(STRING) = "instance", "Class"; the desktop matches either.
grep -q '^WM_CLASS(STRING) = ' <<< "$class" || { cat "$scratch/home/program.log" 2>/dev/null; fail "the installed kiln-encoder showed no main window: $class"; }
wm_class=$(sed -n 's/^WM_CLASS(STRING) = //p' <<< "$class")
case "$wm_class" in
    "\"$(key StartupWMClass)\", "*|*", \"$(key StartupWMClass)\"") ;;
    *) fail "the window's class $wm_class is not the entry's StartupWMClass '$(key StartupWMClass)'" ;;
esac

# --- the MIME type --------------------------------------------------------------
package=$root/$datadir/mime/packages/$id.xml
xmllint --noout "$package" || fail "$id.xml is not well-formed XML"
type_of_glob() { xmllint --xpath "string(//*[local-name()=\"mime-type\"][*[local-name()=\"glob\"]/@pattern=\"$1\"]/@type)" "$package"; }
type=$(type_of_glob '*.kbl')
[ -n "$type" ] || fail "$id.xml defines no MIME type for *.kbl"
movie_type=$(type_of_glob '*.kvc')
[ -n "$movie_type" ] || fail "$id.xml defines no MIME type for *.kvc"
case ";$(key MimeType)" in
    *";$type;"*) ;;
    *) fail "the entry's MimeType '$(key MimeType)' lacks $type" ;;
esac
mime=$scratch/mime
mkdir -p "$mime/packages"
cp "$package" "$mime/packages/"
update-mime-database "$mime" > "$scratch/mime.log" 2>&1 || { cat "$scratch/mime.log"; fail "update-mime-database refuses $id.xml"; }
# update-mime-database reports a broken definition, and goes on without it
! grep -qi 'error\|warning\|unknown\|invalid' "$scratch/mime.log" || { cat "$scratch/mime.log"; fail "update-mime-database complains about $id.xml"; }
grep -qx "[0-9]*:$type:\*\.kbl" "$mime/globs2" || fail "*.kbl is not $type in the MIME database: $(cat "$mime/globs2")"
grep -qx "$type application/json" "$mime/subclasses" || fail "$type is not JSON in the MIME database"
grep -qx "[0-9]*:$movie_type:\*\.kvc" "$mime/globs2" || fail "*.kvc is not $movie_type in the MIME database"

# Which program opens a batch list: the desktop's index of menu entries.
apps=$scratch/applications
mkdir "$apps"
cp "$entry" "$apps/"
update-desktop-database "$apps"
grep -qx "$type=$id.desktop;" "$apps/mimeinfo.cache" || fail "$id.desktop does not open $type: $(cat "$apps/mimeinfo.cache")"

# What the desktop itself (GLib, as file managers use it) makes of a batch
# list, with the refreshed databases above as a data folder and the
# installed programs on the PATH (GLib passes over entries whose program it
# cannot find).
kbl=$scratch/week.kbl
echo '{ "jobs" : [] }' > "$kbl"
desktop_env=(env PATH="$root/$bindir:$PATH" XDG_DATA_HOME="$scratch/nothing" XDG_DATA_DIRS="$scratch:/usr/share")
content=$("${desktop_env[@]}" gio info -a standard::content-type "$kbl")
grep -q "content-type: $type\$" <<< "$content" || fail "the desktop does not take week.kbl for a batch list: $content"
handlers=$("${desktop_env[@]}" gio mime "$type")
grep -q "^Default application.*: $id\.desktop\$" <<< "$handlers" \
    || fail "kiln-encoder is not the desktop's default for batch lists: $handlers"

# A Kiln movie is known by its first bytes: the movie the installed kilnenc
# wrote, also under a name without .kvc; a movie of another kind under such
# a name is not taken for one.
cp "$movie/clip.kvc" "$scratch/kiln-movie-without-extension"
cp "$movie/clip.avi" "$scratch/avi-movie-without-extension"
for file in "$movie/clip.kvc" "$scratch/kiln-movie-without-extension" "$scratch/avi-movie-without-extension"; do
    content=$("${desktop_env[@]}" gio info -a standard::content-type "$file")
    case "$file" in
        *avi*) ! grep -q "content-type: $movie_type\$" <<< "$content" || fail "the desktop takes an AVI movie for a Kiln movie" ;;
        *) grep -q "content-type: $movie_type\$" <<< "$content" || fail "the desktop does not take $(basename "$file") for a Kiln movie: $content" ;;
    esac
done

# --- the AppStream metainfo -----------------------------------------------------
metainfo=$root/$datadir/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$metainfo" > "$scratch/appstream.log" 2>&1 \
    || { cat "$scratch/appstream.log"; fail "appstreamcli validate refuses $id.metainfo.xml"; }
meta() { xmllint --xpath "string(/component/$1)" "$metainfo"; }
[ "$(meta id)" = "$id" ] || fail "the metainfo's id is '$(meta id)', not $id"
[ "$(meta 'launchable[@type="desktop-id"]')" = "$id.desktop" ] || fail "the metainfo does not launch $id.desktop"
[ "$(meta "provides/mediatype[.='$type']")" = "$type" ] || fail "the metainfo does not say the program opens $type"

# --- the icon -------------------------------------------------------------------
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }
for size in "${icon_sizes[@]}"; do
    icon=$root/$datadir/icons/hicolor/${size}x${size}/apps/$id.png
    [ "$(od -An -tx1 -N8 "$icon" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$icon is not a PNG file"
    [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "$icon is $(png_size "$icon"), not ${size}x${size}"
done

svg=$root/$datadir/icons/hicolor/scalable/apps/$id.svg
xmllint --noout "$svg" || fail "the scalable icon is not well-formed XML"
[ "$(xmllint --xpath 'name(/*)' "$svg")" = svg ] && [ -n "$(xmllint --xpath 'string(/*/@viewBox)' "$svg")" ] \
    || fail "the scalable icon is not an SVG picture with a viewBox"

echo "installed tree under $prefix:"
(cd "$root" && find . -type f | sed 's|^\./|  |' | sort)
echo "install tree OK"
