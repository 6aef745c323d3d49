// Memory blocks of record layouts kept per thread for sets that are cleared and filled again
// (see Relation.cpp).
#pragma once

namespace Recordblocks {

//! Gives the blocks this thread keeps for the next fills back to the system (a set closing
//! hands its memory back, so what it held is not kept on its behalf).
void ReleaseKept();

}  // namespace Recordblocks
