// The read-only handbook of layers: the layer types as a tree (their classifier codes cut into
// levels by the mask "99.99.99.99") with the layers of the current type beside it on the page
// "Дерево", or every layer in one sortable list on the page "Линейно". Hosts open it modally to
// pick a layer type (the caption) or a layer (detail 0).
#pragma once

#include <memory>

#include "platform/ui/axforms/AxMasterDetail.h"

class QTabWidget;
class TTreeMaker;
class TNodeColumn;

class TaxLayerHandBook : public TaxMasterDetail {
  Q_OBJECT

 public:
  static constexpr TGUID ClassID = TGUID::Parse("{F8CD2CB1-42F9-4FA4-9627-0E0753C536AD}");
  explicit TaxLayerHandBook(QWidget* parent = nullptr);
  ~TaxLayerHandBook() override;
  static TAxInfo GetAxInfo();

  //! No modification query may run; no column may change.
  bool cgModifyQuery(int number) override;
  bool CanModifyColumn(int number, const std::string& field) override;
  //! 0 on the linear page, the base's answer on the tree page.
  int ActiveDetailNumber() override;
  //! An index below -1, or at or above CountDetail (unless both are 0), raises
  //! "GetDetailGrid: Выход индекса за диапазон значений! (index)"; otherwise the base's data set
  //! and grid at index + 1.
  void GetDetailGrid(int index, Ref<TStaticSet>& dataSet, TCoolGrid*& grid) override;
  //! The layer types read anew and built into a tree; the layers read anew and filtered.
  void OpenCaption() override;
  //! The layers of the current type on the tree page, every layer on the linear page.
  void OpenDetail(int index) override;
  //! The bottom pages and the linear grid.
  QTabWidget* tsMain() const { return tsMain_; }
  TCoolGrid* cgLinear() const { return cgLinear_; }

 protected:
  void PrepareDataSet(TStaticSet& dataSet, int number) override;
  void PrepareGrid(TCoolGrid& grid, int number) override;
  void FormInitializeItf() override;
  void CloseConnections() override;
  Variant FormDoPrimary(const Variant& param) override;
  void tbEditCurrentClick() override;

 private:
  void tsMainChange();
  void cgLinearSortByColumns(const std::string& indexFields);
  bool LinearPage() const;
  QTabWidget* tsMain_ = nullptr;
  TCoolGrid* cgLinear_ = nullptr;
  Ref<TNodeColumn> node_;
  std::unique_ptr<TTreeMaker> treeMaker_;
};
