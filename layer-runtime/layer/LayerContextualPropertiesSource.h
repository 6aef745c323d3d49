// Contextual properties kept in a settings layer: records of "Ключ", "Значение" and, optionally,
// "Контекст".
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/core/GlobalVars.h"

//! A source of contextual properties over one settings layer, given by alias.
class TLayerContextualPropertiesSource : public TBaseObject,
                                         public virtual IContextualPropertiesSource {
 public:
  QUILLON_CLASS(TLayerContextualPropertiesSource, TBaseObject)
  //! A source over the settings layer `alias`.
  explicit TLayerContextualPropertiesSource(std::string alias = "") : alias_(std::move(alias)) {}

  //! The alias of the settings layer.
  const std::string& Alias() const { return alias_; }
  //! Context → (key → text value) of the layer's records; the records without a context go to
  //! the empty context, which is present only when it holds a key. Nil, after a message to the
  //! user, when the layer lacks "Ключ" or "Значение"; nil when the layer does not exist.
  Ref<IStringKeyMap> GetProperties() override;

 private:
  std::string alias_;
};
