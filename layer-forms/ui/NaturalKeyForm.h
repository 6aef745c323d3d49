// The natural-key form: a layer designer orders the fields that make up a layer's natural key.
// It lists the fields that have a key position, adds the field being edited at the next free
// position, moves rows up and down (swapping positions) and writes the positions back.
#pragma once

#include <string>

#include "platform/core/HookHandle.h"
#include "platform/dataset/StaticSet.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/StdControls.h"

//! The natural-key form ("TfrmNaturalKey").
class TfrmNaturalKey : public TForm {
  Q_OBJECT

 public:
  explicit TfrmNaturalKey(QWidget* parent = nullptr);
  ~TfrmNaturalKey() override;

  //! Lists the rows of `fields` whose key column is not 0 and the current row's field (at the
  //! next free position when it has none); the caption names the caption word and the current
  //! field. The source set must outlive the form's use of it.
  void LoadFields(const Ref<TStaticSet>& fields, const std::string& captionWord,
                  const std::string& nameField, const std::string& keyField);
  //! Writes each listed field's position into its source row (rows no longer in the source are
  //! skipped); both sets keep their positions.
  void StoreKeys();
  //! Swap the current row's position with the row before / after it (nothing at the ends).
  void bbUpClick();
  void bbDownClick();

  TCoolGrid* cgNKeys;
  TBitBtn* bbOk;
  TBitBtn* bbCancel;
  TBitBtn* bbUp;
  TBitBtn* bbDown;
  Ref<TStaticSet> ssNKeys;

 private:
  //! After a navigation of ssNKeys: bbUp unless at the start, bbDown unless at the end.
  static void AfterOperation(void* form, TStaticSet& data, int code);
  void UpdateButtons();
  //! Swaps the NaturalKey of the current row with that of the row `step` away.
  void Swap(int step);

  Ref<TStaticSet> source_;
  std::string nameField_;
  std::string keyField_;
  THookHandle afterOperation_;  //!< the buttons' update after ssNKeys' operations
};
