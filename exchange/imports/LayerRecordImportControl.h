// Duplicates among imported records: scripts that import layer records count the natural key of
// each record (within its header documents) in a small table kept in a cache object of theirs;
// keys counted more than once are the duplicates. Four controllers create the table, count the
// current record of a layer, hand the table out and drop it.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

class ILayer;

namespace Ulayerrecordimport {
//! Where the table lives in the cache object.
inline constexpr const char* kCachePath = "КонтрольИмпортаЗаписейСлоя_ДанныеНатКлючей";
//! The longest key the table holds, in characters (the size of a stored natural key).
inline constexpr int kMaxKeyLength = 1024;

//! The key text of the layer's current record: for each header level, outermost first, then the
//! layer itself, the values of the natural-key store fields as value "(" field ")" joined by
//! ",", each level closed by ";". Each header is put on the owner record of its detail's current
//! row meanwhile and left where it was afterwards, its controls enabled again (also on failure).
std::string GetNatKey(const Ref<ILayer>& layer);

//! The layer a parameter holds: the layer itself or the one behind its automation face (as
//! scripts pass it); the cast error for anything else.
Ref<ILayer> LayerParam(const Ref<IParamValues>& params, const char* name);

//! Registers the four controllers in "System.Controllers".
void RegisterLayerRecordImportControlControllers();
//! What RegisterLayerRecordImportControlControllers registers.
TRegisteredNames LayerRecordImportControlControllersNames();
}  // namespace Ulayerrecordimport

//! "Платформа.КонтрольИмпортаЗаписейСлоев.СоздатьДанныеНатКлючей": a new empty key table
//! ("NAT_KEY" of 1024 characters, "COUNT", both required) in "Кэш", replacing one there.
class TLayerRecordImportControlCreateNatKeys : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerRecordImportControlCreateNatKeys, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.КонтрольИмпортаЗаписейСлоев.СоздатьДанныеНатКлючей";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.КонтрольИмпортаЗаписейСлоев.УничтожитьДанныеНатКлючей": the table of "Кэш" is
//! let go (null in its place); nothing without one.
class TLayerRecordImportControlDeleteNatKeys : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerRecordImportControlDeleteNatKeys, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.КонтрольИмпортаЗаписейСлоев.УничтожитьДанныеНатКлючей";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.КонтрольИмпортаЗаписейСлоев.ПолучитьДанныеНатКлючей": answers the table of "Кэш"
//! in "ДанныеНатКлючей" (its adapter), or none.
class TLayerRecordImportControlGetNatKeys : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerRecordImportControlGetNatKeys, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.КонтрольИмпортаЗаписейСлоев.ПолучитьДанныеНатКлючей";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.КонтрольИмпортаЗаписейСлоев": counts the key of the current record of "Слой" in
//! the table of "Кэш" (a new row with "COUNT" 1, else "COUNT" + 1). Without a table raises
//! "<class>.Perform: В кэше отсутвуют данные натуральных ключей!"; a key longer than 1024
//! characters raises "Натуральный ключ длиннее 1024 символов: " + its first 100 characters.
class TLayerRecordImportControl : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerRecordImportControl, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.КонтрольИмпортаЗаписейСлоев";
  void Perform(const Ref<IParamValues>& params) override;
};
