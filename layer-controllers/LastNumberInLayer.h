// Numbering of records: a new record gets the largest number used in its group plus one, the
// group being the records with the same values in chosen fields, counted over the stored rows
// and the rows in memory.
//
// Two users numbering one group at once never store the same number. A number given inside a
// save's unit of work is read after taking the group's guard row (a concurrent save waits for
// it). A number given outside a save (say, when the record is made) is provisional: the layer
// confirms it in its next save's unit of work, under the same guard, before the records are
// written; a number that another user stored meanwhile becomes the next free one.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

//! "Платформа.Слои.ПроставитьПоследнийНомерВЗаписиСлоя": fills an empty number field of the
//! current record ("ИмяПоля"), or of every record ("ПроверитьВсеЗаписи"), within the groups of
//! "ПоляОграничений"; "Множитель" shifts the numbers.
class TSetLastNumberInLayer : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetLastNumberInLayer, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName =
      "Платформа.Слои.ПроставитьПоследнийНомерВЗаписиСлоя";

  void Perform(const Ref<IParamValues>& params) override;

  //! The largest number of the field within the current record's group, in storage and in
  //! memory (0 when there is none). Group values go to the database as bound parameters.
  static int64_t GetLastNumber(const Ref<ILayer>& layer, const std::string& fieldName,
                               const std::string& groupFields);
  //! The last number of the current record's group plus one, remembered in `cache` under the
  //! group key (the values of the group fields, each followed by ","; "Номер" without any).
  static int64_t GetNextNumber(const Ref<ILayer>& layer, const std::string& fieldName,
                               std::map<std::string, int64_t>& cache,
                               const std::string& groupFields);
  //! The group key of the current record (see GetNextNumber).
  static std::string GroupKey(const Ref<ILayer>& layer, const std::string& groupFields);
};

namespace Ulastnumber {
//! Takes the guard row of the current record's group in the unit of work of the layer's query
//! manager: a second unit of work numbering the same group waits until this one ends.
void TakeGroupGuard(const Ref<ILayer>& layer, const std::string& fieldName,
                    const std::string& groupFields);
}  // namespace Ulastnumber
