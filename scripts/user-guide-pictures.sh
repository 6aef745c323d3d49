#!/usr/bin/env bash
# Makes the pictures of docs/user-guide.md again: a fresh demo database in a scratch folder, then
# each window of the guide drawn offscreen by `quillon … --screenshot` into docs/pictures/.
#   scripts/user-guide-pictures.sh [QUILLON]
# QUILLON is the program (default: build/release/host/quillon, which scripts/demo.sh builds).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quillon=${1:-$root/build/release/host/quillon}
[[ -x "$quillon" ]] || { echo "user-guide-pictures.sh: no program $quillon (run scripts/demo.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUILLON_DATABASE="$work/quillon.fdb" QT_QPA_PLATFORM=offscreen
pictures="$root/docs/pictures"
mkdir -p "$pictures"

q() { "$quillon" "$@" >/dev/null; }
q demo
# The windows in the order the guide walks through them.
q workplace --interface Демо.Интерфейс.Расходы --screenshot "$pictures/workplace.png"
q workplace --interface Демо.Интерфейс.Расходы --layer-panel Демо.Бюджет.Расходы \
  Наименование=Субсидии --screenshot "$pictures/workplace-panel.png"
q workplace --form velmar.TaxLayers СлоиАлиас=Демо.Бюджет --page "Поля слоя" \
  --screenshot "$pictures/layers-editor.png"
q grid Демо.Бюджет.Лимиты --totals Демо.Бюджет.Лимиты.Итоги --screenshot "$pictures/grid.png"
q handbook Демо.Справочник.КБК --screenshot "$pictures/handbook.png"
q params Демо.Параметры.Расходы Демо.Бюджет.Расходы '$Layer.Вид.Текущие=1' \
  --screenshot "$pictures/params.png"
q grid Демо.Бюджет.Расходы --screenshot "$pictures/workflow.png"
q request show 1 --screenshot "$pictures/request.png"
q request compare 1 2 --choose 2 --expand --screenshot "$pictures/request-compare.png"
echo "pictures written to $pictures"
