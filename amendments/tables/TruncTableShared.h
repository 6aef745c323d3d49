// Small routines the amendments table's controllers share: whether the keys of the current row
// may be edited, the grouping-merge templates, the parameters of an operation binding and what
// they imply, and the hint of a request or operation record.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/core/Interface.h"

class ILayer;
class TStaticSet;
class ITruncTableOperInfo;

namespace Utrunctable {
//! The name=value items of a binding parameter's comma list ("Маппинг.Ключи",
//! "Маппинг.Параметры"), trimmed, empty ones left out; an item without "=" has an empty value.
std::vector<std::pair<std::string, std::string>> NameValueItems(const std::string& text);
//! Whether the keys of the table's current row may be edited: a row inserted through an
//! amendment ("UpdateGroupIndex" −1) always, any other only while it is being inserted.
bool CanEditRowKeys(const Ref<ILayer>& table);
//! A merge template of name=value lines: kind 0 the names joined by `separator`, kind 1
//! "name=Sum(name)" and kind 2 "name=Sum(value)" joined by ";"; any other kind, or no line, "".
std::string BuildGroupTemplate(const std::vector<std::string>& items, int kind, char separator);
//! The parameter `name` (letter case kept) of the binding of operation type `type` to the layer
//! `alias`, the last one of that name; "" when the binding has none. Raises when there is no
//! such binding.
std::string GetBindingParameter(const std::string& alias, int type, const std::string& name);
//! The table's key names of the binding's "Маппинг.Ключи".
std::vector<std::string> GetBindingKeyNames(const std::string& alias, int type);
//! The operation's data columns of the sum fields the binding's "Маппинг.Параметры" maps (the
//! info's sum field is left at the last of them).
std::vector<std::string> GetBindingDataColumns(const std::string& alias, int type,
                                               ITruncTableOperInfo& info);
//! The hint of the current record: its author and creation date, its last editor and date, its
//! note and comment, one a line; "" when it has none of them.
std::string RecordHint(TStaticSet& data);
}  // namespace Utrunctable
