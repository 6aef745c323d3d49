/*
 * Lets scripts read and change versions of objects, the assemblies that group them and the locks
 * on versions. DoDeclareTypes numbers the members, and the same numbers select the branch in
 * DoCallMember for reading or calling and in DoAssignMember for writing. Records are read and
 * written straight through their interfaces, while searching and copying go to the versions
 * service and locking to the version locker. Both services are obtained from the two global
 * functions answered by CallRoot. Objects go back to the script through SetObject, mostly by way
 * of Deliver, and the class code here holds no state between calls.
 */
#include "com-face/VersionsImpl.h"

#include "layer-runtime/versions/VersionDefs.h"
#include "layer-runtime/versions/VersionLocker.h"
#include "layer-runtime/versions/VersionsHelper.h"
#include "platform/core/GlobalVars.h"

using namespace Uscriptlibrary;

namespace {

// Each id is used in the declaration, in TypeInterface and in DoCallMember; the record types
// appear in DoAssignMember as well. The two services have no assignable members and so no case
// there.
enum : uint16_t {
  tAssemblyType = 1010,
  tAssembly = 1020,
  tVersion = 1030,
  tEntry = 1040,
  tTreeLink = 1050,
  tService = 1060,
  tLocker = 1070,
};
// Given to Property for members a script may write. The properties declared without it are the
// ones DoAssignMember has no branch for, so the mark and the branches have to change together.
constexpr int32_t kAssignable = 0;

//! The field of a version-in-assembly record that keeps it out of copies.
constexpr const char* kNotCopiedField = "НеКопировать";

//! The value being assigned as record interface I: nil for no object, the interface-cast error
//! for an object of another kind.
template <class I>
Ref<I> AssignedRecord(IABLCallContext& context) {
  // The value stays in a local variable while its interface is examined. A number or text counts
  // as no object too, so assigning 5 to a record property passes nil to the setter, just as an
  // empty value does.
  const Variant value = context.GetValue();
  if (!value.IsInterface() || !value.AsInterface()) return nullptr;
  Ref<I> record = Supports<I>(value.AsInterface());
  // An object of the wrong kind must not turn into nil here, or a mistaken assignment would
  // silently clear the reference instead of reporting an error.
  if (!record) throw EInvalidCast();
  return record;
}

//! Delivers a record, list or service as the result (nil: an empty interface value).
template <class I>
void Deliver(IABLCallContext& context, const Ref<I>& object) {
  // The cast goes through the one interface I, which fixes the base pointer the script receives.
  // Because nil is handled here, callers can pass on whatever a getter or an output parameter gave
  // them without testing it first.
  SetObject(context, object ? Ref<IInterface>(static_cast<IInterface*>(object.get())) : nullptr);
}

}  // namespace

// Masking keeps only the two known flags, so other bits a script passes do not reach the service.
// With flags of 1 and 2, the values the script constants carry, 7 becomes 3 and 4 becomes 0. The
// mask is applied before the narrowing to one byte.
uint8_t TVersionsImpl::CopyOptions(int32_t scriptOptions) {
  return static_cast<uint8_t>(scriptOptions & (kCopySubAssemblies | kCopyVersions));
}

// The two values are separate bits, so a script can combine them: 1 + 2 = 3 asks for both.
// CopyOptions later filters the sum, which means a new constant here has no effect until its flag
// is added to that mask. OleCheck turns a failed registration into an exception.
void TVersionsImpl::DoDeclareConstants(IABLConstantsBuilder& b) {
  Variant subAssemblies(std::string("1")), versions(std::string("2"));
  Ucomerr::OleCheck(b.AddConstant("опцКопироватьПодчиненныеСборки", subAssemblies, 1));
  Ucomerr::OleCheck(b.AddConstant("опцКопироватьВерсии", versions, 1));
}

// A property has one number for both reading and writing, so changing it means changing the branch
// in the matching Call method and in DoAssignMember. Methods and properties belong to the Type
// opened before them, and numbering starts again at 1 in each type.
void TVersionsImpl::DoDeclareTypes(IABLTypeBuilder& b) {
  Type(b, "", 0);
  Method(b, "Версионность", 1, tService, {});
  Method(b, "БлокировщикВерсий", 2, tLocker, {});

  // The five record types are declared with kCoreEntity; the two services further down are not.
  Type(b, "ТипСборки", tAssemblyType, kCoreEntity);
  Property(b, "Код", 1, kInt, kAssignable);
  Property(b, "Наименование", 2, kStr, kAssignable);

  Type(b, "Сборка", tAssembly, kCoreEntity);
  // Without the mark, the code is read-only for an assembly, although the code of an assembly type
  // can be assigned. The lists and the context below are read-only in the same way.
  Property(b, "Код", 1, kInt);
  Property(b, "ТипСборки", 2, tAssemblyType, kAssignable);
  Property(b, "Номер", 3, kInt, kAssignable);
  Property(b, "Примечание", 4, kStr, kAssignable);
  Property(b, "Версии", 5, kCoreList);
  Property(b, "СобственныеВерсии", 6, kCoreList);
  Property(b, "ПодчиненныеСборки", 7, kCoreList);
  Property(b, "Контекст", 8, kStr);

  Type(b, "Версия", tVersion, kCoreEntity);
  Property(b, "ИмяОбъекта", 1, kStr, kAssignable);
  Property(b, "Номер", 2, kInt, kAssignable);
  Property(b, "Наименование", 3, kStr, kAssignable);
  Property(b, "ЭтоТекущаяВерсия", 4, kInt, kAssignable);
  Property(b, "СборкаДляИсточников", 5, tAssembly, kAssignable);
  // Unlike the context of an assembly, which is text, this one is passed as a general value in
  // both directions.
  Property(b, "Контекст", 6, kObj5, kAssignable);

  Type(b, "ВерсияВСборке", tEntry, kCoreEntity);
  Property(b, "Сборка", 1, tAssembly, kAssignable);
  Property(b, "Версия", 2, tVersion, kAssignable);
  Property(b, "Некопируемая", 3, kInt, kAssignable);

  Type(b, "ПодчиненнаяСборка", tTreeLink, kCoreEntity);
  Property(b, "ГлавнаяСборка", 1, tAssembly, kAssignable);
  Property(b, "ПодчиненнаяСборка", 2, tAssembly, kAssignable);

  Type(b, "Версии", tService);
  Method(b, "ПолучитьВерсиюИзСборки", 1, kInt, {{"ИмяОбъекта", kStr}, {"ИДСборки", kInt}});
  Method(b, "ПолучитьСписокВерсий", 2, kCoreCollection, {{"ИмяОбъекта", kStr}});
  Method(b, "ПолучитьТекущуюВерсию", 3, kInt, {{"ИмяОбъекта", kStr}});
  Method(b, "ПолучитьОписаниеВерсии", 4, tVersion, {{"ИмяОбъекта", kStr}, {"НомерВерсии", kInt}});
  Method(b, "НайтиВерсииОбъектаПоПодчиненнойВерсии", 5, kCoreList,
         {{"ИмяОбъекта", kStr},
          {"ИмяПодчиненногоОбъекта", kStr},
          {"НомерВерсииПодчиненногоОбъекта", kInt}});
  Method(b, "ПолучитьОписаниеСборки", 6, tAssembly, {{"НомерСборки", kInt}});
  // The last flag makes a parameter optional, and the name shows it in square brackets. The
  // default is not stated here: CallService supplies it, so the two must be kept in step.
  Method(b, "КопироватьВерсиюСНовымНомером", 7, tVersion,
         {{"ИмяОбъекта", kStr}, {"НомерВерсии", kInt}, {"[ИмяНовойВерсии]", kStr, true}});
  Method(b, "КопироватьСборкуСНовымНомером", 8, tAssembly,
         {{"НомерСборки", kInt}, {"[Примечание]", kStr, true}, {"[ОпцииКопирования]", kInt, true}});
  Method(b, "ЗаменитьВерсиюВСборке", 9, tVersion,
         {{"НомерСборки", kInt}, {"ИмяОбъекта", kStr}, {"[НомерНовойВерсии]", kInt, true}});
  Method(b, "ПолучитьВсеСборки", 10, kCoreList, {});
  // Only the assembly number is required. The other three fall back to an empty text, 0 and a
  // recursive search.
  Method(b, "НайтиСборкиПоПодчиненной", 11, kCoreList,
         {{"НомерПодчиненнойСборки", kInt},
          {"[КонтекстныеПараметры]", kStr, true},
          {"[ТипСборок]", kInt, true},
          {"[РекурсивныйПоиск]", kInt, true}});
  Method(b, "НайтиПодчиненнуюСборкуПоТипу", 12, tAssembly,
         {{"НомерЗаглавнойСборки", kInt},
          {"ТипПодчиненнойСборки", kInt},
          {"[РекурсивныйПоиск]", kInt, true}});

  Type(b, "БлокировкиВерсий", tLocker);
  Method(b, "ВерсияЗаблокированна", 1, kInt, {{"Алиас", kStr}, {"Версия", kInt}});
  Method(b, "ПолучитьСписокЗаблокированныхВерсий", 2, kStr, {{"Алиас", kStr}});
  Method(b, "УстановитьБлокировкуВерсииСлоя", 3, kAny,
         {{"Алиас", kStr}, {"Версия", kInt}, {"Блокировать", kInt}});
}

// Covers the same seven ids as the declarations. Other ids, including 0 for the global functions,
// give an empty query.
TInterfaceQuery TVersionsImpl::TypeInterface(uint16_t typeId) {
  switch (typeId) {
    case tAssemblyType:
      return TInterfaceQuery::Of<IAssemblyTypeDef>();
    case tAssembly:
      return TInterfaceQuery::Of<IAssemblyDef>();
    case tVersion:
      return TInterfaceQuery::Of<IVersionDef>();
    case tEntry:
      return TInterfaceQuery::Of<IVersionInAssemblyDef>();
    case tTreeLink:
      return TInterfaceQuery::Of<IAssemblyTreeEntity>();
    case tService:
      return TInterfaceQuery::Of<IVersionsHelper>();
    case tLocker:
      return TInterfaceQuery::Of<IVersionLocker>();
    default:
      return {};
  }
}

// ---- Calls
// --------------------------------------------------------------------------------------

bool TVersionsImpl::DoCallMember(IABLCallContext& c, int32_t number, uint16_t typeId,
                                 uint16_t argCount) {
  // Routes by type first and by member number second. The two record types with two properties are
  // answered in place, the larger ones in their own methods. False means that no member has this
  // number, so each branch returns true only after it has set a result or done its work. Only the
  // service needs argCount, because it alone has optional parameters.
  switch (typeId) {
    case 0:
      return CallRoot(c, number);
    case tAssemblyType: {
      Ref<IAssemblyTypeDef> type = Target<IAssemblyTypeDef>(c);
      if (number == 1) {
        c.SetResultInteger(type->Get_Code());
        return true;
      }
      if (number == 2) {
        c.SetResultString(type->Get_Name());
        return true;
      }
      return false;
    }
    case tAssembly:
      return CallAssembly(c, number);
    case tVersion:
      return CallVersion(c, number);
    case tEntry:
      return CallEntry(c, number);
    case tTreeLink: {
      Ref<IAssemblyTreeEntity> link = Target<IAssemblyTreeEntity>(c);
      if (number == 1) {
        Deliver(c, link->Get_Parent());
        return true;
      }
      if (number == 2) {
        Deliver(c, link->Get_Child());
        return true;
      }
      return false;
    }
    case tService:
      return CallService(c, number, argCount);
    case tLocker:
      return CallLocker(c, number);
    default:
      return false;
  }
}

bool TVersionsImpl::CallRoot(IABLCallContext& c, int32_t number) {
  switch (number) {
    case 1:
      // Each call creates a new service object. The cast through IVersionsHelper picks one
      // definite path to IInterface, and the temporary reference lives to the end of the whole
      // expression, so the object still exists when the result reference is made from it.
      SetObject(c,
                Ref<IInterface>(static_cast<IVersionsHelper*>(MakeRef<TVersionsHelper>().get())));
      return true;
    case 2: {
      Ref<IVersionLocker> locker;
      // The locker is requested from the object factory by name, not created here as the versions
      // service is. If the factory leaves the reference empty, the script receives nil.
      Uglobalvars::ObjectFactory()->GetNamedObject(Uversionlocker::kVersionLockerName, locker);
      Deliver(c, locker);
      return true;
    }
    default:
      return false;
  }
}

// Reads only. Plain values are set directly, while the type and the three lists go through Deliver
// because they are objects and may be nil, for example when no type is assigned.
bool TVersionsImpl::CallAssembly(IABLCallContext& c, int32_t number) {
  Ref<IAssemblyDef> assembly = Target<IAssemblyDef>(c);
  switch (number) {
    case 1:
      c.SetResultInteger(assembly->Get_Code());
      return true;
    case 2:
      Deliver(c, assembly->Get_AssemblyType());
      return true;
    case 3:
      c.SetResultInteger(assembly->Get_Number());
      return true;
    case 4:
      c.SetResultString(assembly->Get_Note());
      return true;
    case 5:
      Deliver(c, assembly->Get_Versions());
      return true;
    case 6:
      Deliver(c, assembly->Get_OwnVersions());
      return true;
    case 7:
      Deliver(c, assembly->Get_SubAssemblies());
      return true;
    case 8:
      c.SetResultString(assembly->Get_Context());
      return true;
    default:
      return false;
  }
}

bool TVersionsImpl::CallVersion(IABLCallContext& c, int32_t number) {
  // Other records reach this type through casts: they are answered as not handled.
  Ref<IVersionDef> version = Supports<IVersionDef>(c.GetTarget());
  // Returning false before the number is examined leaves the call unanswered instead of raising an
  // error for a record of another kind.
  if (!version) return false;
  switch (number) {
    case 1:
      c.SetResultString(version->Get_LayerAlias());
      return true;
    case 2:
      c.SetResultInteger(version->Get_Number());
      return true;
    case 3:
      c.SetResultString(version->Get_Name());
      return true;
    case 4:
      // The member is declared as an integer, so the truth value becomes exactly 1 or 0.
      c.SetResultInteger(version->Get_IsCurrent() ? 1 : 0);
      return true;
    case 5:
      Deliver(c, version->Get_SourceAssembly());
      return true;
    case 6:
      // The context is handed over as it is, without conversion to text or number, since it may
      // hold different kinds of value.
      c.SetResult(version->Get_Context());
      return true;
    default:
      return false;
  }
}

bool TVersionsImpl::CallEntry(IABLCallContext& c, int32_t number) {
  Ref<IVersionInAssemblyDef> entry = Target<IVersionInAssemblyDef>(c);
  switch (number) {
    case 1:
      Deliver(c, entry->Get_Assembly());
      return true;
    case 2:
      Deliver(c, entry->Get_Version());
      return true;
    case 3: {
      Variant value;
      // This mark is read by field name, not through a getter of its own. A record whose field was
      // left empty answers 0, which reads as "may be copied", so the script gets a number in
      // either case.
      entry->GetFieldValue(kNotCopiedField, value);
      c.SetResult(Variant(value.IsClear() ? 0 : value.AsInteger()));
      return true;
    }
    default:
      return false;
  }
}

// Most of these service calls return their object through an output parameter that starts as nil.
// It is delivered whatever it holds, so a search that leaves it untouched gives the script nil
// rather than an error from this method.
bool TVersionsImpl::CallService(IABLCallContext& c, int32_t number, uint16_t argCount) {
  Ref<IVersionsHelper> service = Target<IVersionsHelper>(c);
  // The optional parameters at the end take their declared defaults when not given.
  auto intArg = [&](int index, int32_t fallback) {
    // Indexes count from 0 while argCount is the number of arguments given. If a script copies an
    // assembly with one argument, argCount is 1, so index 2 is not read and the fallback is used.
    // Asking the context for an argument that was not passed is thus avoided.
    return index < argCount ? c.GetArgInteger(index) : fallback;
  };
  // An omitted text and an empty text given by the script look the same to the service.
  auto strArg = [&](int index) { return index < argCount ? c.GetArgString(index) : std::string(); };
  switch (number) {
    case 1:
      c.SetResultInteger(service->GetLayerVersionInAssembly(c.GetArgString(0), c.GetArgInteger(1)));
      return true;
    case 2: {
      Ref<IList> list;
      service->GetLayerVersions(c.GetArgString(0), list);
      Deliver(c, list);
      return true;
    }
    case 3:
      c.SetResultInteger(service->GetCurrentVersion(c.GetArgString(0)));
      return true;
    case 4: {
      Ref<IVersionDef> version;
      service->GetVersion(c.GetArgString(0), c.GetArgInteger(1), version);
      Deliver(c, version);
      return true;
    }
    case 5: {
      Ref<IList> list;
      // The two names come first and the number last: the object whose versions are wanted, then
      // the subordinate object and its version.
      service->FindVersionsBySubordinateVersion(c.GetArgString(0), c.GetArgString(1),
                                                c.GetArgInteger(2), list);
      Deliver(c, list);
      return true;
    }
    case 6: {
      Ref<IAssemblyDef> assembly;
      service->GetAssembly(c.GetArgInteger(0), assembly);
      Deliver(c, assembly);
      return true;
    }
    case 7: {
      Ref<IVersionDef> version;
      // Without a third argument the new version's name reaches the service as an empty text.
      service->CopyVersion(c.GetArgString(0), c.GetArgInteger(1), strArg(2), version);
      Deliver(c, version);
      return true;
    }
    case 8: {
      Ref<IAssemblyDef> assembly;
      // Omitted options become 0, so neither subordinate assemblies nor versions are requested.
      // The note at index 1 is optional as well and becomes an empty text.
      service->CopyAssembly(c.GetArgInteger(0), strArg(1), CopyOptions(intArg(2, 0)), assembly);
      Deliver(c, assembly);
      return true;
    }
    case 9: {
      Ref<IInterface> version;
      // When the script gives no new number, the service receives -1, which keeps an omitted
      // number distinct from an explicit 0.
      service->ReplaceVersionInAssembly(c.GetArgInteger(0), c.GetArgString(1), intArg(2, -1),
                                        version);
      // The service already returns a plain object reference here, so the conversion done by
      // Deliver is not needed.
      SetObject(c, version);
      return true;
    }
    case 10: {
      Ref<IList> list;
      service->GetAssemblies(list);
      Deliver(c, list);
      return true;
    }
    case 11: {
      Ref<IList> list;
      // With only the number 12 given, the service gets 12, an empty text, type 0 and true. The
      // search is recursive unless the script passes 0 as the fourth argument.
      service->FindMainAssemblies(c.GetArgInteger(0), strArg(1), intArg(2, 0), intArg(3, 1) != 0,
                                  list);
      Deliver(c, list);
      return true;
    }
    case 12: {
      Ref<IAssemblyDef> assembly;
      // Both numbers are required, and the optional flag works as in the search for main
      // assemblies: omitted means 1, hence recursive, and an explicit 0 turns that off.
      service->FindSubordinateAssemblyByType(c.GetArgInteger(0), c.GetArgInteger(1),
                                             intArg(2, 1) != 0, assembly);
      Deliver(c, assembly);
      return true;
    }
    default:
      return false;
  }
}

// Versions are addressed by alias and number together, so the locker needs no version record from
// the script.
bool TVersionsImpl::CallLocker(IABLCallContext& c, int32_t number) {
  Ref<IVersionLocker> locker = Target<IVersionLocker>(c);
  switch (number) {
    case 1:
      SetTruth(c, locker->IsLocked(c.GetArgString(0), c.GetArgInteger(1)));
      return true;
    case 2: {
      // The list of locked versions arrives as one text through an output parameter and stays
      // empty if the locker writes nothing.
      std::string text;
      locker->GetLockedVersions(c.GetArgString(0), text);
      c.SetResultString(text);
      return true;
    }
    case 3:
      // One member serves both directions: a third argument other than 0 sets the lock, and 0
      // removes it. No result is set.
      locker->SetLock(c.GetArgString(0), c.GetArgInteger(1), c.GetArgInteger(2) != 0);
      return true;
    default:
      return false;
  }
}

// ---- Assignments
// --------------------------------------------------------------------------------

bool TVersionsImpl::DoAssignMember(IABLCallContext& c, int32_t number, uint16_t typeId, uint16_t) {
  // Handles writing for the five record types; a service or an unknown type falls to the default
  // and is refused. In each case the number is checked first, so a read-only or unknown member
  // returns false before the target is resolved or the value is read. Errors from converting the
  // value are not caught here and reach the caller.
  switch (typeId) {
    case tAssemblyType: {
      // After this check only 1 and 2 remain, so the plain else below can mean 2.
      if (number != 1 && number != 2) return false;
      Ref<IAssemblyTypeDef> type = Target<IAssemblyTypeDef>(c);
      if (number == 1)
        type->Set_Code(c.GetValueAsInteger());
      else
        type->Set_Name(c.GetValueAsString());
      return true;
    }
    case tAssembly: {
      // Only the type, number and note lie in the range 2 to 4. The code (1) and the lists and
      // context (5 to 8) are refused here, in line with their declarations.
      if (number < 2 || number > 4) return false;
      Ref<IAssemblyDef> assembly = Target<IAssemblyDef>(c);
      if (number == 2)
        assembly->Set_AssemblyType(AssignedRecord<IAssemblyTypeDef>(c));
      else if (number == 3)
        assembly->Set_Number(c.GetValueAsInteger());
      else
        assembly->Set_Note(c.GetValueAsString());
      return true;
    }
    case tVersion: {
      // The range check makes the default of the inner switch stand for exactly one member, 6, the
      // context. Declaring a seventh property means widening the range and giving 6 its own case,
      // or the new value would be written into the context.
      if (number < 1 || number > 6) return false;
      Ref<IVersionDef> version = Target<IVersionDef>(c);
      switch (number) {
        case 1:
          version->Set_LayerAlias(c.GetValueAsString());
          break;
        case 2:
          version->Set_Number(c.GetValueAsInteger());
          break;
        case 3:
          version->Set_Name(c.GetValueAsString());
          break;
        case 4:
          // Any number other than 0 marks the version as current, yet reading it back gives 1, as
          // CallVersion answers only 1 or 0.
          version->Set_IsCurrent(c.GetValueAsInteger() != 0);
          break;
        case 5:
          // Assigning an empty value passes nil to the setter, while a record that is not an
          // assembly raises the cast error before the setter is called.
          version->Set_SourceAssembly(AssignedRecord<IAssemblyDef>(c));
          break;
        default:
          version->Set_Context(c.GetValue());
          break;
      }
      return true;
    }
    case tEntry: {
      // All three members can be written. The first two take records and check their kind; the
      // third is a number stored by field name, the same field CallEntry reads.
      if (number < 1 || number > 3) return false;
      Ref<IVersionInAssemblyDef> entry = Target<IVersionInAssemblyDef>(c);
      if (number == 1)
        entry->Set_Assembly(AssignedRecord<IAssemblyDef>(c));
      else if (number == 2)
        entry->Set_Version(AssignedRecord<IVersionDef>(c));
      else
        // Declared assignable: the value goes into the record's field like the other members.
        entry->SetFieldValue(kNotCopiedField, Variant(c.GetValueAsInteger()));
      return true;
    }
    case tTreeLink: {
      // Parent and child are both assemblies, so the kind check cannot notice if the two are
      // swapped; only the member number tells them apart.
      if (number != 1 && number != 2) return false;
      Ref<IAssemblyTreeEntity> link = Target<IAssemblyTreeEntity>(c);
      if (number == 1)
        link->Set_Parent(AssignedRecord<IAssemblyDef>(c));
      else
        link->Set_Child(AssignedRecord<IAssemblyDef>(c));
      return true;
    }
    default:
      return false;
  }
}
