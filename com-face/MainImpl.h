// The core script library "CoreBase" (library id 20000): lists, collections, maps and iterators
// of the core package, entities (records of layers), the system and contextual property bags,
// property access by object path, named controllers, events of evented objects and a few
// functions. Its type ids 2010 to 3010 are the vocabulary the other libraries build on.
#pragma once

#include "com-face/BaseImpl.h"

class IVariables;

//! The library CoreBase.
class TMainImpl : public TBaseImpl {
 public:
  //! The class identifier.
  static constexpr TGUID CLSID = TGUID::Parse("{D71BB1BE-B2D2-4DB8-9F93-7FE1EA339A08}");
  //! The library id.
  static constexpr uint16_t kLibraryId = Uscriptlibrary::kCoreLibrary;

  uint16_t LibraryId() override { return kLibraryId; }
  void DoDeclareTypes(IABLTypeBuilder& builder) override;
  bool DoCallMember(IABLCallContext& context, int32_t number, uint16_t typeId,
                    uint16_t argCount) override;
  bool DoAssignMember(IABLCallContext& context, int32_t number, uint16_t typeId,
                      uint16_t argCount) override;
  TInterfaceQuery TypeInterface(uint16_t typeId) override;

  //! "ВызватьКонтроллер": runs the controller registered under `name` with a new parameter set,
  //! or with the variables of `variables` (when given), which then receive every parameter the
  //! controller leaves.
  static void RunControllerForScript(const std::string& name, const Ref<IVariables>& variables);
};

namespace Umainimpl {
//! Registers the class factory of CoreBase with the program id "Layers.CoreBase" (threading
//! model single); repeating it replaces the factory.
void RegisterCoreBase();
}  // namespace Umainimpl
