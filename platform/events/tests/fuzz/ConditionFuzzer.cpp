// Fuzz target of the condition texts: the filter form, the SQL form with placeholders and
// arithmetic expressions. A condition that is read renders in every form (or refuses what it
// cannot render, never crashes), equals itself, and its filter text reads back to a condition
// of the same filter text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/events/ConditionParser.h"

namespace {

struct QueryParam : TInterfacedObject {};

void Render(const Ref<IDocCondition>& c) {
  for (TSQLServerKind server : {skInterBase, skOracle}) {
    try {
      c->GetSQL(server);
    } catch (const EBaseException&) {
    }
  }
  try {
    c->Get_Text();
  } catch (const EBaseException&) {
  }
  if (!Uconditions::SameCondition(c, c)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Ref<IDocCondition> condition;
  try {
    condition = Uconditions::ParseCondition(text);
  } catch (const EBaseException&) {
  }
  if (condition) {
    Render(condition);
    std::string filter;
    bool rendered = true;
    try {
      filter = condition->GetFilterText();
    } catch (const EBaseException&) {
      rendered = false;
    }
    if (rendered) {
      // The filter form is a text of the same language: it must read back to itself.
      Ref<IDocCondition> back;
      try {
        back = Uconditions::ParseCondition(filter);
      } catch (const EBaseException&) {
        std::abort();
      }
      if (back->GetFilterText() != filter) std::abort();
    }
  }
  const std::vector<Variant> params = {Variant(1), Variant("x'y"), Variant::Null(),
                                       Variant(Ref<IInterface>(MakeRef<QueryParam>()))};
  for (size_t count = 0; count <= params.size(); ++count) {
    try {
      Render(Uconditions::ParseSQLCondition(
          text, std::vector<Variant>(params.begin(), params.begin() + count)));
    } catch (const EBaseException&) {
    }
  }
  try {
    Uconditions::ParseExpression(text);
  } catch (const EBaseException&) {
  }
  return 0;
}
