#!/usr/bin/env bash
# Starts the real ruv under a dark colour scheme (qt6ct's "darker") and checks that what stands on
# the fixed light-cyan background stays readable: the preview's border and the About window's
# texts are dark, while the theme itself reaches the lists.
# Usage: in_xvfb.sh 1024x768 dark_theme.sh path/to/ruv
source "$(dirname "$0")/common.sh"

mkdir -p "$work/config/qt6ct" "$work/files"
cat >"$work/config/qt6ct/qt6ct.conf" <<CONF
[Appearance]
color_scheme_path=/usr/share/qt6ct/colors/darker.conf
custom_palette=true
style=Fusion
CONF
export XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORMTHEME=qt6ct
for name in 写真1.jpg 写真2.jpg メモ.txt; do echo x >"$work/files/$name"; done
start_ruv "$work/files"
import -window root "$work/main.png"
cp "$work/main.png" "$shots/dark-scheme.png"

# The share of dark pixels (luminance under 30 %) in a rectangle of the screenshot $1.
dark_share() {
    convert "$1" -crop "$2" +repage -colorspace Gray -threshold 30% -format '%[fx:1-mean]' info:
}
at() { echo "${3}x${4}+$((X + $1))+$((Y + menu_height + $2))"; }
# The left file list's empty part: the dark theme has reached it.
(($(dark_share "$work/main.png" "$(at 20 330 150 40)" | awk '{print ($1 > 0.9)}'))) ||
    fail "the dark colour scheme did not reach the file list"
# The preview's left border (x = 208 in the client area) is a dark line on light cyan.
(($(dark_share "$work/main.png" "$(at 208 250 1 150)" | awk '{print ($1 > 0.9)}'))) ||
    fail "the preview's border cannot be seen on the light cyan"

# The About window, by the keyboard: Alt+F opens the file menu, Right twice goes on past the edit
# menu to HELP.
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
# Its texts above the button are dark strokes on light cyan, not white ones.
text=$(dark_share "$work/about.png" "${WIDTH}x180+${X}+${Y}")
awk -v share="$text" 'BEGIN { exit !(share > 0.01 && share < 0.5) }' ||
    fail "the About window's texts are not dark on light cyan (dark share $text)"
echo "PASS: under a dark scheme the lists are dark and the texts on light cyan stay dark"
