// The query manager's selects into data sets (TStaticSet).
#include <unordered_set>

#include "platform/core/Text.h"
#include "platform/sql/QueryManager.h"

namespace {

//! Opens a set without running its script: the set may be asking us to load it right now.
void OpenWithoutLoading(TStaticSet& dataSet) {
  if (dataSet.Active()) return;
  const std::string script = dataSet.GetSQLScript();
  dataSet.SetSQL({});
  try {
    dataSet.Open();
  } catch (...) {
    dataSet.SetSQL(script);
    throw;
  }
  dataSet.SetSQL(script);
}

//! Appends the rows of a select to a data set, writing the record buffers directly.
class TDataSetSink : public TRowSink {
 public:
  TDataSetSink(TStaticSet& dataSet, bool defineFields,
               const TQueryManager::TColumnFields* mapping = nullptr,
               const TQueryManager::TAppendProgress* progress = nullptr)
      : dataSet_(dataSet),
        defineFields_(defineFields),
        mapping_(mapping),
        progress_(progress && *progress ? progress : nullptr) {}

  bool Wanted() const override { return wanted_; }

  void BeginColumns(const std::vector<TFbColumn>& columns) override {
    const bool made = defineFields_ && dataSet_.FieldCount() == 0;
    if (made) DefineFields(columns);
    OpenWithoutLoading(dataSet_);
    sectors_.assign(columns.size(), nullptr);
    extra_.clear();
    names_.clear();
    // A select may repeat a column name: a set made for it has a field per column; a set with
    // its own fields fills a field from the first column of its name.
    const std::vector<std::string> fieldNames =
        made ? DistinctNames(columns) : std::vector<std::string>();
    // The data set's columns already given a select column, by their place.
    std::vector<bool> taken(static_cast<size_t>(dataSet_.Relation().SectorCount()), false);
    auto take = [&](const TSector* column) {
      const auto at = static_cast<size_t>(column->Index());
      if (taken[at]) return false;
      taken[at] = true;
      return true;
    };
    for (size_t i = 0; i < columns.size(); ++i) {
      if (!mapping_) {
        if (TField* f = dataSet_.FindField(made ? fieldNames[i] : columns[i].Name))
          if (take(f->Sector())) sectors_[i] = f->Sector();
        continue;
      }
      const auto fields = mapping_->find(Text::FoldCase(columns[i].Name));
      if (fields == mapping_->end()) continue;
      bool first = true;
      for (const std::string& name : fields->second) {
        TField* f = dataSet_.FindField(name);
        if (!f || !take(f->Sector())) continue;
        if (first) {
          sectors_[i] = f->Sector();
          first = false;
        } else {
          extra_.emplace_back(i, f->Sector());
        }
      }
    }
    // The names of the columns whose text a field may refuse, for the message.
    names_.assign(columns.size(), std::string());
    for (size_t i = 0; i < columns.size(); ++i)
      if (MayRefuse(sectors_[i])) names_[i] = columns[i].Name;
  }

  void AppendRow(const std::vector<Variant>& values) override {
    TRecordBuffer r = dataSet_.AppendRecordRaw();
    for (size_t i = 0; i < values.size() && i < sectors_.size(); ++i) {
      if (!sectors_[i] || values[i].IsClear()) continue;
      if (values[i].IsString()) CheckFits(i, values[i].AsString());
      sectors_[i]->SetBufVariant(r, values[i]);
    }
    Arrived();
  }

  void AppendMessage(const std::vector<TFbColumn>& columns, const unsigned char* message,
                     const std::function<std::string(const void*)>& readBlob) override {
    TRecordBuffer r = dataSet_.AppendRecordRaw();
    for (size_t i = 0; i < columns.size(); ++i) {
      const TSector* sector = sectors_[i];
      if (!sector) continue;
      const TFbRawValue v = FbRawValue(columns[i], message);
      switch (v.Kind) {
        case TFbValueKind::Null:
          break;  // a new record is all null
        case TFbValueKind::Integer:
          sector->SetBufInteger(r, v.Int);
          break;
        case TFbValueKind::Float:
          sector->SetBufFloat(r, v.Float);
          break;
        case TFbValueKind::Currency:
          sector->SetBufVariant(r, Variant(TCurrency{v.Int}));
          break;
        case TFbValueKind::DateTime:
          sector->SetBufVariant(r, Variant(TDateTime{v.Float}));
          break;
        case TFbValueKind::Boolean:
          sector->SetBufBoolean(r, v.Int != 0);
          break;
        case TFbValueKind::Text:
          CheckFits(i, v.Text);
          sector->SetBufString(r, v.Text);
          break;
        case TFbValueKind::BlobId: {
          const std::string text = readBlob(v.Text.data());
          CheckFits(i, text);
          sector->SetBufString(r, text);
          break;
        }
      }
    }
    // A column that several fields take: the first got the value, the others copy it.
    for (const auto& [i, sector] : extra_) {
      const TSector* first = sectors_[i];
      if (first->BufIsNull(r)) continue;
      if (first->Kind() == sector->Kind())
        sector->CopyFrom(r, *first, r);
      else
        sector->SetBufVariant(r, first->GetBufVariant(r));
    }
    Arrived();
  }

  //! Counts a row; every kProgressRows rows the progress hook hears of them and may stop the
  //! read.
  void Arrived() {
    if (!progress_ || ++unreported_ < TQueryManager::kProgressRows) return;
    unreported_ = 0;
    wanted_ = (*progress_)(static_cast<size_t>(dataSet_.Relation().RecordCount()));
  }

  //! Brings the set's view up to date after the raw appends.
  void Finish() {
    OpenWithoutLoading(dataSet_);
    dataSet_.EndAppendRaw();
  }

 private:
  void DefineFields(const std::vector<TFbColumn>& columns) {
    // Fields are defined on a closed set; an open (empty) one is closed and opened again
    // without running its script.
    const bool wasActive = dataSet_.Active();
    if (wasActive) dataSet_.Close();
    const std::vector<std::string> names = DistinctNames(columns);
    for (size_t i = 0; i < columns.size(); ++i) {
      const TFbColumn& c = columns[i];
      const auto type = c.DataType == 0 ? ftString : static_cast<TFieldType>(c.DataType);
      dataSet_.CreateField(names[i], type, type == ftString ? std::max(c.Size, 1) : 0);
    }
    if (wasActive) OpenWithoutLoading(dataSet_);
  }

  //! The name of each column's own field: a name the select repeats (two unnamed sums are both
  //! "SUM") gets "_1", "_2", … after its first column, skipping names the select already has, so
  //! no column of a made set is lost.
  static std::vector<std::string> DistinctNames(const std::vector<TFbColumn>& columns) {
    std::unordered_set<std::string> used;
    for (const TFbColumn& c : columns) used.insert(Text::UpperCase(c.Name));
    std::unordered_set<std::string> given;
    std::vector<std::string> names;
    names.reserve(columns.size());
    for (const TFbColumn& c : columns) {
      std::string name = c.Name;
      if (!given.insert(Text::UpperCase(name)).second) {
        for (int n = 1;; ++n) {
          name = c.Name + "_" + std::to_string(n);
          const std::string folded = Text::UpperCase(name);
          if (!used.count(folded) && given.insert(folded).second) break;
        }
      }
      names.push_back(std::move(name));
    }
    return names;
  }

  //! Refuses a text longer than the text field of column i holds: the field would keep only
  //! its first characters.
  static bool MayRefuse(const TSector* sector) {
    return sector && sector->Kind() == ckShortString && sector->DataSize() > 0;
  }
  void CheckFits(size_t i, std::string_view text) const {
    const TSector* sector = sectors_[i];
    if (!MayRefuse(sector)) return;
    const auto size = static_cast<size_t>(sector->DataSize());
    if (text.size() <= size) return;  // never more characters than bytes
    const size_t length = Text::Length(text);
    if (length <= size) return;
    throw EDatabaseError("TQueryManager: значение столбца " + names_[i] + " (" +
                         std::to_string(length) + " символов) длиннее поля " + sector->Name() +
                         " (" + std::to_string(size) + " символов)");
  }

  TStaticSet& dataSet_;
  bool defineFields_;
  const TQueryManager::TColumnFields* mapping_;
  std::vector<TSector*> sectors_;
  std::vector<std::pair<size_t, const TSector*>> extra_;  // further fields of a column
  std::vector<std::string> names_;
  const TQueryManager::TAppendProgress* progress_;
  size_t unreported_ = 0;
  bool wanted_ = true;
};

//! The one [PumpData] statement of a script (a plain select is one).
std::string PumpStatement(const std::string& sql, const char* method) {
  const std::vector<std::string> statements = Usqlscript::SectionStatements(sql, "PumpData");
  if (statements.empty())
    throw EDatabaseError(std::string("TQueryManager.") + method +
                         ": в SQL-скрипте нет оператора [PumpData]");
  if (statements.size() > 1)
    throw ENotImplemented("TQueryManager",
                          "Несколько операторов [PumpData] в одном скрипте не поддерживаются",
                          method);
  return statements.front();
}

}  // namespace

void TQueryManager::OpenQuery(TStaticSet& dataSet, const std::string& sql,
                              const TSqlParams& params) {
  const Usqlscript::TParamResolver resolver = [&](const std::string& name, int kind,
                                                  TSqlParam& param) {
    return AskDataSet(dataSet, name, kind, param);
  };
  const std::vector<std::string> statements = Usqlscript::SectionStatements(sql, "PumpData");
  if (statements.size() <= 1) {
    TDataSetSink sink(dataSet, true);
    RunStatement(Usqlscript::Expand(PumpStatement(sql, "OpenQuery"), params, resolver), &sink);
    sink.Finish();
    return;
  }
  // Each further statement's rows are merged into the first's by its pair of [GroupData]
  // statements: the key the rows are matched on, then the merge (keyed by the same fields).
  const std::vector<std::string> merges = Usqlscript::SectionStatements(sql, "GroupData");
  if (merges.size() != 2 * (statements.size() - 1))
    throw EDatabaseError("TQueryManager.OpenQuery: на " + std::to_string(statements.size() - 1) +
                         " дополнительных операторов [PumpData] нужно столько же пар операторов "
                         "[GroupData], а их " +
                         std::to_string(merges.size()) + " (операторов)");
  for (size_t i = 1; i < statements.size(); ++i) {
    const std::string& key = merges[2 * (i - 1)];
    const std::string& merge = merges[2 * (i - 1) + 1];
    if (!Text::SameText(Uquerymanager::MergeKeys(key), Uquerymanager::MergeKeys(merge)))
      throw EDatabaseError("TQueryManager.OpenQuery: ключ «" + Text::Trim(key) +
                           "» не совпадает с ключом слияния «" + Text::Trim(merge) + "»");
  }
  {
    TDataSetSink sink(dataSet, true);
    RunStatement(Usqlscript::Expand(statements.front(), params, resolver), &sink);
    sink.Finish();
  }
  for (size_t i = 1; i < statements.size(); ++i) {
    Ref<TStaticSet> part = MakeRef<TStaticSet>();
    TDataSetSink sink(*part, true);
    RunStatement(Usqlscript::Expand(statements[i], params, resolver), &sink);
    sink.Finish();
    dataSet.GroupData(*part, merges[2 * (i - 1) + 1]);
  }
}

std::string Uquerymanager::MergeKeys(const std::string& spec) {
  size_t from = 0;
  while (from <= spec.size()) {
    size_t end = spec.find(';', from);
    if (end == std::string::npos) end = spec.size();
    const std::string trimmed = Text::Trim(spec.substr(from, end - from));
    from = end + 1;
    const size_t eq = trimmed.find('=');
    if (eq != std::string::npos && Text::SameText(Text::Trim(trimmed.substr(0, eq)), "keys"))
      return Text::Trim(trimmed.substr(eq + 1));
  }
  return {};
}

size_t TQueryManager::AppendQuery(TStaticSet& dataSet, const std::string& sql,
                                  const TSqlParams& params, const TColumnFields& columnFields,
                                  const TAppendProgress& progress) {
  if (!dataSet.Active() || dataSet.State() != dsBrowse)
    throw EDatabaseError("TQueryManager.AppendQuery: набор данных не открыт для просмотра");
  const size_t before = static_cast<size_t>(dataSet.Relation().RecordCount());
  const Usqlscript::TParamResolver resolver = [&](const std::string& name, int kind,
                                                  TSqlParam& param) {
    return AskDataSet(dataSet, name, kind, param);
  };
  TDataSetSink sink(dataSet, false, &columnFields, &progress);
  RunStatement(Usqlscript::Expand(PumpStatement(sql, "AppendQuery"), params, resolver), &sink);
  return before;
}

bool TQueryManager::AskDataSet(TStaticSet& dataSet, const std::string& name, int kind,
                               TSqlParam& param) {
  if (!dataSet.OnGetSQLParameter) return false;
  std::string text;
  bool resolved = false;
  dataSet.OnGetSQLParameter.Code(dataSet.OnGetSQLParameter.Data, dataSet, name, text, kind,
                                 resolved);
  if (!resolved) return false;
  param.Kind = TSqlParamKind::Value;
  param.Value = Variant(text);
  return true;
}

Ref<TStaticSet> TQueryManager::OpenQuery(const std::string& sql, const TSqlParams& params) {
  auto dataSet = MakeRef<TStaticSet>();
  OpenQuery(*dataSet, sql, params);
  return dataSet;
}

TSqlParams Uquerymanager::ScriptParams(const TStaticSet& dataSet,
                                       const std::map<std::string, Variant>& params) {
  TSqlParams sqlParams;
  for (const auto& [name, value] : params) switch (dataSet.ParamKind(name)) {
      case TStaticSet::pkSqlText:
        sqlParams.SetParamSQL(name, VarToStr(value));
        break;
      case TStaticSet::pkIdentifier:
        sqlParams.SetParamIdent(name, VarToStr(value));
        break;
      case TStaticSet::pkValue:
        sqlParams.SetParam(name, value);
        break;
    }
  return sqlParams;
}

void TQueryManager::LoadDataSet(TStaticSet& dataSet, const std::string& script,
                                const std::map<std::string, Variant>& params) {
  OpenQuery(dataSet, script, Uquerymanager::ScriptParams(dataSet, params));
}

void TQueryManager::ProcessQuery(const std::string& sql, TRowSink& sink) {
  RunStatement(TBoundStatement{sql, positional_}, &sink);
}

void TQueryManager::ProcessQuery(bool isSelect, const std::string& sql) {
  TBoundStatement statement{sql, positional_};
  if (!isSelect) {
    RunStatement(statement, nullptr);
    return;
  }
  source_ = MakeRef<TStaticSet>();
  TDataSetSink sink(*source_, true);
  RunStatement(statement, &sink);
  sink.Finish();
}
