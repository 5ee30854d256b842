#!/usr/bin/env bash
# Qt Designer with the installed plugin, on a virtual X display: Designer loads the plugin
# at its start, and the picture of its widget box is kept for a person to look at.
# It opens the example form, which holds the control.
#   designer_screenshot.sh BUILD_DIR QT_PLUGINS_DIR SCREEN_GRAB OUTPUT.png FORM.ui
set -euo pipefail
build=$1 plugins=$2 grab=$3 picture=$4 form=$5
designer=$(command -v designer6 || true)
[[ -x /usr/lib/qt6/bin/designer ]] && designer=/usr/lib/qt6/bin/designer
if [[ -z $designer ]] || ! command -v xvfb-run >/dev/null; then
    echo "SKIPPED: needs designer (designer-qt6) and xvfb-run (xvfb)"
    exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null

# Designer's settings go to a fresh home: one window with the widget box docked at the left,
# no new-form dialog over it, and every category but Multimedia folded, so the control's
# entry is in sight.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$XDG_CONFIG_HOME/QtProject"
cat >"$XDG_CONFIG_HOME/QtProject/Designer.conf" <<'SETTINGS'
[General]
UIMode=1

[newFormDialog]
ShowOnStartup=false

[WidgetBox]
Closed%20categories=Layouts, Spacers, Buttons, Item Views (Model-Based), Item Widgets (Item-Based), Containers, Input Widgets, Display Widgets
SETTINGS
export QT_PLUGIN_PATH=$work/prefix/$plugins QT_QPA_PLATFORM=xcb

cat >"$work/session.sh" <<SESSION
set -euo pipefail
"$designer" "$form" >"$work/designer.log" 2>&1 &
pid=\$!
for _ in \$(seq 100); do
    grep -q libdoviv3_designer.so /proc/\$pid/maps 2>/dev/null && break
    sleep 0.1
done
loaded=no
grep -q libdoviv3_designer.so /proc/\$pid/maps 2>/dev/null && loaded=yes
sleep 3   # the windows are drawn
"$grab" "$picture"
kill \$pid
wait \$pid 2>/dev/null || true
echo "plugin loaded: \$loaded"
SESSION
result=$(xvfb-run -a -s "-screen 0 1400x1050x24" bash "$work/session.sh")
echo "$result"
if grep -i 'doviv3' "$work/designer.log"; then
    echo "FAIL: Designer complained about the plugin"
    exit 1
fi
[[ $result == *"plugin loaded: yes"* ]] || { echo "FAIL: Designer did not load the plugin"; cat "$work/designer.log"; exit 1; }
[[ -s $picture ]] || { echo "FAIL: no picture"; exit 1; }
echo "picture: $picture"
