#!/usr/bin/env bash
# Starts the real ruv under a light and under a dark colour scheme (Fusion, and qt6ct's "darker")
# and measures what a person sees: the window takes a light or a dark shade of its cyan, and the
# captions of the buttons, enabled or disabled, stand out from their buttons by at least 4.5:1
# (WCAG AA), as does the About window's text from its background.
# Usage: in_xvfb.sh 1024x768 dbus-run-session -- dark_theme.sh path/to/ruv
source "$(dirname "$0")/common.sh"
here=$(dirname "$0")

screen_reader_bus
mkdir -p "$work/config/qt6ct" "$work/files"
cat >"$work/config/qt6ct/qt6ct.conf" <<CONF
[Appearance]
color_scheme_path=/usr/share/qt6ct/colors/darker.conf
custom_palette=true
style=Fusion
CONF
# メモ.txt comes first: no picture is current, and the view buttons are disabled.
for name in 写真1.jpg 写真2.jpg メモ.txt; do echo x >"$work/files/$name"; done

# The share of dark pixels (luminance under 30 %) in a rectangle of the screenshot $1.
dark_share() {
    convert "$1" -crop "$2" +repage -colorspace Gray -threshold 30% -format '%[fx:1-mean]' info:
}
# The contrast of the caption of the button a screen reader calls $2 in the screenshot $1: its
# inside, within its border.
caption_contrast() {
    local x y w h
    read -r x y w h < <(/usr/bin/python3 "$here/extents.py" "$2")
    convert "$1" -crop "$((w - 8))x$((h - 8))+$((x + 4))+$((y + 4))" +repage -depth 8 txt:- |
        python3 "$here/contrast.py"
}
at() { echo "${3}x${4}+$((X + $1))+$((Y + menu_height + $2))"; }

for scheme in light dark; do
    if [ "$scheme" = dark ]; then
        export XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORMTHEME=qt6ct
    else
        export QT_STYLE_OVERRIDE=Fusion
    fi
    start_ruv "$work/files"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    import -window root "$work/main.png"
    cp "$work/main.png" "$shots/$scheme-scheme.png"
    # Between the buttons and the preview the window's own colour shows.
    share=$(dark_share "$work/main.png" "$(at 230 186 60 12)")
    if [ "$scheme" = dark ]; then
        awk -v s="$share" 'BEGIN { exit !(s > 0.9) }' || fail "the window is not dark ($share)"
    else
        awk -v s="$share" 'BEGIN { exit !(s < 0.1) }' || fail "the window is not light ($share)"
    fi
    for button in 左から右へコピー 左のファイル確認; do
        ratio=$(caption_contrast "$work/main.png" "$button")
        echo "$scheme: $button, contrast $ratio:1"
        awk -v r="$ratio" 'BEGIN { exit !(r >= 4.5) }' ||
            fail "under the $scheme scheme the caption $button has a contrast of $ratio:1"
    done
    kill "$ruv_pid"
    wait "$ruv_pid" 2>/dev/null || true
    ruv_pid=
done

# The About window, by the keyboard: Alt+F opens the file menu, Right twice goes on past the edit
# menu to HELP.
start_ruv "$work/files"
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key --clearmodifiers alt+f
sleep 0.3
xdotool key Right
sleep 0.3
xdotool key Right
sleep 0.3
xdotool key Return
about=$(timeout 10 xdotool search --sync --onlyvisible --name '^ruvについて$' | head -n1) ||
    fail "the About window did not appear"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$about")"
import -window root "$work/about.png"
cp "$work/about.png" "$shots/dark-scheme-about.png"
ratio=$(convert "$work/about.png" -crop "${WIDTH}x180+${X}+${Y}" +repage -depth 8 txt:- |
    python3 "$here/contrast.py")
awk -v r="$ratio" 'BEGIN { exit !(r >= 4.5) }' ||
    fail "the About window's texts have a contrast of $ratio:1 on its dark cyan"
echo "PASS: light and dark, the window takes its shade of cyan and every caption reads at 4.5:1"
