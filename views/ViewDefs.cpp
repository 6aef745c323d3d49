/*
 * Builds view descriptions in memory by wrapping names and values in definition objects and
 * appending them to the owner's list, without looking for an entry of the same name.
 */
#include "views/ViewDefs.h"

void TViewDefImpl::AddProperty(const std::string& name, const std::string& defaultValue) {
  properties_->Add(Ref<IInterface>(MakeRef<TViewPropertyDefImpl>(name, defaultValue)));
}

void TViewStyleDefImpl::AddSetting(const std::string& property, const std::string& value) {
  // The text is stored as it stands, as a string Variant; nothing is parsed here.
  settings_->Add(Ref<IInterface>(MakeRef<TPropertyValueDefImpl>(property, Variant(value))));
}

void TViewComponentDefImpl::AddSetting(const std::string& property, const std::string& value) {
  settings_->Add(Ref<IInterface>(MakeRef<TPropertyValueDefImpl>(property, Variant(value))));
}

Ref<TViewComponentDefImpl> TCompositeViewDefImpl::AddComponent(const std::string& name,
                                                               const Ref<IViewDef>& type,
                                                               const std::string& styleName) {
  Ref<TViewComponentDefImpl> component = MakeRef<TViewComponentDefImpl>(name, type, styleName);
  components_->Add(Ref<IInterface>(component));
  // The caller gets the component just listed and can go on to call AddSetting on it.
  return component;
}
