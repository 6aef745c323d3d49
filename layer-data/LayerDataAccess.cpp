/*
 * Reads the records of a layer into a data set, from writing the select to loading the rows.
 * OpenData drives the work: it marks fields whose columns are absent, takes the select template,
 * puts joins and filter into its macros, and loads. FetchIntoDataSet loads plain requests straight
 * into the target; when it declines, FetchThroughMerge loads a separate set and merges it by a
 * "field=source" rule. The template and the column plan of plain requests are kept beside the
 * description's fields and shared between opens, so whatever they depend on must be compared
 * before reuse.
 */
#include "layer-data/LayerDataAccess.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "layer-data/LayerDataSupport.h"
#include "layer-data/LayerSaveQueries.h"
#include "layer-data/NaturalKeys.h"
#include "layer-model/KeptFieldsReadings.h"
#include "layer-model/MetadataCache.h"
#include "platform/core/Text.h"
#include "platform/dataset/Hooks.h"
#include "platform/events/ControllerNames.h"
#include "platform/events/Logging.h"

namespace {

using Ulayerdata::TLayerFieldInfo;

//! Where a column line of the select takes its value from.
std::string ColumnExpression(const TLayerSelectRequest& request, const std::string& fieldName,
                             const std::string& column) {
  // An aggregate asked for the field wins. Otherwise a group list wraps the column in MAX, since a
  // column outside GROUP BY may not stand bare. With "sum" for Amount the line reads
  // "sum(ld.Amount) as Amount".
  const std::string aggregate = request.AggregateOf(fieldName);
  if (!aggregate.empty()) return aggregate + "(ld." + column + ") as " + column;
  if (!Text::Trim(request.GroupFields).empty()) return "MAX(ld." + column + ") as " + column;
  return "ld." + column;
}

//! The SQL type of the typed null that stands for a missing column.
std::string NullType(int fieldType) {
  switch (fieldType) {
    case 1:
    case 6:
    case 7:
    case 8:
      return "integer";
    case 2:
    case 4:
    case 5:
    case 11:
      return "float";
    default:
      return "varchar(2048)";
  }
}

//! The select list of a ready list of field names: every name a field of the layer.
std::string ReadyFieldList(const std::vector<TLayerFieldInfo>& fields,
                           const TLayerSelectRequest& request) {
  std::string list;
  for (const std::string& raw : Text::DelimitedTextSplit(request.Fields, ',')) {
    const std::string name = Text::Trim(raw);
    // Stray commas are harmless: "ID,,Name" reads as two fields. Only a list that yields no field
    // at all is refused, after the loop.
    if (name.empty()) continue;
    const TLayerFieldInfo* field = Ulayerdata::FindFieldInfo(fields, name);
    if (!field)
      throw ELayerSelectError(
          {}, "Список полей для выборки: поле \"" + name + "\" не является полем слоя",
          "BuildLayerSelect");
    if (field->IsBlob())
      throw ELayerSelectError(
          {}, "Список полей для выборки: поле \"" + name + "\" хранится вне таблицы слоя",
          "BuildLayerSelect");
    // A field kept over several columns adds each of them under its own column name, which is how
    // the merge rule looks for them later.
    for (const std::string& part : field->Columns()) {
      if (!list.empty()) list += ", ";
      if (field->MissingInDatabase())
        list += "cast(null as " + NullType(field->FieldType) + ") " + part;
      else
        list += ColumnExpression(request, field->FieldName, part);
    }
  }
  if (list.empty())
    throw ELayerSelectError({}, "Список полей для выборки не содержит полей слоя",
                            "BuildLayerSelect");
  return list;
}

//! The select of a plain request, with the alias and table it was written for.
struct TKeptSelect {
  std::string Alias, Table, Text;
};

//! The select template of a request. That of a plain request (every stored field: no list,
//! grouping or aggregate) is kept beside the description's fields until they change: a detail
//! is opened per header record from its prototype's description, and its select was written
//! anew at each open. The data sets opened with it share the kept text.
std::shared_ptr<const std::string> LayerSelect(const Ref<ILayerDescription>& description,
                                               const std::vector<TLayerFieldInfo>& fields,
                                               const TLayerSelectRequest& request) {
  if (request.Grouping || !request.Aggregates.empty() || !Text::Trim(request.Fields).empty() ||
      !Text::Trim(request.GroupFields).empty())
    return std::make_shared<const std::string>(
        Ulayerdataaccess::BuildLayerSelect(description, fields, request));
  static const char kKind = 0;  // its address tells this reading from others kept
  Ref<ILayerFieldsDescription> described = description->GetFieldsDescription();
  const std::string alias = description->Alias(), table = description->TableName();
  // Alias and table are written into the text but are not part of the fields, so a change to
  // either would not be noticed by the fields alone. They are compared here before a kept select
  // is used.
  std::shared_ptr<const TKeptSelect> kept = Ukeptfieldsreadings::KeptOrMade<TKeptSelect>(
      described.get(), &kKind,
      [&](const TKeptSelect& select) { return select.Alias == alias && select.Table == table; },
      [&] {
        return std::make_shared<const TKeptSelect>(TKeptSelect{
            alias, table, Ulayerdataaccess::BuildLayerSelect(description, fields, request)});
      });
  // The returned pointer shares ownership of the whole kept record while pointing at its text. The
  // address has to be taken first, because the move on the next line empties `kept`.
  const std::string* text = &kept->Text;
  return std::shared_ptr<const std::string>(std::move(kept), text);
}

}  // namespace

void TLayerSelectRequest::SetAggregate(const std::string& fieldName, const std::string& function) {
  // The name is stored folded, so lookups ignore case, and a second call for the same field
  // replaces the first function.
  Aggregates[Text::FoldCase(fieldName)] = function;
}

std::string TLayerSelectRequest::AggregateOf(const std::string& fieldName) const {
  auto it = Aggregates.find(Text::FoldCase(fieldName));
  return it == Aggregates.end() ? std::string() : it->second;
}

namespace Ulayerdataaccess {

// Replaces each "?" outside quotes with a named parameter and stores its value under that name.
// With the prefix "pF", the text "A = ? and B = '?'" becomes "A = @pF1 and B = '?'" and one value
// is bound as pF1. Too few or too many values raise an error, so a query never runs with values
// shifted against their places.
std::string NameMarkers(const TSQLCondition& condition, const std::string& prefix,
                        TSqlParams& params) {
  std::string out;
  size_t next = 0;
  char quote = 0;
  for (size_t i = 0; i < condition.Text.size(); ++i) {
    const char c = condition.Text[i];
    // A doubled quote inside a literal closes it and opens it again at once, so a "?" after it
    // still counts as quoted text.
    if (quote) {
      if (c == quote) quote = 0;
      out += c;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      out += c;
      continue;
    }
    if (c != '?') {
      out += c;
      continue;
    }
    if (next >= condition.Params.size())
      throw ELayerSelectError({}, "Условие выборки: параметров меньше, чем мест для них",
                              "OpenData");
    const std::string name = prefix + std::to_string(next + 1);
    params.SetParam(name, condition.Params[next++]);
    out += "@" + name;
    // A marker must not run into a following name character.
    const char after = i + 1 < condition.Text.size() ? condition.Text[i + 1] : ' ';
    if (std::isalnum(static_cast<unsigned char>(after)) || after == '_' || after == '$') out += ' ';
  }
  if (next != condition.Params.size())
    throw ELayerSelectError({}, "Условие выборки: параметров больше, чем мест для них", "OpenData");
  return out;
}

// Function names go into the SQL text as they are written, so BuildLayerSelect accepts just this
// list, in either case of letters.
bool IsKnownAggregate(const std::string& function) {
  for (const char* known : {"sum", "min", "max", "avg", "count"})
    if (Text::SameText(function, known)) return true;
  return false;
}

std::string LayerTableName(const Ref<ILayerDescription>& description) {
  return Usqlscript::CheckIdentifier(description->TableName());
}

void ShowWarning(const std::string& text) {
  Ref<IController> controller;
  // Only the creation is guarded: without a registered controller the text goes to the log, while
  // an error raised in showing the warning reaches the caller.
  try {
    controller = Ucontrollersitf::CreateController(Ucontrollernames::kShowWarning);
  } catch (const EClassNotSupported&) {
    Ulogging::Log(text);
    return;
  }
  controller->Perform(TParamValues::Create({{"Текст", text}}));
}

std::string BuildLayerSelect(const Ref<ILayerDescription>& description,
                             const TLayerSelectRequest& request) {
  return BuildLayerSelect(description, Ulayerdata::ReadFieldInfos(description), request);
}

// Returns a template, not a finished statement: @pDistinct, @pJoins and @pFilter stay in it for
// OpenData to replace. Each column line ends in a comma and a line break, three characters that
// are cut off once the list is complete. The select list and the group list are built side by
// side, and the second is used only when the request groups.
std::string BuildLayerSelect(const Ref<ILayerDescription>& description,
                             const std::vector<TLayerFieldInfo>& fields,
                             const TLayerSelectRequest& request) {
  for (const auto& [field, function] : request.Aggregates)
    if (!IsKnownAggregate(function))
      throw ELayerSelectError(
          {}, "Агрегатная функция \"" + function + "\" поля \"" + field + "\" не поддерживается",
          "BuildLayerSelect");
  bool grouping = request.Grouping;
  const bool hasGroupList = !Text::Trim(request.GroupFields).empty();
  // Aggregates are written over columns of the layer's table, while the value of a blob field
  // comes from a joined one, so the pair is refused before any text is made.
  for (const TLayerFieldInfo& f : fields)
    if (!request.AggregateOf(f.FieldName).empty() && f.IsBlob())
      throw ELayerSelectError({}, "Агрегатная функция не применима к полю \"" + f.FieldName + "\"",
                              "BuildLayerSelect");

  // No space stands before @pDistinct because the replacement brings its own: " distinct" or
  // nothing.
  std::string text =
      "/*" + Ulayerdata::CommentText(description->Alias()) + "*/\r\nselect@pDistinct\r\n";
  std::string joins, group;
  int blobCounter = 0;
  if (!Text::Trim(request.Fields).empty()) {
    const std::string list = ReadyFieldList(fields, request);
    // The space before the line break makes the ending three characters long, the same length as a
    // comma and line break, so the common cut further down fits this branch too.
    text += "    " + list + " \r\n";
    group = list + " \r\n";
  } else {
    for (const TLayerFieldInfo& f : fields) {
      // As an unsigned number the role -1 becomes a very large one, so the single test "role < 3"
      // keeps out negative roles as well. When grouping, roles 1 and 2 form the group, and plain
      // fields of role 0 are added below under max.
      const unsigned role = static_cast<unsigned>(f.FieldRole);
      const bool takesPart = (role < 3 && !grouping) || ((role == 1 || role == 2) && grouping);
      if (takesPart) {
        if (f.IsComposite()) {
          for (const std::string& part : f.Columns()) {
            if (f.MissingInDatabase())
              text += " cast(null as varchar(" + std::to_string(f.FieldSize + 2) + ")) " + part +
                      ",\r\n";
            else
              text += "    " + ColumnExpression(request, f.FieldName, part) + ",\r\n";
            group += "    ld." + part + ",\r\n";
          }
        } else if (f.IsBlob()) {
          // A column named "BLOB" + digit fixes the value index; otherwise the column holds it.
          const int fixed = f.FixedBlobIndex();
          // For a column named "BLOB3" the join is lb3 with ValueIndex = 3, and the counter then
          // moves to 4. A following blob field without a fixed index is joined as lb4 and takes
          // its ValueIndex from its own column in the layer's table.
          if (fixed >= 0) blobCounter = fixed;
          const std::string n = std::to_string(blobCounter);
          const std::string valueIndex = fixed >= 0 ? n : "ld." + f.Column();
          // A left join keeps the records that have no stored value; their field reads null.
          joins += "    left join LayerBlobs lb" + n + " on ((lb" + n +
                   ".RecordID = ld.ID) and (lb" + n + ".ValueIndex = " + valueIndex + "))\r\n";
          text += "    lb" + n + ".ValueData " + f.Column() + ",\r\n";
          group += "    lb" + n + ".ValueData,\r\n";
          ++blobCounter;
        } else if (f.MissingInDatabase()) {
          text += " cast(null as " + NullType(f.FieldType) + ") " + f.Column() + ",\r\n";
          group += "    ld." + f.Column() + ",\r\n";
        } else {
          text += " " + ColumnExpression(request, f.FieldName, f.Column()) + ",\r\n";
          group += "    ld." + f.Column() + ",\r\n";
        }
      }
      // Without a group list, a field of role 0 is not part of the group, so one value per group
      // has to be picked for it.
      if (grouping && !hasGroupList && f.FieldRole == 0 && !f.IsComposite() && !f.IsBlob())
        text += "    max(ld." + f.Column() + ") as " + f.Column() + ",\r\n";
    }
  }
  // Removes the last comma and line break; a comma left before "from" would break the statement.
  if (text.size() >= 3) text.resize(text.size() - 3);
  // OpenData searches for "@pJoins @pFilter" as one string, so the two macros must stay together
  // with exactly one space. The blob joins come before those of the request.
  text += "\r\nfrom\r\n    " + LayerTableName(description) + " ld\r\n" + joins + "@pJoins @pFilter";

  // A group list replaces the group collected above and switches grouping on even when the
  // request's flag is off.
  if (hasGroupList) {
    std::vector<std::string> items;
    int names = 0;
    for (const std::string& raw : Text::DelimitedTextSplit(request.GroupFields, ',')) {
      const std::string name = Text::Trim(raw);
      if (name.empty()) continue;
      const TLayerFieldInfo* f = Ulayerdata::FindFieldInfo(fields, name);
      if (!f)
        throw ELayerSelectError({}, "Группировка: поле \"" + name + "\" не является полем слоя",
                                "BuildLayerSelect");
      if (f->IsBlob())
        throw ELayerSelectError({}, "Группировка по полю \"" + name + "\" невозможна",
                                "BuildLayerSelect");
      ++names;
      for (const std::string& part : f->Columns()) items.push_back("ld." + part);
    }
    std::string list;
    for (const std::string& item : items) list += (list.empty() ? "" : ",") + item;
    // The list gets the same three-character ending that the line adding GROUP BY cuts off: "A,B"
    // ends up as "GROUP BY ld.A,ld.B" when each field has one column of its own name.
    group = list + ",\r\n";
    // A list made of nothing but commas names no field, so no GROUP BY is written.
    grouping = names > 0;
  }
  if (grouping && group.size() >= 3) text += "\r\n GROUP BY " + group.substr(0, group.size() - 3);
  return text;
}

std::string BuildLayerGroupTemplate(const Ref<ILayerDescription>& description, bool grouping,
                                    TStaticSet* resultSet, TStaticSet* target) {
  return BuildLayerGroupTemplate(description, Ulayerdata::ReadFieldInfos(description), grouping,
                                 resultSet, target);
}

// Writes the merge rule as "field=source" items parted by semicolons. A field Note kept in N1 and
// N2 gives "Note=N1+N2", or "Note=max(N1+N2)" when grouping and its role is 0. With `resultSet`
// given, only fields whose columns it holds are named; with no `target`, the state columns are
// named without checking that they exist.
std::string BuildLayerGroupTemplate(const Ref<ILayerDescription>& description,
                                    const std::vector<TLayerFieldInfo>& fields, bool grouping,
                                    TStaticSet* resultSet, TStaticSet* target) {
  std::string result;
  for (const TLayerFieldInfo& f : fields) {
    const unsigned role = static_cast<unsigned>(f.FieldRole);
    if (role < 3) {
      bool present = true;
      // One absent column is enough to drop the field, since its source could not be put together
      // from the rest.
      if (resultSet)
        for (const std::string& part : f.Columns())
          if (!resultSet->FindField(part)) present = false;
      if (present) {
        std::string source;
        for (const std::string& part : f.Columns()) source += (source.empty() ? "" : "+") + part;
        if (grouping && f.FieldRole == 0) source = "max(" + source + ")";
        result += f.FieldName + "=" + source + ";";
      }
    }
    // With role -1 the column is not in the usual select, so the layer's own number is written as
    // a constant: "LayerRef=15" for the layer 15.
    if (f.FieldRole == -1 && Text::SameText(f.FieldName, "LayerRef"))
      result += f.FieldName + "=" + std::to_string(description->ID()) + ";";
    // The state column of a validated reference exists only where the layer's data set has it.
    if (f.FieldType == 13 && f.ValidateValues &&
        (!target || target->FindField(f.FieldName + "$State")))
      result += f.FieldName + "$State=3;";
  }
  if (!result.empty()) result.pop_back();
  return result;
}

// Flags the fields whose columns the table lacks, so that the select writes typed nulls for them
// instead of naming columns that would make it fail. The flag is only set here, not cleared. The
// walk uses the description's own cursor and leaves it at the end, so callers must not count on
// its earlier position.
void CheckLayerFieldsInDatabase(const Ref<ILayerDescription>& description,
                                TQueryManager& queryManager, bool silent) {
  const std::string table = description->TableName();
  if (table == "CalcData") return;
  Ref<ILayersMetadataCache> cache = Ulayerutils::GetMetadataCache();
  if (!cache) return;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  std::vector<std::string> warnings;
  for (fields->First(); !fields->Eof(); fields->Next()) {
    const int role = fields->FieldRole();
    const std::string dbName = fields->DBName();
    const bool ownColumn = role != 3 && role != 4 && role != 5 && role != -1;
    // A name with a fixed blob index is no column of this table, as its value is joined from
    // LayerBlobs. Looking it up would flag the field wrongly.
    if (fields->SaveIntoDB() && ownColumn && Ulayerdata::FixedBlobIndexOf(dbName) < 0 &&
        !Text::Trim(dbName).empty()) {
      bool missing = false;
      for (const std::string& part : Ulayerdata::SplitColumns(dbName))
        if (!cache->FieldExists(table, part, queryManager)) {
          missing = true;
          break;
        }
      // The flag is written only when it is not set yet, so repeated opens do not edit the
      // description again.
      if (missing && !(fields->FieldFlags() & lffMissingInDatabase)) {
        fields->Edit();
        // A failed change is cancelled before the error goes on, so the description is not left in
        // the middle of an edit.
        try {
          fields->SetFieldFlags(fields->FieldFlags() | lffMissingInDatabase);
          fields->Post();
        } catch (...) {
          fields->Cancel();
          throw;
        }
      }
    }
    // Tested after the step above, so this reports both the fields flagged just now and those
    // flagged by an earlier call.
    if ((fields->FieldFlags() & lffMissingInDatabase) && !silent)
      warnings.push_back("Поле " + dbName + " не найдено в таблице " + table);
  }
  for (const std::string& text : warnings) ShowWarning(text);
}

}  // namespace Ulayerdataaccess

namespace {

//! Whether a merge-rule source is a plain column name.
bool IsColumnName(const std::string& text) {
  // Tells a plain source from an expression: "Name" and "Name$State" pass, "N1+N2" and "max(Name)"
  // do not. Bytes from 0x80 up are let through so that names with non-Latin letters in UTF-8 count
  // as names.
  if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  for (unsigned char c : text)
    if (!(std::isalnum(c) || c == '_' || c == '$' || c >= 0x80)) return false;
  return true;
}

//! What a fetch straight into a data set takes from each column of the select: the merge rule
//! of the description's fields worked out for the data set's fields. It is kept beside the
//! description's fields with the names of the fields it was made for: a detail is opened per
//! header record into a data set of the same fields, and the rule was written, split and folded
//! anew at every open.
struct TFetchPlan {
  // Compared before reuse because the rule may hold the layer's number as a constant.
  int64_t LayerID = 0;
  std::vector<std::string> FieldNames;  // the data set's, in order
  bool Fits = false;  // every item of the rule a field taking a column or a whole number
  // Keyed by the folded column name; one column may fill several fields.
  TQueryManager::TColumnFields ColumnFields;
  std::vector<std::pair<int, int64_t>> Constants;  // index of the field, its number
};

// Names are compared exactly and in order, because the plan's constants refer to fields by index:
// the same fields in another order need a plan of their own.
bool MadeFor(const TFetchPlan& plan, ILayerDescription& description, TStaticSet& dataSet) {
  if (plan.LayerID != description.ID() ||
      plan.FieldNames.size() != static_cast<size_t>(dataSet.FieldCount()))
    return false;
  for (size_t i = 0; i < plan.FieldNames.size(); ++i)
    if (plan.FieldNames[i] != dataSet.Fields(static_cast<int>(i))->FieldName()) return false;
  return true;
}

std::shared_ptr<const TFetchPlan> MakeFetchPlan(const Ref<ILayerDescription>& description,
                                                const std::vector<TLayerFieldInfo>& fields,
                                                TStaticSet& dataSet) {
  auto plan = std::make_shared<TFetchPlan>();
  // The layer and the field names are filled in before the first early return. A plan that does
  // not fit is thus still recognised by MadeFor, and the rule is not worked out again just to get
  // the same refusal.
  plan->LayerID = description->ID();
  for (int i = 0; i < dataSet.FieldCount(); ++i)
    plan->FieldNames.push_back(dataSet.Fields(i)->FieldName());
  std::vector<std::string> named;
  // The rule is made without grouping and without a result set, as a plain select brings the
  // columns of all stored fields. Passing the data set leaves out state fields it does not have.
  for (const std::string& raw : Text::DelimitedTextSplit(
           Ulayerdataaccess::BuildLayerGroupTemplate(description, fields, false, nullptr, &dataSet),
           ';')) {
    const size_t eq = raw.find('=');
    if (eq == std::string::npos) return plan;
    const std::string field = Text::Trim(raw.substr(0, eq));
    const std::string source = Text::Trim(raw.substr(eq + 1));
    TField* target = dataSet.FindField(field);
    if (!target) return plan;
    named.push_back(Text::FoldCase(field));
    int64_t number = 0;
    // "LayerRef=15" becomes a constant and "Name=FullName" a column taken by Name. A source such
    // as "N1+N2" has to be computed, which only the merge can do, so the plan is returned as not
    // fitting.
    if (TryStrToInt64(source, number))
      plan->Constants.emplace_back(target->Index(), number);
    else if (IsColumnName(source))
      plan->ColumnFields[Text::FoldCase(source)].push_back(field);
    else
      return plan;
  }
  // Fields the rule does not name take the column of their own name, if any.
  for (const std::string& name : plan->FieldNames) {
    std::string folded = Text::FoldCase(name);
    // Fields filled by a constant count as named too, so a column that happens to share the name
    // cannot overwrite the constant.
    if (std::find(named.begin(), named.end(), folded) == named.end())
      plan->ColumnFields[std::move(folded)].push_back(name);
  }
  plan->Fits = true;
  return plan;
}

std::shared_ptr<const TFetchPlan> FetchPlanOf(const Ref<ILayerDescription>& description,
                                              const std::vector<TLayerFieldInfo>& fields,
                                              TStaticSet& dataSet) {
  static const char kKind = 0;  // its address tells this reading from others kept
  Ref<ILayerFieldsDescription> described = description->GetFieldsDescription();
  return Ukeptfieldsreadings::KeptOrMade<TFetchPlan>(
      described.get(), &kKind,
      [&](const TFetchPlan& plan) { return MadeFor(plan, *description, dataSet); },
      [&] { return MakeFetchPlan(description, fields, dataSet); });
}

}  // namespace

// Loads the rows without a second data set. False means the target has not been changed yet, so
// OpenData can still take the merge; once the SQL is cleared below, the method either finishes
// with true or raises.
bool TLayerDataAccess::FetchIntoDataSet(const Ref<ILayerDescription>& description,
                                        const std::vector<TLayerFieldInfo>& fields,
                                        TStaticSet& dataSet, const TLayerSelectRequest& request,
                                        const std::string& sql, const TSqlParams& params) {
  // Ready field lists, grouping and aggregates take the merge, which groups and checks them.
  if (!Text::Trim(request.Fields).empty() || request.Grouping ||
      !Text::Trim(request.GroupFields).empty() || !request.Aggregates.empty())
    return false;
  // Rows go in as they are, so each must bring its ID from a plain column of that name. Other
  // layers take the merge, which can number the records itself.
  const TLayerFieldInfo* id = Ulayerdata::FindFieldInfo(fields, "ID");
  if (!id || id->FieldRole >= 3 || id->IsComposite() || id->IsBlob() ||
      !Text::SameText(Text::Trim(id->DBName), "ID"))
    return false;
  const std::shared_ptr<const TFetchPlan> plan = FetchPlanOf(description, fields, dataSet);
  if (!plan->Fits) return false;
  // Cleared so that Open has no query of its own to run: the rows come from AppendQuery, and
  // OpenData puts the select back afterwards.
  dataSet.SetSQL({});
  dataSet.Open();
  // A reference, not a copy: its size grows as rows arrive, and both `from` and `done` are
  // positions in this list.
  const std::vector<TRecordBuffer>& records = dataSet.Relation().Records();
  const size_t from = records.size();
  size_t done = from;  // the records that have their constants
  // Fills only the records added since the last call. If 100 rows arrive in an empty set and then
  // 150 more, the second call handles the records 100 to 249.
  auto fillConstants = [&] {
    for (const auto& [index, value] : plan->Constants) {
      const TSector* column = dataSet.Fields(index)->Sector();
      for (size_t i = done; i < records.size(); ++i) column->SetBufInteger(records[i], value);
    }
    done = records.size();
  };
  // A set that shows its rows as they arrive gets them complete: with their constants, and only
  // when no pump hook or calculated field would change them at the end.
  bool stopped = false;
  // Stays empty when nobody watches the load or when a hook would still change the rows; all
  // constants are then filled after the query.
  TQueryManager::TAppendProgress progress;
  if (dataSet.OnLoadProgress && !dataSet.OnPumpRecord && !dataSet.OnCalcFields)
    progress = [&](size_t) {
      fillConstants();
      dataSet.ShowArrived();
      // The hook is read again for every batch, after the rows were shown. If it has been removed
      // by then, the load simply goes on; an answer of false stops it.
      const TLoadProgressEvent hook = dataSet.OnLoadProgress;
      stopped = hook && !hook.Code(hook.Data, dataSet, dataSet.RecordCount());
      return !stopped;
    };
  queryManager_->AppendQuery(dataSet, sql, params, plan->ColumnFields, progress);
  // Handles the rows that came after the last progress call, or all of them when there was none.
  // It has to run before EndLoad, which closes the load over complete records.
  fillConstants();
  dataSet.EndLoad(from);
  // Marks the set as partial when the hook stopped the load, and as complete otherwise.
  dataSet.SetPartial(stopped);
  return true;
}

// Loads the select into a set of its own and merges that into the target by the field rule. This
// is the way for field lists, grouping, aggregates, sources that must be computed, and results
// without an ID.
void TLayerDataAccess::FetchThroughMerge(const Ref<ILayerDescription>& description,
                                         const std::vector<TLayerFieldInfo>& fields,
                                         TStaticSet& dataSet, const TLayerSelectRequest& request,
                                         const std::string& sql, const TSqlParams& params) {
  auto result = MakeRef<TStaticSet>();
  result->SetCachedUpdates(true);
  queryManager_->OpenQuery(*result, "[PumpData] {" + sql + "}", params);
  dataSet.SetSQL({});
  dataSet.Open();
  const bool hasID = result->FindField("ID") != nullptr;
  // A chosen field list or a result without ID may lack columns of the layer, so the rule is then
  // limited to what the select returned. Otherwise every field of the layer is named.
  const bool restricted = !Text::Trim(request.Fields).empty() || !hasID;
  // With a group list the select has already wrapped the columns, so the rule takes them plain and
  // adds no max of its own.
  const bool grouped = request.Grouping && Text::Trim(request.GroupFields).empty();
  const std::string mergeTemplate = Ulayerdataaccess::BuildLayerGroupTemplate(
      description, fields, grouped, restricted ? result.get() : nullptr, &dataSet);
  const std::string spec = "keys=*;" + mergeTemplate;
  if (hasID) {
    dataSet.GroupData(*result, spec);
  } else {
    // Without an ID the records would have nothing to tell them apart, so the pump gives them
    // numbers during the merge.
    auto pump = MakeRef<TPumpWithFillID>();
    pump->Perform(TParamValues::Create({{"Источник", Ref<IInterface>(result.get())},
                                        {"Приемник", Ref<IInterface>(&dataSet)},
                                        {"Маппинг", spec}}));
  }
}

// Opens the data set with the rows the request asks for. Whichever way they are loaded, the set
// ends up holding the select template, with its macros unfilled, as its SQL.
void TLayerDataAccess::OpenData(const Ref<ILayerDescription>& description, TStaticSet& dataSet,
                                const TLayerSelectRequest& request) {
  dataSet.Close();
  if (!queryManager_)
    throw EBaseException({}, "TLayerDataAccess.OpenData: объект не соединён с базой данных",
                         "OpenData");
  Unaturalkeys::ExpectKeys(description, dataSet);
  Ulayersave::ExpectRowVersions(description, dataSet);
  // Has to come before the fields are read: the flags it sets decide which columns the select
  // replaces with nulls.
  if (Ulayerutils::GetMetadataCache())
    Ulayerdataaccess::CheckLayerFieldsInDatabase(description, *queryManager_, false);
  // The select, the rule of its columns and the merge read the fields as kept beside the
  // description: a detail is opened per header record from its prototype's description, and
  // reading the fields anew at each open was a twentieth of it.
  const std::shared_ptr<const std::vector<TLayerFieldInfo>> kept =
      Ulayerdata::FieldInfosOf(description);
  const std::vector<TLayerFieldInfo>& fields = *kept;
  const std::shared_ptr<const std::string> select = LayerSelect(description, fields, request);
  const std::string& templateText = *select;
  if (request.NoRows) {
    // The details of a record not stored yet: nothing to read, and one select per such detail
    // made saving many new records slow.
    dataSet.SetSQL({});
    dataSet.Open();
    dataSet.EndLoad(0);
    dataSet.ShareSQL(select);
    return;
  }
  dataSet.ShareSQL(select);

  // The macros: joins and the restriction go in with named markers bound to their values.
  TSqlParams params;
  // Text made only of spaces counts as no joins, which also decides about "distinct" below.
  const bool hasJoins = !Text::Trim(request.Joins.Text).empty();
  // Joins and filter are each numbered from 1, and the prefixes pJ and pF keep their values apart
  // in the shared parameters.
  const std::string joins =
      hasJoins ? Ulayerdataaccess::NameMarkers(request.Joins, "pJ", params) : std::string();
  const std::string filter =
      Text::Trim(request.Filter.Text).empty()
          ? std::string()
          : "where " + Ulayerdataaccess::NameMarkers(request.Filter, "pF", params);
  // A join can match several rows and so repeat a record of the layer; "distinct" is added only
  // for requests that bring joins.
  std::string sql = Text::StringReplace(templateText, "@pDistinct", hasJoins ? " distinct" : "");
  sql = Text::StringReplace(sql, "@pJoins @pFilter", joins + " " + filter);

  try {
    if (!FetchIntoDataSet(description, fields, dataSet, request, sql, params))
      FetchThroughMerge(description, fields, dataSet, request, sql, params);
  } catch (...) {
    // Both ways of loading clear the SQL first, so it is put back on failure too, and the set
    // keeps its select.
    dataSet.ShareSQL(select);
    throw;
  }
  dataSet.ShareSQL(select);
}

// Merges the source into the target and numbers the arriving records 1, 2, 3 and so on in the ID
// field. A target without such a field is merged unnumbered.
void TPumpWithFillID::Perform(const Ref<IParamValues>& params) {
  auto* source = dynamic_cast<TStaticSet*>(params->Get_AsItf("Источник").get());
  auto* target = dynamic_cast<TStaticSet*>(params->Get_AsItf("Приемник").get());
  const std::string mapping = params->Get_AsString("Маппинг");
  if (!source || !target)
    throw EIllegalArgumentException(ClassName(), "не заданы источник или приемник данных",
                                    "Perform");
  idField_ = target->FindField("ID");
  // Reset on each run, so a pump used twice starts from 1 again.
  counter_ = 0;
  // The hook numbers the records and passes them on to the hook it replaced for the merge.
  const THookHandle hook = Udatasethooks::ConnectPumpRecord(
      *target, TPumpRecordEvent{&TPumpWithFillID::OnPumpRecord, this},
      Udatasethooks::TOnRemove::RestorePrevious);
  target->GroupData(*source, mapping);
}

bool TPumpWithFillID::OnPumpRecord(void* self, TStaticSet& dataSet, TRecordHandle record, int index,
                                   int count) {
  auto* pump = static_cast<TPumpWithFillID*>(self);
  ++pump->counter_;
  if (pump->idField_) pump->idField_->SetAsInteger(pump->counter_);
  // The number is set before the earlier hook is called, so that hook already sees the ID. Its
  // answer is passed back unchanged; with no earlier hook the record is accepted.
  if (const TPumpRecordEvent previous =
          Udatasethooks::NextPumpRecord(dataSet, {&TPumpWithFillID::OnPumpRecord, self}))
    return previous.Code(previous.Data, dataSet, record, index, count);
  return true;
}
