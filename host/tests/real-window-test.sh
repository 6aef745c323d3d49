#!/usr/bin/env bash
# The workplace in a real X server, driven by real input events as a person uses it: the main
# window opens with its menu, tool bar and the demo's workplace list; a double-click on
# "Расходы бюджета" opens the budget lines in a tab; a click on the title "Наименование" sorts
# them (the first line becomes "Закупка оргтехники"); a new sum is typed into that line's
# "Сумма 2025" and the tab's "Сохранить" pressed; "Справочник КБК", an entry naming a layer,
# opens the book's grid form in a tab of its own, which Ctrl+W closes; Ctrl+Q closes the window
# without a question. A file attached to the libraries' line beforehand shows the attached files'
# side picture beside that line's row, before and after the sort.
# Then `quillon open` must show the new sum on that line: the sort, the edit and the save all
# happened. Last, the window opens again with the tab it was closed with, and SIGTERM ends it
# with exit 143.
# The pictures of each step are left in WORK/pictures for a person to look at.
# usage: real-window-test.sh QUILLON WORK  (exit 77: skipped, the X tools are missing)
set -euo pipefail
quillon=$1
work=$2

for tool in Xvfb xdotool xwd xwdtopnm pnmtopng pamcut pamdepth pamtopnm; do
  if ! command -v "$tool" >/dev/null; then
    echo "пропущено: нет программы $tool (scripts/install-deps.sh ставит xvfb, xdotool," \
         "x11-apps и netpbm)"
    exit 77
  fi
done

rm -rf "$work"
mkdir -p "$work/pictures"
export ASAN_OPTIONS=detect_leaks=0
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
# The store of servers and the settings stay in the work folder: the demo registers the library of
# forms, and a user's own store must neither change nor lend this run a library of another build.
export QUILLON_COM_STORE=$work/com-servers XDG_CONFIG_HOME=$work/config
db=$work/quillon.fdb
"$quillon" demo --database "$db" >"$work/demo.log" 2>&1
# A file attached to the libraries' line: its row shows the attached files' side picture.
printf 'смета\n' >"$work/смета.txt"
if ! "$quillon" files --database "$db" Демо.Бюджет.Расходы "КБК.Код=0801 0810100590 611" \
       --attach "$work/смета.txt" >"$work/files.log" 2>&1; then
  echo "ОШИБКА: файл не прикреплён: $(cat "$work/files.log")" >&2
  exit 1
fi

# A private X server on the first free display; its number comes back through a pipe file.
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
app=
cleanup() {
  [[ -n $app ]] && kill "$app" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display")

fail() {
  echo "ОШИБКА: $*" >&2
  echo "--- вывод программы:" >&2
  cat "$work/workplace.log" >&2 || true
  exit 1
}
shot() { xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$work/pictures/$1.png"; }
# Waits for a window whose title matches; answers its id.
window() { timeout 60 xdotool search --sync --onlyvisible --name "$1" | head -1; }
# The screen's checksum.
frame() { xwd -root -silent | md5sum | cut -c1-32; }
# Whether the screen's column $1 holds the attached files' blue (20 80 200) between heights $2
# and $2 + $3: a line of the side picture's sheet, wherever the row's few pixels fall.
blue_between() {
  xwd -root -silent | xwdtopnm 2>/dev/null | pamcut -left "$1" -top "$2" -width 1 -height "$3" |
    pamdepth 255 | pamtopnm -plain | tail -n +4 |
    tr -s ' \n' '\n\n' | grep . | paste - - - | grep -qx $'20\t80\t200'
}
# Waits until the row header whose row is centred near height $1 shows (or, with $2 = no, does not
# show) the attached files' side picture. The probe spans the row's middle (a third of a row above
# and below its expected centre), so a title row a few pixels taller moves no verdict to the next
# row. Fails after a minute.
files_picture() {
  local want=${2:-yes}
  for _ in $(seq 300); do
    if blue_between 276 $(($1 - 6)) 14; then [[ $want == yes ]] && return 0
    else [[ $want == no ]] && return 0
    fi
    sleep 0.2
  done
  return 1
}
# Waits until the screen differs from the checksum $1 and then holds still over three looks: the
# program has taken the input and painted what follows from it, however loaded the machine (a
# fixed pause lost the race on a busy one). Fails after a minute.
painted() {
  local before=$1 last= now still=0
  for _ in $(seq 600); do
    now=$(frame)
    if [[ $now != "$before" && $now == "$last" ]]; then
      ((++still >= 2)) && return 0
    else
      still=0
    fi
    last=$now
    sleep 0.1
  done
  return 1
}

before=$(frame)
"$quillon" workplace --database "$db" >"$work/workplace.log" 2>&1 &
app=$!
main=$(window '^Quillon$') || fail "главное окно не появилось"
painted "$before" || fail "главное окно не нарисовалось"
shot 1-main-window
# The layout is fixed (the window at 0,0, DejaVu fonts): the list's first entry, the title
# "Наименование", the first line's "Сумма 2025" and the tab's save button stand where the
# pictures show them.
# The tab's title loses its reading mark when every line is read.
before=$(frame)
xdotool mousemove --window "$main" 80 89 click --repeat 2 --delay 120 1
window '^Quillon — Расходы бюджета$' >/dev/null || fail "вкладка «Расходы бюджета» не открылась"
painted "$before" || fail "вкладка «Расходы бюджета» не нарисовалась"
# The libraries' line, second as the lines are read, has the attached files' side picture beside
# its row; the first line has none.
files_picture 204 || fail "у строки с файлом (вторая) нет картинки прикреплённых файлов"
files_picture 184 no || fail "картинка прикреплённых файлов у первой строки, у которой файлов нет"
shot 2-budget-lines-tab
before=$(frame)
xdotool mousemove --window "$main" 672 159 click 1
painted "$before" || fail "строки не отсортировались по наименованию"
# Sorted by name the libraries' line is the third: its picture went with it.
files_picture 224 || fail "после сортировки у строки с файлом (третья) нет картинки файлов"
files_picture 204 no || fail "после сортировки картинка файлов осталась у второй строки"
shot 3-sorted-by-name
before=$(frame)
xdotool mousemove --window "$main" 1005 185 click --repeat 2 --delay 120 1
painted "$before" || fail "ячейка «Сумма 2025» не открылась для правки"
before=$(frame)
xdotool key ctrl+a
xdotool type --delay 50 "27612,34"
xdotool key Return
painted "$before" || fail "новая сумма не появилась в ячейке"
shot 4-new-sum-typed
before=$(frame)
xdotool mousemove --window "$main" 321 109 click 1
painted "$before" || fail "после «Сохранить» окно не изменилось"
shot 5-saved
before=$(frame)
xdotool mousemove --window "$main" 80 113 click --repeat 2 --delay 120 1
window '^Quillon — Справочник КБК$' >/dev/null || fail "вкладка «Справочник КБК» не открылась"
painted "$before" || fail "вкладка «Справочник КБК» не нарисовалась"
shot 6-layer-entry-tab
xdotool key ctrl+w
window '^Quillon — Расходы бюджета$' >/dev/null || fail "вкладка справочника не закрылась"
xdotool key ctrl+q
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "окно не закрылось по Ctrl+Q (несохранённые изменения?)"
code=0
wait "$app" || code=$?
app=
[[ $code -eq 0 ]] || fail "рабочее место завершилось с кодом $code"

"$quillon" open --database "$db" Демо.Бюджет.Расходы >"$work/open.log" 2>&1 ||
  fail "quillon open: $(cat "$work/open.log")"
grep -E "Закупка оргтехники +Текущие +27 ?612[,.]34 " "$work/open.log" >/dev/null ||
  fail "в строке «Закупка оргтехники» нет новой суммы:
$(cat "$work/open.log")"

# SIGTERM: the window ends, nothing saved, exit 143.
"$quillon" workplace --database "$db" >"$work/workplace.log" 2>&1 &
app=$!
# The window comes back with the tab it was closed with (kept in the user's settings).
window '^Quillon — Расходы бюджета$' >/dev/null || fail "главное окно не вернулось со своей вкладкой"
start=$(date +%s%N)
kill -TERM "$app"
code=0
wait "$app" || code=$?
app=
took=$((($(date +%s%N) - start) / 1000000))
[[ $code -eq 143 ]] || fail "по SIGTERM код $code, ожидался 143"
# How long the end took is printed, not judged: on a loaded machine a program that waits for
# nothing took from 3 to over 20 seconds under the sanitizers, so no bound tells a wait apart.
echo "по SIGTERM окно закрылось за $took мс"
echo "Снимки шагов: $work/pictures"
