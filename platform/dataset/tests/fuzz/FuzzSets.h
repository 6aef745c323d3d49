// Data sets for the fuzz targets of the expression engine: columns named after the names a text
// uses, each of a type chosen by its name (some names are left without a column, so unknown
// names are read too), and rows of edge values (nulls, zero, negatives, extremes, texts that are
// and are not numbers or dates).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Fnv.h"
#include "platform/dataset/DataText.h"
#include "platform/dataset/StaticSet.h"

namespace Fuzzsets {

//! A hash of a name that ignores case, as names are compared.
inline uint32_t NameHash(std::string_view name) {
  return TFnv1a32().AddBytes(Datatext::Upper(name)).Value();
}

//! The distinct names of a text (case ignored), in order, at most `limit`: runs of letters,
//! digits, "_", "$", "." and non-ASCII bytes that do not start with a digit.
inline std::vector<std::string> NamesIn(const std::string& text, size_t limit = 24) {
  std::vector<std::string> names;
  size_t i = 0;
  auto part = [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '$' || c == '.' || c >= 0x80;
  };
  while (i < text.size() && names.size() < limit) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!part(c) || std::isdigit(c) || c == '.') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && part(static_cast<unsigned char>(text[j]))) ++j;
    std::string name = text.substr(i, j - i);
    bool known = false;
    for (const auto& n : names) known = known || Datatext::SameFolded(n, name);
    if (!known) names.push_back(name);
    i = j;
  }
  return names;
}

//! The column type a name stands for; ftUnknown: no column.
inline TFieldType TypeOf(std::string_view name) {
  static const TFieldType types[] = {
      ftInteger,  ftString, ftFloat, ftCurrency, ftDateTime, ftBoolean, ftString, ftLargeint,
      ftSmallint, ftFloat,  ftMemo,  ftInteger,  ftDate,     ftUnknown, ftString, ftBCD};
  return types[NameHash(name) % (sizeof types / sizeof types[0])];
}

//! The value of row `row` for a column of `type` (Null for none).
inline Variant EdgeValue(TFieldType type, int row, uint32_t salt) {
  static const char* const texts[] = {"",    "abc", "5",        "Поле", "it's",  "01.02.2024",
                                      "1,5", "-0",  "20240105", " ",    "ЁЖ*%?", "1e308"};
  static const double numbers[] = {0, 1, -1, 5, 2.5, -1e300, 1e300, 2147483647, 0.5, 20240105};
  if ((row + salt) % 5 == 4) return Variant::Null();
  uint32_t k = static_cast<uint32_t>(row) * 7 + salt;
  switch (type) {
    case ftString:
    case ftMemo:
      return Variant(std::string(texts[k % (sizeof texts / sizeof texts[0])]));
    case ftBoolean:
      return Variant(k % 2 == 0);
    case ftInteger:
    case ftSmallint:
    case ftLargeint:
      return Variant(static_cast<int>(k % 7) - 3);
    default:
      return Variant(numbers[k % (sizeof numbers / sizeof numbers[0])]);
  }
}

//! A set with one column per name of `text` that has a type, and `rows` rows of edge values.
inline Ref<TStaticSet> SetFor(const std::string& text, int rows = 6) {
  auto set = MakeRef<TStaticSet>();
  for (const std::string& name : NamesIn(text)) {
    TFieldType type = TypeOf(name);
    if (type == ftUnknown) continue;
    set->CreateField(name, type, type == ftString ? 20 : 0);
  }
  set->Open();
  for (int r = 0; r < rows; ++r) {
    TRecordBuffer rec = set->AppendRecordRaw();
    for (int c = 0; c < set->Relation().SectorCount(); ++c) {
      const TSector* s = set->Relation().GetSector(c);
      TFieldType type = s->Field() ? s->Field()->DataType() : ftString;
      Variant v = EdgeValue(type, r, NameHash(s->Field() ? s->Field()->FieldName() : ""));
      try {
        s->SetBufVariant(rec, v);
      } catch (const EBaseException&) {
        // A value the column cannot hold stays null.
      }
    }
  }
  set->EndAppendRaw();
  return set;
}

}  // namespace Fuzzsets
