/*
 * Tests raw records against a filter text that is parsed once and then evaluated for each record.
 * Compile binds every column name in the text to its column and stores the pointer in the
 * identifier; Matches gets that pointer back and reads the value straight from the record's
 * buffer. The record under test reaches the callback through a member, so calls to Matches on one
 * object must not overlap.
 */
#include "layer-model/RecordMatchObjectByFilter.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/Relation.h"
#include "platform/events/LayerInterfaces.h"

// ---- TRecordMatchObjectByFilter ---------------------------------------------------------------

TRecordMatchObjectByFilter::TRecordMatchObjectByFilter(const Ref<ILayer>& layer,
                                                       const std::string& filterText)
    : data_(layer ? layer->GetData() : nullptr) {
  if (!data_) throw EBaseException("TRecordMatchObjectByFilter: слой не задан");
  Compile(filterText);
}

TRecordMatchObjectByFilter::TRecordMatchObjectByFilter(const Ref<TStaticSet>& data,
                                                       const std::string& filterText)
    : data_(data) {
  if (!data_) throw EBaseException("TRecordMatchObjectByFilter: набор данных не задан");
  Compile(filterText);
}

void TRecordMatchObjectByFilter::Compile(const std::string& filterText) {
  const TRelation& relation = data_->Relation();
  expression_ = Parsers::CreateExpressionList(
      filterText, [&relation](Parsers::TExprIdentifier& r, const std::string& name) {
        const TSector* column = relation.FindSector(name);
        if (!column) throw Parsers::EExpressionError("Поле \"" + name + "\" не найдено", 0, name);
        r.UserData = const_cast<TSector*>(column);
        r.Kind = IsTextKind(column->Kind()) ? Parsers::ekString : Parsers::ekNumber;
      });
}

bool TRecordMatchObjectByFilter::Matches(TRecordBuffer record) {
  record_ = record;
  Parsers::TExprResult result =
      Parsers::CalcExpressionList(*expression_, [this](Parsers::TExprIdentifier& r) {
        const TSector* column = static_cast<const TSector*>(r.UserData);
        const bool null = column->BufIsNull(record_);
        // Nulls reach the expression as ordinary values: empty text for a text column, 0 for
        // another column. A null number therefore compares like a stored 0, and only a null test
        // tells them apart.
        r.IsNull = false;
        if (r.Kind == Parsers::ekNullTest) {
          r.Number = null ? 1 : 0;
        } else if (IsTextKind(column->Kind())) {
          r.Kind = Parsers::ekString;
          r.Text = null ? std::string() : column->GetBufString(record_);
        } else {
          r.Kind = Parsers::ekNumber;
          r.Number = null ? 0 : column->GetBufFloat(record_);
        }
      });
  record_ = nullptr;
  // Only exactly 1 passes, so a numeric result of 2 is a mismatch. The text "1" passes too, while
  // text that is no number falls back to 0 and fails.
  if (result.Kind == Parsers::ekNumber) return result.Number == 1;
  if (result.Kind == Parsers::ekString) return Text::StrToFloatDef(result.Text, 0) == 1;
  return false;
}
