// The configured-interface form on its real widgets (offscreen): the caption's rows and the
// values of the current enumeration on the page "Значения", a caption row chosen by key refills
// the page, a lock rule makes a cell read-only, a new value takes its enumeration and its default,
// a structure without details shows the caption alone.
#include <gtest/gtest.h>

#include <QTest>

#include "interface-forms/hierarchical/tests/HierarchicalFormFixture.h"

using namespace Uhierarchicaltest;

namespace {

TEST(HierarchicalFormTest, AChosenCaptionRowRefillsThePageWithItsValues) {
  TOpenForm open(Project());
  ASSERT_TRUE(open.Form);
  TaxHierarchical& form = *open.Form;
  EXPECT_EQ(form.UsedDetails(), 1);
  EXPECT_EQ(form.pcDetail()->tabText(0).toStdString(), "Значения");
  TStaticSet& caption = *form.ssCaption();
  TStaticSet& values = *form.ssDetail(1);
  Ref<TStaticSet> raw =
      Database()->OpenQuery("select NAME from ENUMS where ID between 901 and 999");
  EXPECT_EQ(TOpenForm::Rows(caption, "NAME"), TOpenForm::Rows(*raw, "NAME"));
  ASSERT_EQ(caption.FieldByName("ID")->AsInteger(), 901);
  EXPECT_EQ(TOpenForm::Rows(values, "NAME"), (std::set<std::string>{"Текущие", "Капитальные"}));
  // The next caption row chosen with the keyboard on the caption's grid.
  TCoolGrid& grid = *form.GetCoolGrid(0);
  grid.setFocus();
  grid.setCurrentIndex(grid.Model().index(0, TOpenForm::Section(grid, "NAME")));
  QTest::keyClick(&grid, Qt::Key_Down);
  ASSERT_EQ(caption.FieldByName("ID")->AsInteger(), 902);
  EXPECT_EQ(TOpenForm::Rows(values, "NAME"), (std::set<std::string>{"пять"}));
  QTest::keyClick(&grid, Qt::Key_Up);
  EXPECT_EQ(TOpenForm::Rows(values, "NAME"), (std::set<std::string>{"Текущие", "Капитальные"}));
}

TEST(HierarchicalFormTest, ALockRuleMakesTheCellsOfAClosedEnumerationReadOnly) {
  TOpenForm open(Project());
  ASSERT_TRUE(open.Form);
  TaxHierarchical& form = *open.Form;
  TCoolGrid& grid = *form.GetCoolGrid(1);
  const int name = TOpenForm::Section(grid, "NAME");
  const int val = TOpenForm::Section(grid, "VAL");
  ASSERT_GE(name, 0);
  ASSERT_GE(val, 0);
  auto editable = [&](int column) {
    return (grid.Model().flags(grid.Model().index(0, column)) & Qt::ItemIsEditable) != 0;
  };
  // An open enumeration: both cells take input.
  EXPECT_TRUE(editable(name));
  EXPECT_TRUE(editable(val));
  form.ssCaption()->Locate("ID", Variant(902));
  ASSERT_EQ(form.ssDetail(1)->RecordCount(), 1);
  EXPECT_FALSE(editable(name));
  EXPECT_TRUE(editable(val));  // the rule's excepted field
  form.ssCaption()->Locate("ID", Variant(901));
  EXPECT_TRUE(editable(name));
}

TEST(HierarchicalFormTest, ANewValueTakesItsEnumerationAndItsDefault) {
  TOpenForm open(Project());
  ASSERT_TRUE(open.Form);
  TStaticSet& values = *open.Form->ssDetail(1);
  values.Append();
  EXPECT_EQ(values.FieldByName("ENUMREF")->AsInteger(), 901);
  EXPECT_EQ(values.FieldByName("VAL")->AsInteger(), 10);
  values.Cancel();
}

TEST(HierarchicalFormTest, AStructureWithoutDetailsShowsTheCaptionAlone) {
  TOpenForm open(Project(false));
  ASSERT_TRUE(open.Form);
  EXPECT_EQ(open.Form->UsedDetails(), 0);
  EXPECT_EQ(open.Form->ssCaption()->RecordCount(), 2);
  EXPECT_FALSE(open.Form->pcDetail()->isVisibleTo(open.Form));
  for (int i = 0; i < open.Form->pcDetail()->count(); ++i)
    EXPECT_FALSE(open.Form->pcDetail()->isTabVisible(i)) << i;
}

}  // namespace
