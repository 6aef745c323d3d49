/*
 * Gives the three notification methods empty bodies, so calling them changes nothing.
 */
#include "layer-runtime/LinkedCalcFieldInfo.h"

void TLinkedCalcFieldInfo::RefreshLinkedValues(TStaticSet&) {}

void TLinkedCalcFieldInfo::RefreshDataSet(TStaticSet&) {}

void TLinkedCalcFieldInfo::FieldChanged(TStaticSet&, const std::string&) {}
