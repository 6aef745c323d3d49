// The type library "Layers": the dual interfaces, coclasses and enumerations through which the
// host and its scripts reach the system. Late-bound calls resolve names and dispatch ids through
// it, so its identifiers, dispatch ids, member orders and types are fixed.
#pragma once

#include "platform/com/TypeLibrary.h"

namespace Ulayerstlb {
//! The library identifier (version 1.0, locale 0x409).
inline constexpr TGUID LIBID_Layers = TGUID::Parse("{EDE44E31-0ADA-415B-BD0B-A1D50B103652}");

inline constexpr TGUID IID_ILayersMan = TGUID::Parse("{A9E0BDB6-B729-44D0-8BFF-D24315E26536}");
inline constexpr TGUID IID_IParamEventsHandler =
    TGUID::Parse("{CB82242C-F83D-48D7-A827-2F334ECF6A06}");
inline constexpr TGUID IID_ILayer = TGUID::Parse("{59F0D5AF-91FF-4EFC-9F84-7BBB95FA3344}");
inline constexpr TGUID IID_ILayerDescription =
    TGUID::Parse("{BD2A68AA-5AA6-4BD3-9E00-D10DFCD9E1D8}");
inline constexpr TGUID IID_ILayerFieldsDescription =
    TGUID::Parse("{E5F66E59-AC4F-4223-B897-9768621729E5}");
inline constexpr TGUID IID_IEnumStore = TGUID::Parse("{11BD2738-FC0D-4936-BDEA-2C23755B74FD}");
inline constexpr TGUID IID_IspLayer = TGUID::Parse("{FF8BF1CA-4890-4738-B9BE-686142FDC27A}");
inline constexpr TGUID IID_ILayerCustomizer =
    TGUID::Parse("{8315E718-56F9-4014-B0DC-E3474C8B331E}");
inline constexpr TGUID IID_ILayerCalculator =
    TGUID::Parse("{F14637DC-8A53-4F33-8E8E-2632133B2972}");
inline constexpr TGUID IID_IWordEventHandler =
    TGUID::Parse("{61EFF3B5-ADAD-4793-A7F5-B8B9CF177F6B}");
inline constexpr TGUID IID_IAblParamEventsHandler =
    TGUID::Parse("{4274D90A-8399-4C32-A460-016D946DCEEA}");
inline constexpr TGUID IID_ILayersMan_AutoObject =
    TGUID::Parse("{9EB1FE0D-A373-477C-8201-5B4AB303C742}");
inline constexpr TGUID IID_ILayerRegister = TGUID::Parse("{A94A4C44-A653-488F-A51C-26D8A52C237F}");

inline constexpr TGUID CLSID_LayersMan = TGUID::Parse("{FDEE601E-C3DE-4E55-AAD8-22C664FE12DC}");
inline constexpr TGUID CLSID_LayersMan_AutoObject =
    TGUID::Parse("{6079A3D9-A666-45EE-8ED4-F7D4B545DD9C}");
inline constexpr TGUID CLSID_spLayer = TGUID::Parse("{2ACC8F84-09B9-4339-B495-A28873FF5E9F}");
inline constexpr TGUID CLSID_ViewWafer = TGUID::Parse("{12F5694B-B347-4D5E-B25E-138C2A673534}");

//! The error codes of ILayersMan_AutoObject.Connect.
enum ILayersMan_ErrorCodes : int8_t {
  lmOK = 0,
  lmNoWorkplace = 1,
  lmNoManager = 2,
  lmWrongLogin = 3,
  lmWrongDatabase = 4,
  lmLoginFailed = 5
};

//! The library, built once.
Ref<TTypeLibrary> LayersTypeLibrary();
//! The type information of an interface of the library; raises EOleException
//! TYPE_E_ELEMENTNOTFOUND for an identifier it does not hold.
std::shared_ptr<const TDispatchTable> TypeInfo(const TGUID& iid);
//! Registers the library in the process (repeating it is harmless).
void RegisterTypeLibrary();
}  // namespace Ulayerstlb
