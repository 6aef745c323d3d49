// The customizer's linked and calculated fields: built from the layer's description and
// calculation, driven from the data set's field validation and change events.
#include <algorithm>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "layer-model/FormulaCompiler.h"
#include "layer-model/KeptFieldsReadings.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-model/LinkedFieldKinds.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/layer/LinkedCalcFieldInfo.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/HostObjectInterfaces.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/QueryManager.h"

namespace {

//! The description filter of the fields that have a linked field.
const char* const kLinkedFieldsFilter = "FieldType = 13 or HandlerName <> ''";
//! The layer's context variable that keeps the dependants of a changed reference.
const char* const kKeepReferences = "$System.НеСбрасыватьСсылки";

//! The names of the fields that kLinkedFieldsFilter selects, kept beside the description: every
//! layer made from one prototype reloads its linked fields, and selecting them filters the shared
//! description, which forgets every reading kept beside it (the fields an open reads among them).
std::shared_ptr<const std::vector<std::string>> LinkedFieldNames(ILayerFieldsDescription& fields) {
  using TNames = std::vector<std::string>;
  static const char kKind = 0;  // its address tells this reading from others kept
  // The list is keyed by the description object and this kind, so the lambda runs only when no
  // reading is kept for that pair. It copies the names out of the selection, so the result does
  // not depend on the selection staying as it is.
  return Ukeptfieldsreadings::KeptOrMade<TNames>(&fields, &kKind, [&] {
    auto names = std::make_shared<TNames>();
    Ref<IList> selected = fields.SelectFields(kLinkedFieldsFilter);
    for (int i = 0; i < selected->Size(); ++i)
      if (Ref<ILayerFieldDescription> field = Supports<ILayerFieldDescription>(selected->Get(i)))
        names->push_back(field->FieldName());
    return names;
  });
}

// Names in the linked and calculated lists are compared through this one rule, so lookup, the
// ordering of calculated fields and the search for cycles agree on which names are equal.
bool Same(const std::string& a, const std::string& b) {
  return Text::SameText(a, b);
}

// Works on lists of pairs whose first member is a field name. It returns end() when the name is
// absent, and the first entry when a name occurs twice.
template <class List>
auto FindIn(const List& list, const std::string& name) {
  return std::find_if(list.begin(), list.end(),
                      [&](const auto& entry) { return Same(entry.first, name); });
}

//! Items of a field mapping: split at ";" outside quotes (a double or single quote opens a text
//! only the same quote closes), each trimmed.
std::vector<std::string> SplitMapping(const std::string& text) {
  // The text is scanned once, and quotes stay part of the item. For example, A=B+C;D="x;y" gives
  // the two items A=B+C and D="x;y", because the semicolon inside the quotes is copied with its
  // text.
  std::vector<std::string> items;
  std::string item;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const size_t close = text.find(c, i + 1);
      if (close == std::string::npos)
        throw EBaseException(
            "TLayerCustomizer.CreateCalcFields: Незаконченная строка в выражении: " +
            text.substr(i));
      // Copies the text with both of its quotes. With the opening quote at 2 and the closing one
      // at 6 that is 5 characters; i then moves to the closing quote, and the loop's own step goes
      // past it.
      item += text.substr(i, close - i + 1);
      i = close;
    } else if (c == ';') {
      items.push_back(Text::Trim(item));
      item.clear();
    } else {
      item += c;
    }
  }
  // The rest after the last semicolon is an item too, even when it is empty: an empty text gives
  // one empty item, and "A;" gives "A" and "". Callers have to skip the empty ones.
  items.push_back(Text::Trim(item));
  return items;
}

//! The name part of a Name=Value item, or the whole item.
std::string NamePart(const std::string& item) {
  const size_t eq = item.find('=');
  return Text::Trim(eq == std::string::npos ? item : item.substr(0, eq));
}

}  // namespace

// ---- Lists --------------------------------------------------------------------------------------

bool TLayerCustomizer::GetLinkedFields(std::vector<std::string>& names) {
  names.clear();
  for (const auto& [name, info] : linkedFields_) names.push_back(name);
  return true;
}

// After CreateCalcFields the names come in the order OrderCalcFields left, where a formula stands
// after the calculated fields it reads.
void TLayerCustomizer::GetCalcFields(std::vector<std::string>& names) {
  names.clear();
  for (const auto& [name, info] : calcFields_) names.push_back(name);
}

// The kept trigger answers hold references to the linked field objects, so they must go together
// with the list. Otherwise field events would go on driving objects that are no longer in it.
void TLayerCustomizer::ClearLinkedFields() {
  linkedFields_.clear();
  ForgetTriggered();
}

void TLayerCustomizer::ClearCalcFields() {
  calcFields_.clear();
  ForgetTriggered();
}

// Finds what an event of the named field must run and keeps the answer. Kept answers hold for one
// links generation; when the generation has moved, they are dropped before the lookup. The caller
// gets a shared pointer, so its answer outlives a ForgetTriggered called while it is in use.
std::shared_ptr<const TLayerCustomizer::TTriggered> TLayerCustomizer::TriggeredBy(
    const std::string& fieldName) {
  const uint64_t links = TLinkedFieldInfo::LinksGeneration();
  if (links != triggeredLinks_) {
    ForgetTriggered();
    triggeredLinks_ = links;
  }
  auto it = triggered_.find(fieldName);
  if (it != triggered_.end()) return it->second;
  auto triggered = std::make_shared<TTriggered>();
  triggered->Links = links;
  triggered->Own = FindLinkedField(fieldName);
  for (const auto& [name, info] : linkedFields_)
    if (info->IsTriggerField(fieldName)) triggered->Linked.push_back(info);
  // Calc keeps the order of calcFields_, so formulas that feed other formulas are run before them.
  // UnheardCalc gets one entry for each Calc entry, null where the quiet path is closed, because
  // FieldChange reads the two by the same index.
  for (const auto& [name, info] : calcFields_)
    if (info->IsTriggerField(fieldName)) {
      triggered->Calc.push_back(info);
      triggered->UnheardCalc.push_back(UnheardFormula(*info));
    }
  triggered_.emplace(fieldName, triggered);
  return triggered;
}

// A shortcut in front of the lookup by name, keyed by the field's address. It is trusted only
// while the links generation is the one the answers were made under; otherwise the lookup by name
// brings both up to date.
std::shared_ptr<const TLayerCustomizer::TTriggered> TLayerCustomizer::TriggeredBy(
    const TField& field) {
  if (TLinkedFieldInfo::LinksGeneration() == triggeredLinks_) {
    auto it = triggeredFields_.find(&field);
    // The answer depends on the name alone: a field renamed, or another field at the address of
    // one gone, is asked again.
    if (it != triggeredFields_.end() && it->second.Name == field.FieldName())
      return it->second.Triggered;
  }
  std::shared_ptr<const TTriggered> triggered = TriggeredBy(field.FieldName());
  // Fields of data sets made and dropped again leave answers behind: they are let go in bulk.
  if (triggeredFields_.size() >= 4096) triggeredFields_.clear();
  // Overwrites an entry left at this address under an earlier name, so the comparison of names
  // above succeeds next time.
  triggeredFields_[&field] = TFieldTriggered{field.FieldName(), triggered};
  return triggered;
}

// Returns the formula when writing its result would give this customizer's own events nothing to
// do, and null otherwise. The pointer is borrowed: it stays valid through the reference that
// TriggeredBy stores beside it in Calc.
TExpressionListLinkedInfo* TLayerCustomizer::UnheardFormula(TLinkedFieldInfo& info) const {
  // A kind of its own may do more on a change than the formula kind.
  auto* formula = dynamic_cast<TExpressionListLinkedInfo*>(&info);
  if (!formula || typeid(*formula) != typeid(TExpressionListLinkedInfo)) return nullptr;
  // What this customizer's events of the parent field would act on: its own linked field, the
  // linked and calculated fields it triggers, the dependants it clears.
  const std::string& parent = info.FieldName;
  if (FindLinkedField(parent)) return nullptr;
  for (const auto& entry : linkedFields_)
    if (entry.second->IsTriggerField(parent)) return nullptr;
  for (const auto& entry : calcFields_)
    if (entry.second->IsTriggerField(parent)) return nullptr;
  // The keys of dependentReferences_ are upper case, so the name must be converted before the
  // lookup. A key with an empty list of dependants also closes the quiet path.
  if (dependentReferences_.count(Text::UpperCase(parent)) != 0) return nullptr;
  return formula;
}

Ref<TLinkedFieldInfo> TLayerCustomizer::FindLinkedField(const std::string& fieldName) const {
  auto it = FindIn(linkedFields_, fieldName);
  return it == linkedFields_.end() ? nullptr : it->second;
}

void TLayerCustomizer::CreateFactory() {
  factory_ =
      std::make_unique<TLinkedFieldInfoFactory>(Ulinkedfields::CreateLinkedFieldInfoFactory());
}

// ---- Linked fields ------------------------------------------------------------------------------

void TLayerCustomizer::ReloadLinkedFields() {
  // Both lists are emptied before the description is asked for, so a customizer without one ends
  // up with no linked fields rather than old ones. Calculated fields are not rebuilt here; that
  // takes a call of CreateCalcFields.
  ClearLinkedFields();
  ClearCalcFields();
  Ref<ILayerDescription> description = GetDescription();
  if (!description) return;
  for (const std::string& name : *LinkedFieldNames(*description->GetFieldsDescription()))
    CreateLinkedFields(name);
}

// Creates the linked field on demand. The result is null when there is no description, the field
// is unknown, or the field has no linked kind.
Ref<IObject> TLayerCustomizer::GetLinkedFieldInfo(const std::string& fieldName) {
  return Ref<IObject>(CreateLinkedFields(fieldName));
}

// Creates the linked fields that the listed fields need, or those of the whole layer when the list
// is blank. Names are first turned into description ids, then matched against the filtered fields.
// The result counts the fields matched, including those whose linked field already existed or for
// which none was made.
int TLayerCustomizer::CreateLinkedFieldsFor(const std::string& fieldNames) {
  Ref<ILayerDescription> description = GetDescription();
  if (!description) return 0;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  std::vector<int32_t> ids;
  const bool all = Text::Trim(fieldNames).empty();
  if (!all) {
    for (const std::string& name : Text::CommaTextSplit(fieldNames)) {
      // Find also moves the description to the field, and the reads below refer to that position.
      // Unknown names are skipped without an error.
      if (!fields->Find(name)) continue;
      if (fields->FieldType() == 13 || !fields->HandlerName().empty()) ids.push_back(fields->ID());
      // A field of role 4 brings in the field it is linked to: if its LinkedField is 17, id 17 is
      // added, and the linked field of that master is created as well.
      const Variant master = fields->LinkedField();
      if (fields->FieldRole() == 4 && !master.IsNull() && master.AsInteger() != 0)
        ids.push_back(master.AsInteger());
    }
  }
  Ref<IList> selected = fields->SelectFields(kLinkedFieldsFilter);
  int processed = 0;
  for (int i = 0; i < selected->Size(); ++i) {
    Ref<ILayerFieldDescription> field = Supports<ILayerFieldDescription>(selected->Get(i));
    if (!field) continue;
    if (!all && std::find(ids.begin(), ids.end(), field->ID()) == ids.end()) continue;
    CreateLinkedFields(field->FieldName());
    ++processed;
  }
  return processed;
}

// Connects a reference book to its source layer and gathers in dependents the host fields of its
// optional links. The description must already stand on the field, as it does after the Find in
// CreateLinkedFields, because name, type and formula are read from the current position.
void TLayerCustomizer::AttachHandbook(ILayerHandbookObject& book, TLinkedFieldInfo& info,
                                      ILayerFieldsDescription& fields,
                                      std::vector<std::string>& dependents) {
  const std::string name = fields.FieldName();
  std::string alias, linkText;
  if (fields.FieldType() == 13) {
    const std::string formula = Text::Trim(fields.Formula());
    if (!formula.empty() && formula.front() == '@') linkText = Text::Trim(formula.substr(1));
    alias = fields.RawClsName();
    // "Alias:links" in the classifier name gives both.
    const size_t colon = alias.find(':');
    // Links given in the classifier name replace those taken from the formula. "Books:Code" has
    // its colon at 5, which gives the alias "Books" and the link text "Code".
    if (colon != std::string::npos) {
      linkText = alias.substr(colon + 1);
      alias = alias.substr(0, colon);
    }
  } else {
    // Other field types have no classifier name to fall back on here, so the source must come from
    // the formula. "@Books:Code" gives the alias "Books" and the link text "Code"; without a colon
    // the whole text after "@" is the alias.
    const std::string formula = Text::Trim(fields.Formula());
    if (formula.empty() || formula.front() != '@')
      throw EBaseException(
          Text::Format("Не определен слой-источник для разыменовки поля %s", {name}));
    if (!Manager())
      throw EBaseException("TLayerCustomizer.CreateLinkedFields: менеджер слоев не определен");
    const std::string text = formula.substr(1);
    const size_t colon = text.find(':');
    alias = Text::Trim(text.substr(0, colon));
    if (colon != std::string::npos) linkText = text.substr(colon + 1);
    const std::string linked = fields.LinkedName();
    // The field is made a trigger of its own book, linked to "ID" when the description names no
    // other field, so a new value in it reaches the book through TriggeredBy.
    TFieldLinkInfo* self = info.AddLink(linked.empty() ? "ID" : linked, name, lfTrigger);
    book.AddFieldLink(*self, true);
  }
  Ref<TLayer> layer = layer_.Lock();
  book.AttachToLayer(layer ? Ref<ILayer>(static_cast<ILayer*>(layer.get())) : nullptr, alias,
                     Variant(fields.AggregationType() == 3));
  book.SetFieldLinks(linkText);
  book.SetValidateValues(fields.ValidateValues() != 0);
  // With this option bit set no host is recorded, so the book adds nothing to what FieldChange
  // clears.
  if (layer && (layer->GetLayerOptions() & 1) != 0) return;
  Ref<IList> links = book.GetHandbookFields();
  for (int i = 0; links && i < links->Size(); ++i) {
    Ref<IHandbookField> link = Supports<IHandbookField>(links->Get(i));
    if (!link || !link->GetIsOptional()) continue;
    const std::string host = Text::UpperCase(link->GetHostFieldName());
    // Creates the entry even when no dependant follows. CreateLinkedFields fills it later for the
    // hosts returned in dependents, and UnheardFormula already reacts to the key alone.
    dependentReferences_[host];
    if (std::find(dependents.begin(), dependents.end(), host) == dependents.end())
      dependents.push_back(host);
  }
}

// Finds or builds the linked field of one description field: make the object by kind, attach it to
// its source, add the links to the fields that depend on it, tell the layer, then add it to
// linkedFields_. A failure to find the source throws before the list is touched.
Ref<TLinkedFieldInfo> TLayerCustomizer::CreateLinkedFields(const std::string& fieldName) {
  Ref<ILayerDescription> description = GetDescription();
  if (!description) return nullptr;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  if (!fields->Find(fieldName)) return nullptr;
  // A repeated call returns the object made before, so callers may ask freely without building a
  // second one or adding its links twice.
  if (Ref<TLinkedFieldInfo> existing = FindLinkedField(fieldName)) return existing;
  // Taken from the description rather than from the argument, so the list carries the
  // description's own spelling. Name, type and handler are read now, while the description stands
  // on this field.
  const std::string name = fields->FieldName();
  const int type = fields->FieldType();
  const std::string handler = fields->HandlerName();

  Ref<TLinkedFieldInfo> info;
  if (!factory_) CreateFactory();
  if (type == 13) {
    // A process without reference books has no kind for references: the field stays plain.
    info = factory_->CreateInfo(Ulinkedfields::kReferenceFieldKind);
    if (!info) return nullptr;
  } else {
    // A field without a handler name has no linked field.
    if (Text::Trim(handler).empty()) return nullptr;
    info = factory_->CreateInfo(handler);
    if (!info)
      throw EBaseException(Text::Format("Неизвестный вид связанного поля \"%s\" у поля %s слоя %s",
                                        {handler, name, LayerAlias()}));
  }
  // Context and query manager are handed over before the object is attached to its source or given
  // its links.
  if (auto* ex = dynamic_cast<TLinkedFieldInfoEx*>(info.get())) {
    ex->SetContext(GetHostObject());
    ex->QueryManager = GetQueryManager();
  }
  // This kind has a fixed source. The formula and linked name must be written before the attach
  // step below, which reads them back from the description.
  if (handler == "FacialAcc") {
    fields->Edit();
    fields->SetFormula("@Платформа.СправочникЛицевыхСчетов");
    fields->SetLinkedName("Код");
    fields->Post();
  }
  std::vector<std::string> dependents;
  Ref<ILayerHandbookObject> book = Supports<ILayerHandbookObject>(info);
  // The second interface is asked for only when the first is absent, so an object offering both is
  // treated as a reference book and attached once.
  Ref<ILayerDataLinkedInfo> tree = book ? nullptr : Supports<ILayerDataLinkedInfo>(info);
  if (book) {
    AttachHandbook(*book, *info, *fields, dependents);
  } else if (tree) {
    const std::string formula = Text::Trim(fields->Formula());
    if (formula.empty() || formula.front() != '@')
      throw EBaseException(
          Text::Format("Не определен слой-источник для разыменовки поля %s", {name}));
    if (!Manager())
      throw EBaseException("TLayerCustomizer.CreateLinkedFields: менеджер слоев не определен");
    // The part before the first semicolon names the source and the rest is passed on as it stands:
    // "@Src;a;b" gives "Src" and "a;b". Without a semicolon the second part is an empty string.
    const std::string text = formula.substr(1);
    const size_t semicolon = text.find(';');
    Ref<TLayer> layer = layer_.Lock();
    tree->AttachToLayer(
        layer ? Ref<ILayer>(static_cast<ILayer*>(layer.get())) : nullptr, text.substr(0, semicolon),
        Variant(semicolon == std::string::npos ? std::string() : text.substr(semicolon + 1)));
  }
  info->FieldName = name;
  if ((type == 6 || type == 22) && !fields->ClsName().empty())
    info->SetParam("ClsName", Variant(fields->ClsName()));

  // Objects attached through ILayerDataLinkedInfo get no links from the description here; the
  // others get one for each field that is linked to this one and names its source field.
  if (!tree) {
    Ref<IList> linked = fields->GetLinkedFieldList(name);
    for (int i = 0; linked && i < linked->Size(); ++i) {
      Ref<ILayerFieldDescription> field = Supports<ILayerFieldDescription>(linked->Get(i));
      if (!field || field->LinkedName().empty()) continue;
      const int role = field->FieldRole();
      // Decides whether a change of the dependent field drives this object in turn. A role 4 field
      // does so if it can be edited; for type 13, a field of role 1 or 2 does so if it is not
      // hidden. A read-only role 4 field is still linked, but with flags 0.
      const bool trigger = (role == 4 && !field->ReadOnly()) ||
                           (type == 13 && (role == 1 || role == 2) && !field->Hidden());
      TFieldLinkInfo* link =
          info->AddLink(field->LinkedName(), field->FieldName(), trigger ? lfTrigger : 0);
      if (book) book->AddFieldLink(*link, role != 4);
      const std::string upper = Text::UpperCase(field->FieldName());
      // Each host of an optional link gets this field as a dependant, which is what FieldChange
      // clears when the host's value changes. The check below keeps a field from being entered
      // twice for a host that several books share.
      for (const std::string& host : dependents) {
        auto& cleared = dependentReferences_[host];
        if (std::none_of(cleared.begin(), cleared.end(),
                         [&](const auto& entry) { return entry.first == upper; }))
          cleared.emplace_back(upper, 1);
      }
    }
  }

  // The dependants to clear may have grown.
  ForgetTriggered();
  // The handler receives the object through the parameter, as it is not in linkedFields_ yet. If
  // the event throws, the list stays as it was.
  if (Ref<TLayer> layer = layer_.Lock()) {
    Ref<IParamValues> params = MakeRef<TParamValues>();
    params->Set_AsItf("Поле", Ref<IInterface>(info));
    layer->FireEvent("СозданиеСвязанногоПоля", params);
  }
  linkedFields_.emplace_back(name, info);
  // Needed a second time: a handler of the event above may have caused trigger answers to be kept
  // while the new object was still outside the list.
  ForgetTriggered();
  return info;
}

// ---- Calculated fields --------------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> TLayerCustomizer::MappingFormulas(
    const std::string& mapping, const std::string& alias) {
  // Turns a mapping into pairs of target field and formula, without an enclosing aggregate
  // function. "Total=sum(Price*Qty);Code" gives the single pair Total and Price*Qty, because an
  // item without "=" carries no formula.
  std::vector<std::pair<std::string, std::string>> formulas;
  for (const std::string& item : SplitMapping(mapping)) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = Text::Trim(item.substr(0, eq));
    std::string value = Text::Trim(item.substr(eq + 1));
    const std::string lower = Text::LowerCase(value.substr(0, 4));
    if (lower == "sum(" || lower == "min(" || lower == "max(" || lower == "avg(") {
      // Only a wrapper that closes is taken off; an unclosed one is refused rather than
      // cutting the last character off the formula.
      if (value.back() != ')')
        throw EBaseException(Text::Format(
            "TLayerCustomizer.CreateCalcFields: незакрытая скобка функции в элементе \"%s\" "
            "слоя %s",
            {item, alias}));
      // Four characters go at the front and one at the back: "sum(A+B)" has 8 characters, so 3 are
      // taken from position 4, leaving "A+B".
      value = Text::Trim(value.substr(4, value.size() - 5));
    }
    // Drops items such as "X=" and also "X=sum()", whose formula is empty once the wrapper is
    // gone.
    if (!name.empty() && !value.empty()) formulas.emplace_back(name, value);
  }
  return formulas;
}

// Fills result without touching calcFields_. On a workplace server the formulas come straight from
// the description; elsewhere the solver builds operations, which become either formulas or fetches
// that run an operation again.
void TLayerCustomizer::CollectCalcFields(
    std::vector<std::pair<std::string, Ref<TLinkedFieldInfo>>>& result) {
  Ref<ILayerDescription> description = GetDescription();
  if (!description) return;
  auto expression = [&](const std::string& name, const std::string& formula) {
    auto info = MakeRef<TExpressionListLinkedInfo>();
    info->FieldName = name;
    info->SetParam("Formula", Variant(formula));
    result.emplace_back(name, Ref<TLinkedFieldInfo>(info));
  };
  if (Uprojectutils::GetSystemType() == Uprojectutils::stWorkplaceServer) {
    Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
    for (fields->First(); !fields->Eof(); fields->Next()) {
      const std::string formula = fields->Formula();
      // Only a formula wholly enclosed in one kind of quote counts, with at least one character
      // inside: "A+B" in quotes yields A+B, while an empty pair of quotes has size 2 and is passed
      // over.
      if (formula.size() > 2 && (formula.front() == '"' || formula.front() == '\'') &&
          formula.back() == formula.front())
        expression(fields->FieldName(), formula.substr(1, formula.size() - 2));
    }
    return;
  }
  Ref<TLayer> layer = layer_.Lock();
  if (!layer || !Manager()) return;
  // Most layers compute nothing: without a formula to compile no solve info (two data sets) is
  // made and no operation built; a detail is customized per header record.
  ILayerSolverPart& solver = Manager()->GetSolver<ILayerSolverPart>();
  if (!solver.HasFormulasToCompile(*description->GetFieldsDescription())) return;
  const Ref<ILayer> self(static_cast<ILayer*>(layer.get()));
  TLayerSolveInfo info(self);
  solver.BuildOperations(info, self);
  // Formulas that compile to no operation make no set of operations of their own either.
  if (info.Operations.IsEmpty()) return;
  // The operations the calculated fields recalculate their records by: a set of their own, so
  // that the identifiers they keep are those of the set they run against (a build numbers its
  // operations anew each time), and without the solve info's hold on the layer.
  auto operationsRef = MakeRef<TLayerSolveOperations>();
  operationsRef->SetRows(info.Operations.Rows());
  TLayerSolveOperations& operations = *operationsRef;
  for (operations.First(); !operations.Eof(); operations.Next()) {
    const int type = operations.GetOperationType();
    const std::string fieldName = operations.GetFieldName();
    const std::string mapping = operations.GetFieldsMapping();
    const bool ownLayer = operations.GetSourceLayerName().empty();
    // An operation of type 1 without a source layer computes within the record, so each item of
    // its mapping becomes a formula field of its own.
    if (type == 1 && ownLayer) {
      for (const auto& [name, formula] : MappingFormulas(mapping, LayerAlias()))
        expression(name, formula);
      continue;
    }
    // What remains of interest are operations that bring values in: type 1 with a source layer,
    // and type 3. Those with an insert flag are left out, as are other types.
    const bool fetch = (type == 1 && !ownLayer) || type == 3;
    if (!fetch || operations.GetInsertFlag() != 0) continue;
    auto calc = MakeRef<TLinkedCalcFieldInfo>();
    calc->FieldName = fieldName;
    calc->OperationID = operations.GetOperationID();
    calc->Operations = operationsRef;
    calc->Layer = self;
    // Every key is followed by a comma and the list starts with one, so keys A and B give ",A,B,".
    // A search for ",A," then cannot hit part of a longer name.
    calc->Sources = ",";
    for (const std::string& item : Text::CommaTextSplit(operations.GetKeys())) {
      const std::string key = NamePart(item);
      if (key.empty()) continue;
      // Key fields are the triggers, so a change in one of them leads TriggeredBy to this fetch.
      calc->AddLink("LayerCalc", key, lfTrigger);
      calc->Sources += key + ",";
    }
    // Targets takes the left side of each mapping item, the fields that the operation fills.
    for (const std::string& item : SplitMapping(mapping))
      if (!item.empty()) calc->Targets.push_back(NamePart(item));
    result.emplace_back(fieldName, Ref<TLinkedFieldInfo>(calc));
  }
}

// The fields are gathered in a local list first. If a formula or mapping is refused with an
// exception, calcFields_ is left empty rather than half filled.
void TLayerCustomizer::CreateCalcFields() {
  ClearCalcFields();
  std::vector<std::pair<std::string, Ref<TLinkedFieldInfo>>> fields;
  CollectCalcFields(fields);
  calcFields_ = std::move(fields);
  if (!calcFields_.empty()) OrderCalcFields();
  ForgetTriggered();
}

// Sorts by a depth-first walk: before a formula is appended, the calculated fields it links to are
// visited. If Total reads Net and Net reads Price, the result is Price, Net, Total, whatever the
// order in work. Of several entries with the same name, the first one is kept.
void TLayerCustomizer::OrderCalcFields() {
  const std::vector<std::pair<std::string, Ref<TLinkedFieldInfo>>> work = std::move(calcFields_);
  calcFields_.clear();
  std::vector<std::string> path;
  auto ordered = [&](const std::string& name) {
    return FindIn(calcFields_, name) != calcFields_.end();
  };
  std::function<void(const std::pair<std::string, Ref<TLinkedFieldInfo>>&)> visit =
      [&](const auto& entry) {
        // Fetches are appended at once and their key links are not followed, so they neither wait
        // for other fields nor take part in the search for cycles.
        if (dynamic_cast<TLinkedCalcFieldInfo*>(entry.second.get())) {
          if (!ordered(entry.first)) calcFields_.push_back(entry);
          return;
        }
        for (const auto& link : entry.second->Links()) {
          // path holds the dependencies now being visited, but not the field the walk began with.
          // A cycle A, B, A is therefore noticed on the second visit to A, when its link to B is
          // found in path.
          if (std::any_of(path.begin(), path.end(),
                          [&](const std::string& p) { return Same(p, link->FieldName); }))
            throw EBaseException(
                "Обнаружена циклическая зависимость между вычислимыми полями в слое " +
                LayerAlias());
          // Links to plain fields are not in work and put no condition on the order; those already
          // placed need no second visit.
          auto dependency = FindIn(work, link->FieldName);
          if (dependency == work.end() || ordered(dependency->first)) continue;
          path.push_back(dependency->first);
          visit(*dependency);
          path.pop_back();
        }
        if (!ordered(entry.first)) calcFields_.push_back(entry);
      };
  for (const auto& entry : work) visit(entry);
}

// ---- Field events -------------------------------------------------------------------------------

void TLayerCustomizer::FieldValidate(TField& field) {
  // While copies are being inserted, neither validation nor change handling runs, the assigned
  // handlers included.
  if (insertingCopies_) return;
  TStaticSet* dataSet = field.DataSet();
  TRecordBuffer record = dataSet ? dataSet->ActiveBuffer() : nullptr;
  // Taken over at the end: the fields written below validate values of their own.
  Variant oldValue =
      record && field.Sector() ? field.Sector()->GetBufVariant(record) : Variant::Null();
  if (dataSet && !linkedFields_.empty()) {
    const std::string name = field.FieldName();
    // Kept while it runs: a kind may change the lists.
    const std::shared_ptr<const TTriggered> triggered = TriggeredBy(field);
    Ref<ILayerFieldsDescription> fields;
    if (Ref<ILayerDescription> description = GetDescription())
      fields = description->GetFieldsDescription();
    // Find moves the description to this field, so the flag read after it belongs to the field
    // being validated. It must stay ahead of ValidateValues in the condition.
    if (triggered->Own && fields && fields->Find(name) && fields->ValidateValues() != 0) {
      std::string message;
      if (!triggered->Own->ValidateParentField(*dataSet, message)) throw EBaseException(message);
    }
    // Objects that are not reference books are told of the change already at validation, and again
    // from FieldChange, which runs the whole Linked list. Books are asked whether they accept the
    // value.
    for (const Ref<TLinkedFieldInfo>& info : triggered->Linked) {
      Ref<ILayerHandbookObject> book = Supports<ILayerHandbookObject>(info);
      if (!book) {
        info->FieldChanged(*dataSet, name);
        continue;
      }
      std::string message;
      if (book->ValidateFieldValue(field, message)) continue;
      // A refusal may come from book data loaded earlier, so the layer is reset and the value
      // tried once more before it counts as refused.
      book->ResetHandbookLayer();
      message.clear();
      if (book->ValidateFieldValue(field, message)) continue;
      bool raise = false;
      if (fields && fields->Find(info->FieldName)) {
        // A refused value stops the edit in two cases: the book belongs to the changed field
        // itself and that field demands validation, or the book's field is of type 13 or 14. In
        // other cases the refusal is passed over and the edit goes on.
        const int parentType = fields->FieldType();
        raise = (fields->ValidateValues() != 0 && Same(info->FieldName, name)) ||
                parentType == 13 || parentType == 14;
      }
      if (raise) throw EBaseException(message);
    }
  }
  if (OnFieldValidate) OnFieldValidate(field);
  // Stored for the FieldChange that follows. When validation throws, this point is not reached and
  // the refused edit leaves no old value behind.
  oldValue_ = std::move(oldValue);
  valuePending_ = true;
}

void TLayerCustomizer::FieldChange(TField& field) {
  if (insertingCopies_) return;
  TStaticSet* dataSet = field.DataSet();
  const bool pending = valuePending_;
  // The flag and the value are taken at once, before other code runs, because fields written
  // further down go through their own validate and change pair over the same two members.
  valuePending_ = false;
  // The value before this change: the fields written below validate values of their own.
  const Variant oldValue = pending ? std::move(oldValue_) : Variant::Null();
  if (dataSet && (!linkedFields_.empty() || !calcFields_.empty())) {
    const std::shared_ptr<const TTriggered> triggered = TriggeredBy(field);
    if (triggered->Own && !field.IsNull()) triggered->Own->RefreshLinkedValues(*dataSet);
    if (!triggered->Linked.empty() || !triggered->Calc.empty()) {
      // Copied: a handler may rename the field.
      const std::string name = field.FieldName();
      for (const Ref<TLinkedFieldInfo>& info : triggered->Linked)
        info->FieldChanged(*dataSet, name);
      // A formula whose parent this customizer's events leave alone writes its number without
      // them while nothing else hears field events; whether anything does is asked again after
      // any other kind ran.
      TExpressionListLinkedInfo::TUnheardHooks hooks;
      OwnFieldHooks(hooks.Validate, hooks.Change);
      hooks.TriggersUnder = triggered->Links;
      // Holds -1 for not yet asked, 0 for heard and 1 for unheard. With a formula, a fetch and a
      // formula in Calc, the question is put twice, since the fetch between them sets it back to
      // -1.
      int unheard = -1;
      for (size_t i = 0; i < triggered->Calc.size(); ++i) {
        TExpressionListLinkedInfo* formula = triggered->UnheardCalc[i];
        if (formula && unheard < 0) unheard = FieldEventsUnheard() ? 1 : 0;
        if (formula && unheard == 1) {
          formula->FieldChangedUnheard(*dataSet, name, hooks);
        } else {
          triggered->Calc[i]->FieldChanged(*dataSet, name);
          unheard = -1;
        }
      }
    }
  }
  // Dependants are cleared only when a known value is really left: 5 to 7 and 5 to null clear
  // them, while null to 5 and 5 to 5 do not.
  if (dataSet && pending && !dependentReferences_.empty() && !oldValue.IsNull() &&
      !(!field.IsNull() && field.Value() == oldValue)) {
    auto it = dependentReferences_.find(Text::UpperCase(field.FieldName()));
    if (it != dependentReferences_.end() && !KeepReferences()) {
      // Copied: clearing a field runs its own events.
      const auto cleared = it->second;
      // Skips fields absent from this data set and those already null, so no needless events are
      // started.
      for (const auto& [clearedName, kind] : cleared)
        if (TField* target = dataSet->FindField(clearedName); target && !target->IsNull())
          target->Clear();
    }
  }
  // Runs last, so the handler sees the record after linked values, formulas and cleared dependants
  // are done.
  if (OnFieldChange) OnFieldChange(field);
}

// Tells whether a formula may write its result without field events. With no handlers assigned
// nothing listens; otherwise the layer must confirm it for exactly these handlers, and without a
// layer the answer is no.
bool TLayerCustomizer::FieldEventsUnheard() {
  // A class of its own may do more on a field event.
  if (typeid(*this) != typeid(TLayerCustomizer)) return false;
  if (!OnFieldValidate && !OnFieldChange) return true;
  Ref<TLayer> layer = layer_.Lock();
  return layer && layer->FieldEventsUnheard(OnFieldValidate, OnFieldChange);
}

// A missing layer, context or variable, like an empty value, means the dependants are cleared;
// only a value that reads as true keeps them.
bool TLayerCustomizer::KeepReferences() {
  Ref<TLayer> layer = layer_.Lock();
  Ref<IVariables> context = layer ? layer->GetContextParams() : nullptr;
  if (!context || !context->Exists(kKeepReferences)) return false;
  const Variant keep = context->GetValue(kKeepReferences);
  return !keep.IsNull() && !keep.IsEmpty() && VariantToBool(keep);
}

// ---- Reference-book data ------------------------------------------------------------------------

Ref<IInterface> TLayerCustomizer::GetLinkedFieldData(const std::string& fieldName) {
  Ref<ILayerDescription> description = GetDescription();
  if (!description || !description->GetFieldsDescription()->Find(fieldName)) return nullptr;
  // The linked field is created if it does not exist yet, so data can be asked for before any
  // reload. Fields whose object is not a reference book give null.
  Ref<ILayerHandbookObject> book = Supports<ILayerHandbookObject>(CreateLinkedFields(fieldName));
  if (!book) return nullptr;
  // The book is opened before its layer is asked for, and the result is null if there is still no
  // layer afterwards.
  book->OpenHandbook();
  Ref<ILayer> layer = book->GetHandbookLayer();
  return layer ? layer->GetDataSetAdapter() : nullptr;
}
