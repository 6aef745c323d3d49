// The object registry's component-customization hook: follows the replacements of component
// names and applies the extensions of the block descriptors to every component it creates.
#pragma once

#include <string>
#include <unordered_set>

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"

//! Replacements and extensions of components, read from their system layers on first use.
class TComponentReplacementAndCustomization : public TBaseObject,
                                              public virtual IComponentCustomization,
                                              public virtual IRefreshable {
 public:
  QUILLON_CLASS(TComponentReplacementAndCustomization, TBaseObject)
  TComponentReplacementAndCustomization() = default;
  //! A hook over ready maps (kept until Refresh), as BuildComponentReplacementsMap and
  //! BuildComponentExtensionsMap make them.
  TComponentReplacementAndCustomization(Ref<IStringKeyMap> replacements,
                                        Ref<IStringKeyMap> extensions)
      : replacements_(std::move(replacements)), extensions_(std::move(extensions)) {}
  //! Replaced name → IComponentReplacement (empty without the layer).
  Ref<IStringKeyMap> GetReplacements() override;
  //! Component name → list of extensions (empty without the layer).
  Ref<IStringKeyMap> GetExtensions() override;
  //! Follows the chain from `name`; raises naming the chain when it comes back to a name.
  void ReplaceComponentName(const std::string& name, bool& keepOldHandlers,
                            std::string& finalName) override;
  //! Applies the extensions of `name` to `component`; a failure raises "Ошибка при кастомизации
  //! компонента " + name + CR LF + its message.
  void CustomizeComponent(const std::string& name, const Ref<IInterface>& component) override;
  void CustomizeCreated(const std::string& requestedName, const std::string& finalName,
                        const Ref<IInterface>& component, bool keepOldHandlers) override;
  //! Runs each connection's controller at once with "Компонент" = `component`.
  void RunExtensionControllers(const Ref<IList>& connections, const Ref<IInterface>& component);
  //! True when kept maps (neither being built nor waiting for the layers to be told) hold no
  //! replacement of `name` and no extensions of it.
  bool LeavesAlone(const std::string& name) override;
  uint64_t Generation() override { return generation_; }
  //! Drops both maps (a new generation).
  void Refresh() override;

 private:
  //! The replacements when they hold `name`, else nil; a miss of kept maps is remembered.
  Ref<IStringKeyMap> ReplacementsOf(const std::string& name);
  //! The extensions of `name`, or nil; a miss of kept maps is remembered.
  Ref<IList> ExtensionsOf(const std::string& name);
  //! Remembers that an exact name has no entry in a map (cleared with the maps; bounded).
  static void RememberMiss(std::unordered_set<std::string>& misses, const std::string& name);

  Ref<IStringKeyMap> replacements_, extensions_;
  //! Names without a replacement / without extensions, as they were asked: most creations
  //! concern neither, and a plain lookup spares folding the name for the maps.
  std::unordered_set<std::string> noReplacement_, noExtensions_;
  bool buildingReplacements_ = false, buildingExtensions_ = false;
  uint64_t generation_ = 0;
};
