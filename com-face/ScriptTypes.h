// The type references the script libraries declare their members with: the plain kinds under
// the short names the declarations use, and the core library's types that the other libraries
// take and return.
#pragma once

#include <cstdint>

#include "platform/host/ScriptLibrary.h"

namespace Uscriptlibrary {

inline constexpr int32_t kAny = Uabltypes::trAny;  //!< any value; nothing for a result
inline constexpr int32_t kInt = Uabltypes::trInteger;
inline constexpr int32_t kFloat = Uabltypes::trFloat;
inline constexpr int32_t kStr = Uabltypes::trString;
inline constexpr int32_t kObj4 = Uabltypes::trObject4;
inline constexpr int32_t kObj5 = Uabltypes::trObject5;
inline constexpr int32_t kObj6 = Uabltypes::trObject6;

//! The library id of the core library "CoreBase".
inline constexpr uint16_t kCoreLibrary = 20000;
//! The core library's collection, list and entity.
inline constexpr int32_t kCoreCollection = Uabltypes::TypeRef(kCoreLibrary, 2020);
inline constexpr int32_t kCoreList = Uabltypes::TypeRef(kCoreLibrary, 2021);
inline constexpr int32_t kCoreEntity = Uabltypes::TypeRef(kCoreLibrary, 3010);

}  // namespace Uscriptlibrary
