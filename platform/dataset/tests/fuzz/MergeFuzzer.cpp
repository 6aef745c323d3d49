// Fuzz target of merge specifications. The input is the merge text on its first line, then
// the sets as the merge tests write them: "S fields" and "s row" lines for the source (no "S"
// line: the merge has no source), "D fields" and "d row" lines for the destination; fields are
// "Name:type" joined by ";" (i integer, f float, s text, c currency, d date-time, b boolean,
// l large integer), rows are values joined by "|" ("-" is null). The merge runs, then every
// value of the destination is read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dataset/StaticSet.h"

namespace {

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == sep) {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

TFieldType TypeOf(char c) {
  switch (c) {
    case 'i':
      return ftInteger;
    case 'f':
      return ftFloat;
    case 'c':
      return ftCurrency;
    case 'd':
      return ftDateTime;
    case 'b':
      return ftBoolean;
    case 'l':
      return ftLargeint;
    default:
      return ftString;
  }
}

// A set of the given fields and rows (at most 12 fields and 16 rows keep every input quick).
Ref<TStaticSet> Build(const std::string& fields, const std::vector<std::string>& rows) {
  auto set = MakeRef<TStaticSet>();
  std::vector<std::string> list = Split(fields, ';');
  if (list.size() > 12) list.resize(12);
  for (const std::string& f : list) {
    size_t colon = f.rfind(':');
    TFieldType type =
        colon == std::string::npos || colon + 1 >= f.size() ? ftString : TypeOf(f[colon + 1]);
    set->CreateField(f.substr(0, colon), type, type == ftString ? 30 : 0);
  }
  set->Open();
  for (size_t k = 0; k < rows.size() && k < 16; ++k) {
    TRecordBuffer r = set->AppendRecordRaw();
    std::vector<std::string> values = Split(rows[k], '|');
    for (int i = 0; i < set->Relation().SectorCount() && i < static_cast<int>(values.size()); ++i)
      if (values[i] != "-") set->Relation().GetSector(i)->SetBufString(r, values[i]);
  }
  set->EndAppendRaw();
  return set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> lines =
      Split(std::string(reinterpret_cast<const char*>(data), size), '\n');
  std::string sourceFields, destFields;
  bool hasSource = false;
  std::vector<std::string> sourceRows, destRows;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.size() < 2 || l[1] != ' ') continue;
    std::string rest = l.substr(2);
    switch (l[0]) {
      case 'S':
        hasSource = true;
        sourceFields = rest;
        break;
      case 's':
        sourceRows.push_back(rest);
        break;
      case 'D':
        destFields = rest;
        break;
      case 'd':
        destRows.push_back(rest);
        break;
    }
  }
  Ref<TStaticSet> dest, source;
  try {
    dest = Build(destFields, destRows);
    if (hasSource) source = Build(sourceFields, sourceRows);
  } catch (const EBaseException&) {
    return 0;  // fields or values the sets refuse: not a merge input
  }
  try {
    if (source)
      dest->GroupData(*source, lines[0]);
    else
      dest->GroupData(lines[0]);
  } catch (const EBaseException&) {
  }
  for (TRecordBuffer r : dest->Relation().Records())
    for (int i = 0; i < dest->Relation().SectorCount(); ++i)
      (void)dest->Relation().GetSector(i)->GetBufVariant(r);
  return 0;
}
