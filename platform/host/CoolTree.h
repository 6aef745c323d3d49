// The tree-node value of a record of a grouped grid ("_AutoGroupData"): one integer that packs
// the node state, whether the record is a fictive header, whether it is visible, its level and
// whether it is placed in the tree.
#pragma once

#include <cstdint>

namespace Ucooltree {

//! The fields a grouped grid adds to its data set: the tree-node value, the header's caption
//! and the number of records a header stands for.
inline constexpr const char* kGroupDataField = "_AutoGroupData";
inline constexpr const char* kGroupNoteField = "_AutoGroupDataNote";
inline constexpr const char* kGroupCounterField = "_AutoGroupDataCounter";

//! Parts of a tree-node value, by part number.
enum TNodePart : int {
  npState = 0,    //!< 1 collapsed, 2 expanded, 3 leaf
  npFictive = 1,  //!< 1 for a header record
  npVisible = 2,  //!< 1 when the record passes the record filter
  npLevel = 3,    //!< 0 = the outermost grouping column
  npGrouped = 4,  //!< 1 for every record placed in the tree
};

//! Where each part sits in the value and how wide it is.
constexpr int kPartShift[] = {0, 17, 16, 20, 18};
constexpr int32_t kPartMask[] = {0xFFFF, 1, 1, 0x7FF, 1};

//! One part of a tree-node value.
constexpr int32_t Get_Data(int32_t value, TNodePart part) {
  return (value >> kPartShift[part]) & kPartMask[part];
}

//! The value with one part replaced.
constexpr int32_t Set_Data(int32_t value, TNodePart part, int32_t data) {
  const int32_t mask = kPartMask[part] << kPartShift[part];
  return (value & ~mask) | ((data & kPartMask[part]) << kPartShift[part]);
}

//! Whether the value is that of a fictive header record.
constexpr bool FictiveNode(int32_t value) {
  return Get_Data(value, npFictive) != 0;
}

static_assert(Get_Data(0x40003, npState) == 3 && Get_Data(0x40003, npGrouped) == 1);
static_assert(Get_Data((2 << 20) + 0x50003, npLevel) == 2 &&
              Get_Data((2 << 20) + 0x50003, npVisible) == 1);
static_assert(!FictiveNode((2 << 20) + 0x50003) && FictiveNode(Set_Data(0x40001, npFictive, 1)));

}  // namespace Ucooltree
