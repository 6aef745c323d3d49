/*
 * Resolves a style in two steps, from the sheet's key to its list of styles and from that list to
 * a name, and looks up a style's settings by name in the same linear way. Nothing is cached here,
 * so each lookup by sheet asks the object factory and the entity manager again.
 */
#include "law-text/StyleUtils.h"

#include "layer-forms/ViewDefLists.h"
#include "layer-model/LayersEntityManager.h"
#include "platform/core/GlobalVars.h"

namespace Ustyleutils {

Ref<IList> SheetStyles(int64_t styleSheetId) {
  Ref<ILayersEntityManager> manager;
  Uglobalvars::ObjectFactory()->GetNamedObject<ILayersEntityManager>("LayersEntityManager",
                                                                     manager);
  if (!manager) return nullptr;
  Ref<TLayerEntityList> sheets = manager->GetEntityList(Uviewdefs::kStyleSheetsAlias);
  if (!sheets) return nullptr;
  Ref<IViewStyleSheetDef> sheet =
      Supports<IViewStyleSheetDef>(sheets->FindByKey("ИД", Variant(styleSheetId)));
  if (!sheet) return nullptr;
  Ref<IList> styles = sheet->Get_Styles();
  // A sheet without a style list gives an empty list, so nil means that the sheet itself was not
  // reached.
  return styles ? styles : Ref<IList>(MakeRef<TArrayList>());
}

Ref<IViewStyleDef> FindStyle(int64_t styleSheetId, const std::string& name) {
  Ref<IList> styles = SheetStyles(styleSheetId);
  // A nil list ends the loop before its first pass, and elements that are no IViewStyleDef are
  // skipped.
  for (int i = 0; styles && i < styles->Size(); ++i)
    if (Ref<IViewStyleDef> style = Supports<IViewStyleDef>(styles->Get(i)))
      if (style->Get_Name() == name) return style;
  return nullptr;
}

Ref<IList> StyleSettings(const Ref<IViewStyleDef>& style) {
  Ref<IList> settings = style ? style->Get_EffectiveSettings() : nullptr;
  return settings ? settings : Ref<IList>(MakeRef<TArrayList>());
}

Ref<IPropertyValueDef> FindStyleSetting(const Ref<IList>& settings, const std::string& name) {
  for (int i = 0; settings && i < settings->Size(); ++i)
    if (Ref<IPropertyValueDef> setting = Supports<IPropertyValueDef>(settings->Get(i)))
      if (setting->Get_Name() == name) return setting;
  return nullptr;
}

std::string GetStyleSetting(const Ref<IList>& settings, const std::string& name,
                            const std::string& defaultValue) {
  Ref<IPropertyValueDef> setting = FindStyleSetting(settings, name);
  // The default stands in only for a missing setting; one that is present gives its own value
  // text.
  return setting ? setting->Get_Value().AsString() : defaultValue;
}

}  // namespace Ustyleutils
