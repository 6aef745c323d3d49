// The controller objects a header layer hangs on the events of its detail layers (and on its own
// delete): they record detail changes, fill link fields of new detail rows, pass the header
// record's link values into a detail's context, answer the detail's question for its header, keep
// a detail of an unsaved header record empty and delete the details of a deleted header record.
// Each holds its header weakly: a detail may outlive its header.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/Interface.h"
#include "platform/events/Controller.h"

class TLayer;
class IList;
class ILayer;

//! Base of the header's detail controllers: the header, held weakly.
class TDetailHeaderController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TDetailHeaderController, TBaseObject)
  //! A controller of `header` (not kept alive).
  explicit TDetailHeaderController(TLayer* header);
  //! The header, or nil once it has ended.
  Ref<TLayer> Header() const;

 private:
  WeakRef<TLayer> header_;
};

//! Marks the detail in "Слой" as changed in the header and fires "ДетальИзменена" on the header.
class TDetailDataChangeListener : public TDetailHeaderController {
 public:
  QUILLON_CLASS(TDetailDataChangeListener, TDetailHeaderController)
  using TDetailHeaderController::TDetailHeaderController;
  void Perform(const Ref<IParamValues>& params) override;
};

//! Fills the link fields of the new record of the detail in "Слой" from the owning header record.
class TDetailNewRecordListener : public TDetailHeaderController {
 public:
  QUILLON_CLASS(TDetailNewRecordListener, TDetailHeaderController)
  using TDetailHeaderController::TDetailHeaderController;
  void Perform(const Ref<IParamValues>& params) override;
};

//! Writes the link values of the owning header record into the detail's context.
class TDetailConditionController : public TDetailHeaderController {
 public:
  QUILLON_CLASS(TDetailConditionController, TDetailHeaderController)
  using TDetailHeaderController::TDetailHeaderController;
  void Perform(const Ref<IParamValues>& params) override;
};

//! Sets "Заголовок" to the header.
class TGetCaptionLayerListener : public TDetailHeaderController {
 public:
  QUILLON_CLASS(TGetCaptionLayerListener, TDetailHeaderController)
  using TDetailHeaderController::TDetailHeaderController;
  void Perform(const Ref<IParamValues>& params) override;
};

//! Answers an always-false restriction while the header record is new.
class TEmptyDetailForNewDocController : public TDetailHeaderController {
 public:
  QUILLON_CLASS(TEmptyDetailForNewDocController, TDetailHeaderController)
  using TDetailHeaderController::TDetailHeaderController;
  void Perform(const Ref<IParamValues>& params) override;
};

//! Deletes (or walks, under a read-only header) the details of the header's current record.
class TDeleteCaptionController : public TDetailHeaderController {
 public:
  QUILLON_CLASS(TDeleteCaptionController, TDetailHeaderController)
  using TDetailHeaderController::TDetailHeaderController;
  void Perform(const Ref<IParamValues>& params) override;
};

//! Moves a header to the record that owns a detail (by "ID") for the life of the scope, with its
//! after-scroll events and controls held back; the header goes back to its record at the end,
//! also after a failure. Nothing moves when the current record already is the owner.
class TDetailOwnerScope {
 public:
  //! Moves `header` to `ownerID`; Found() tells whether the record was there.
  TDetailOwnerScope(TLayer& header, int64_t ownerID);
  ~TDetailOwnerScope();
  TDetailOwnerScope(const TDetailOwnerScope&) = delete;
  TDetailOwnerScope& operator=(const TDetailOwnerScope&) = delete;
  //! Whether the header stands on the owner record.
  bool Found() const { return found_; }

 private:
  TLayer& header_;
  bool moved_ = false;
  bool found_ = true;
  uint64_t bookmark_ = 0;
};

namespace Ulayerdetails {
//! Makes the controller a detail's save queries get so that a detail record is written only while
//! its header record exists (over the detail's link list); nil: no such check is connected.
using TDetailQueryCheckFactory = std::function<Ref<IController>(const Ref<IList>& linkList)>;
//! Installs that maker (the persistence unit does, when it registers its controllers).
void SetDetailQueryCheckFactory(TDetailQueryCheckFactory factory);
//! The installed maker (empty when none).
const TDetailQueryCheckFactory& DetailQueryCheckFactory();

//! Makes the header's listener that copies the header's system fields into new detail records.
using TSystemFieldListenerFactory = std::function<Ref<IController>(TLayer& header)>;
//! Installs that maker.
void SetSystemFieldListenerFactory(TSystemFieldListenerFactory factory);
//! The installed maker (empty when none).
const TSystemFieldListenerFactory& SystemFieldListenerFactory();

//! The items of a link text of name=value pairs, split at the commas outside double quotes.
std::vector<std::string> SplitLinkPairs(const std::string& text);
//! The constant of a quoted link value: the text inside its outer quotes with doubled quotes made
//! single (a value without its closing quote keeps the rest).
std::string UnquoteLinkValue(const std::string& value);
//! A value in double quotes with its own quotes doubled, read back whole by UnquoteLinkValue.
std::string QuoteLinkValue(const std::string& value);
//! Replaces every "$this->Name" of a text by `value(Name)`, once: what is put in is not searched
//! again. A name runs up to the first character below the blank or one of ( ) * + ,; a name
//! `value` does not know raises "не найдено поле Name для слоя $this".
std::string SubstituteThis(
    const std::string& text,
    const std::function<std::optional<std::string>(const std::string&)>& value);
}  // namespace Ulayerdetails
