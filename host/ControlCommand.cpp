/*
 * Runs a layer's own control rules and then each control layer its control description refers to,
 * and turns the marks these runs leave in the records into a text report and an exit code. The
 * runs share the result fields of one data set, so TFailures copies the marks out after each run,
 * before the next can replace them. The report is printed once, after the last run, in data order.
 * Exceptions derived from std::exception end in Fail, whose value becomes the command's answer.
 */
#include "host/ControlCommand.h"

#include <algorithm>
#include <iostream>
#include <map>

#include "host/LayerCommands.h"
#include "layer-model/LayerDescription.h"
#include "layer-runtime/control/LayerChecker.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/QueryManager.h"

namespace Ucontrolcommand {

namespace {

//! What the control runs found for one record.
struct TFailedRecord {
  // The highest code seen for the record: 2 prints as a warning, 3 or more as an error.
  int Result = 0;
  std::vector<std::string> Messages;
};

//! The failures of the records, gathered over several control runs and printed in data order.
class TFailures {
 public:
  //! Takes the results the last run left in the layer's records.
  void Collect(TStaticSet& data) {
    TField* id = data.FindField("ID");
    TField* result = data.FindField("ControlResult");
    TField* message = data.FindField("ControlMessage");
    // ControlMessage may be absent here: the failure is then kept without a text.
    if (!id || !result) return;
    for (data.First(); !data.Eof(); data.Next()) {
      const int code = result->IsNull() ? 0 : result->AsInteger();
      if (code < 2) continue;
      const std::string key = id->IsNull() ? std::string("null") : id->AsString();
      // An entry that exists is left alone, so a record failing in two runs keeps one line at its
      // first position. Codes 2 and then 3 give one error line with both messages, joined by "; ".
      // Records with a null ID share the key "null" and so one line.
      auto [it, added] = records_.try_emplace(key);
      if (added) order_.emplace_back(data.RecNo(), key);
      TFailedRecord& record = it->second;
      record.Result = std::max(record.Result, code);
      const std::string text = message ? message->AsString() : std::string();
      if (!text.empty() &&
          std::find(record.Messages.begin(), record.Messages.end(), text) == record.Messages.end())
        record.Messages.push_back(text);
    }
  }
  //! Prints one line per failed record; answers whether an error was among them.
  bool Print(std::ostream& out) const {
    bool error = false;
    std::vector<std::pair<int, std::string>> order = order_;
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [position, key] : order) {
      const TFailedRecord& record = records_.at(key);
      error = error || record.Result >= 3;
      out << "ID=" << key << " " << (record.Result >= 3 ? "ошибка" : "предупреждение");
      for (size_t i = 0; i < record.Messages.size(); ++i)
        out << (i == 0 ? ": " : "; ") << record.Messages[i];
      out << "\n";
    }
    return error;
  }

 private:
  // The map sorts keys as text, "10" before "9", so the printing order is kept apart in order_.
  std::map<std::string, TFailedRecord> records_;
  std::vector<std::pair<int, std::string>> order_;  // position in the data, record key
};

}  // namespace

const char* Usage() {
  return "  control [--database ПУТЬ] ПСЕВДОНИМ [ПОЛЕ=ЗНАЧ...] контроль данных слоя: ошибочные\n"
         "                                          записи (код 2 — есть ошибки, 0 — нет)\n";
}

int RunControlCommand(const std::vector<std::string>& args) {
  try {
    Ulayercommands::TCommandLayer opened = Ulayercommands::OpenCommandLayer(args);
    TLayer& layer = *opened.Layer;
    const Ref<ILayer> self(static_cast<ILayer*>(&layer));
    TStaticSet& data = *layer.GetData();
    // Without the fields of the results no run could report a failure: a 0 would be a guess.
    if (!data.FindField("ControlResult") || !data.FindField("ControlMessage"))
      return Ulayercommands::Fail("в слое \"" + opened.Alias +
                                  "\" нет полей результата контроля (ControlResult, "
                                  "ControlMessage): контроль невозможен");
    TFailures failures;
    if (layer.HasControlRules()) {
      layer.RunControl();
      failures.Collect(data);
    }
    Ref<ILayerControlDescription> controls = layer.GetDescription()->GetControlDescription();
    // The references are copied out first, so the control runs below do not depend on the cursor
    // of the description's rows. Without a control description the list stays empty.
    std::vector<int> controlLayers;
    if (Ref<TStaticSet> rows = controls ? controls->Data() : nullptr) {
      TField* ref = rows->FindField("ControlRef");
      for (rows->First(); ref && !rows->Eof(); rows->Next())
        if (!ref->IsNull()) controlLayers.push_back(ref->AsInteger());
    }
    TLayerChecker& checker = opened.Manager->GetChecker();
    for (int controlLayer : controlLayers) {
      checker.ControlLayerData(self, controlLayer, nullptr, 2, nullptr, false, nullptr);
      failures.Collect(data);
    }
    // Warnings alone answer 0.
    return failures.Print(std::cout) ? 2 : 0;
  } catch (const std::exception& e) {
    return Ulayercommands::Fail(e.what());
  }
}

}  // namespace Ucontrolcommand
