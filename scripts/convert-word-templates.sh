#!/usr/bin/env bash
# Converts binary word-processor templates (.dot, .doc) into the WordML 2003 files the program
# reads, once, for those who have such templates: each FILE.dot becomes FILE.xml in the folder
# given (default: law-text/templates/ШаблоныВорда). Needs LibreOffice's `soffice`; the program
# itself never calls this script.
#   scripts/convert-word-templates.sh TEMPLATE... [--to FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/law-text/templates/ШаблоныВорда"
files=()
while (($#)); do
  case $1 in
    --to) out=$2; shift 2 ;;
    -h|--help) sed -n 2,7p "$0"; exit 0 ;;
    *) files+=("$1"); shift ;;
  esac
done
if ((${#files[@]} == 0)); then
  echo "usage: $0 TEMPLATE... [--to FOLDER]" >&2
  exit 2
fi
if ! command -v soffice >/dev/null; then
  echo "soffice не установлен (Debian: libreoffice-writer-nogui)" >&2
  exit 1
fi
mkdir -p "$out"
for file in "${files[@]}"; do
  soffice --headless --convert-to 'xml:MS Word 2003 XML' --outdir "$out" -- "$file" >/dev/null
  echo "$out/$(basename "${file%.*}").xml"
done
